#pragma once
// A parameter value sent by a client (sp_executesql, sp_execute) and bound
// to a statement of the SQLite store by its @name or by its position.

#include <string>
#include <vector>

namespace kalverin::tds {

struct TSqlValue {
    enum class EKind { Null, Integer, Real, Text, Blob };
    EKind kind = EKind::Null;
    long long integer = 0;
    double real = 0;
    std::string bytes;   // Text: UTF-8; Blob: raw bytes

    static TSqlValue Int(long long v) { TSqlValue r; r.kind = EKind::Integer; r.integer = v; return r; }
    static TSqlValue Float(double v) { TSqlValue r; r.kind = EKind::Real; r.real = v; return r; }
    static TSqlValue Str(std::string v) { TSqlValue r; r.kind = EKind::Text; r.bytes = std::move(v); return r; }
    static TSqlValue Bin(std::string v) { TSqlValue r; r.kind = EKind::Blob; r.bytes = std::move(v); return r; }
    bool IsNull() const { return kind == EKind::Null; }
};

struct TSqlParam {
    std::string name;   // "@P1"; empty when the client sent it by position
    TSqlValue value;
};

using TSqlParams = std::vector<TSqlParam>;

// The @names declared by a parameter list such as "@P1 int, @P2 nvarchar(50) OUTPUT".
std::vector<std::string> DeclaredParamNames(const std::string& declaration);

}  // namespace kalverin::tds
