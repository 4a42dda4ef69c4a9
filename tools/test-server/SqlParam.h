#pragma once
// A parameter value sent by a client (sp_executesql, sp_execute) and bound
// to a statement of the SQLite store by its @name or by its position.

#include "SqlType.h"

#include <optional>
#include <string>
#include <vector>

namespace kalverin::tds {

struct TSqlValue {
    enum class EKind { Null, Integer, Real, Text, Blob };
    EKind kind = EKind::Null;
    long long integer = 0;
    double real = 0;
    std::string bytes;  // Text: UTF-8; Blob: raw bytes

    static TSqlValue Int(long long v) {
        TSqlValue r;
        r.kind = EKind::Integer;
        r.integer = v;
        return r;
    }
    static TSqlValue Float(double v) {
        TSqlValue r;
        r.kind = EKind::Real;
        r.real = v;
        return r;
    }
    static TSqlValue Str(std::string v) {
        TSqlValue r;
        r.kind = EKind::Text;
        r.bytes = std::move(v);
        return r;
    }
    static TSqlValue Bin(std::string v) {
        TSqlValue r;
        r.kind = EKind::Blob;
        r.bytes = std::move(v);
        return r;
    }
    bool IsNull() const { return kind == EKind::Null; }
};

struct TSqlParam {
    std::string name;  // "@P1"; empty when the client sent it by position
    TSqlValue value;
    // The declared type (from @params), else the type the value was sent
    // as; the value is converted to it before it is bound.
    std::optional<TSqlType> type;
    std::string sentAs;  // the type name the value arrived as, for messages
};

using TSqlParams = std::vector<TSqlParam>;

// The @names declared by a parameter list such as "@P1 int, @P2 nvarchar(50) OUTPUT".
std::vector<std::string> DeclaredParamNames(const std::string& declaration);

struct TDeclaredParam {
    std::string name;
    std::optional<TSqlType> type;  // none when the type is not one the server knows
};
// The @names of such a list with their declared types, in order.
std::vector<TDeclaredParam> DeclaredParams(const std::string& declaration);

}  // namespace kalverin::tds
