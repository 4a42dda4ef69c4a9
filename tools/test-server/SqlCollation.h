#pragma once
// The comparison rules the server announces: text compares as
// SQL_Latin1_General_CP1_CI_AS does (letter case ignored, accents not,
// trailing blanks ignored) and datetimeoffset values compare by the instant
// they name. Both are SQLite collations, registered on every store
// connection and named by the store's column types (TSqlType::StoreType).

#include <sqlite3.h>

#include <string_view>

namespace kalverin::tds {

inline constexpr const char* kTextCollation = "KV_CI";
inline constexpr const char* kInstantCollation = "KV_INSTANT";

void RegisterCollations(sqlite3* db);

// The text collation's comparison: <0, 0 or >0.
int CompareTextIgnoringCase(std::string_view a, std::string_view b);

}  // namespace kalverin::tds
