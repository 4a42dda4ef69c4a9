#pragma once
// A remote procedure call as a client sends it: the procedure (by name or by
// the well-known number of sp_executesql, sp_prepare, ...) and its
// parameters, each decoded from its wire type into a value for SQLite.

#include "SqlParam.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kalverin::tds {

struct TRpcParam {
    std::string name;     // "@handle", "" when sent by position
    bool output = false;  // passed by reference: answered with a RETURNVALUE
    uint8_t type = 0;     // the wire type byte
    TSqlType sentType;    // the SQL Server type of that wire type
    TSqlValue value;
};

struct TRpcRequest {
    std::string procedure;  // "sp_executesql", "sp_prepexec", ... in lower case for the numbered ones
    std::vector<TRpcParam> params;
};

// Decodes the RPC message after its ALL_HEADERS block; raises
// ESqlServerError 8016 for a parameter type it cannot read and
// std::runtime_error for a message that ends too soon. Only the first call of
// a batch of calls is read.
TRpcRequest ReadRpcRequest(std::string_view message);

// The calendar date of a day number counted from 0001-01-01.
void CivilFromDays(long long days, int& year, int& month, int& day);

}  // namespace kalverin::tds
