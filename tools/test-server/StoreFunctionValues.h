#pragma once
// The values of the store's SQL functions: the text or typed value of an
// argument SQLite passes in, and the text or typed value a function answers.
// Free functions over SQLite's own objects; no state, usable from any thread.

#include "SqlParam.h"

#include <sqlite3.h>

#include <string>

namespace kalverin::tds {

// The argument as UTF-8 text ("" for NULL).
std::string ArgText(sqlite3_value* v);

// The argument as the value it holds: integer, double, text, bytes or NULL.
TSqlValue ArgValue(sqlite3_value* v);

// Answers `s` as text.
void ResultText(sqlite3_context* ctx, const std::string& s);

// Answers `v` as the store value of its kind.
void ResultValue(sqlite3_context* ctx, const TSqlValue& v);

}  // namespace kalverin::tds
