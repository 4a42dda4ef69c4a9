#pragma once
// Moving values between SQLite and TVirtualValue: engine values handed to
// the tables, table values handed to the engine, and parameters bound into
// statements.

#include "dbf/codec/VirtualValue.h"

struct sqlite3_value;
struct sqlite3_context;
struct sqlite3_stmt;

namespace kalverin {

// An engine value: integer kind 1, floating kind 2, text kind 3, blob kind 4, NULL kind 0.
TVirtualValue FromSQLiteValue(sqlite3_value* value);
// FromSQLiteValue into `into`, whose text keeps its room for a text.
void ReadSQLiteValue(sqlite3_value* value, TVirtualValue& into);
// A column of the current row of a statement, the same way.
TVirtualValue FromSQLiteColumn(sqlite3_stmt* statement, int column);
// Sets a function or column result.
void ResultVirtualValue(sqlite3_context* context, const TVirtualValue& value);
// Binds a parameter: integers and Booleans as 64-bit integers, floating
// numbers as doubles, currency as EngineNumber gives it, date-times as "yyyy-mm-dd[ hh:nn:ss]"
// text (a time alone as "hh:nn:ss"), bytes as a blob, the rest as text.
// A `lent` value's text and bytes are bound without a copy: the value must
// stay as it is until the statement has run and is bound again or finalized.
int BindVirtualValue(sqlite3_stmt* statement, int index, const TVirtualValue& value, bool lent = false);
// Turns `value` into the value a table receives for a parameter bound with
// BindVirtualValue, without the engine: the same conversions, and NULL
// where the engine makes one (a NaN, bytes without storage).
void MakeBoundValue(TVirtualValue& value);

}  // namespace kalverin
