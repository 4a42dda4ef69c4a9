#pragma once
// sql_variant values in the store: each is kept as a text that names its base
// type before its value ("decimal(10,2)" US "12.50"), so that the server can
// send the base type and value as SQL Server does and CAST can convert from
// the base type. Values stored without a type (written by INSERT ... SELECT)
// take the type their store value suggests. Also registers the SQLite
// functions of sql_variant and the CLR types.

#include "SqlParam.h"
#include "SqlType.h"

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace kalverin::tds {

// The store text of `value`, whose SQL Server type is `typeName` (the type
// its store value suggests when empty). Raises error 206 for the types a
// sql_variant cannot hold (MAX types, text, ntext, image, xml, rowversion,
// CLR types, sql_variant).
std::string VariantStoreText(const TSqlValue& value, const std::string& typeName);

// A stored sql_variant: its base type and its value in the form the store
// keeps values of that type in.
struct TVariantValue {
    TSqlType base;
    TSqlValue value;
};
TVariantValue SplitVariant(const TSqlValue& stored);

// kv_variant(value, 'type'), sql_variant_property(value, 'property'),
// kv_clr_check(value, kind) and kv_clr_text(value, kind) on a store connection.
void RegisterVariantAndClrFunctions(sqlite3* db);

// The number kv_clr_check and kv_clr_text take for a CLR type's kind.
inline int UdtKindNumber(EUdtKind kind) { return static_cast<int>(kind); }

}  // namespace kalverin::tds
