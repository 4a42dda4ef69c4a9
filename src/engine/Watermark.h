#pragma once
// Watermarks of incremental loads: a source column whose value grows with
// every insert or change (a rowversion, an ever-growing integer key, a
// modified date-time). TWatermarkType says how the column's values are
// written and compared; WatermarkLiteral turns a remembered value into SQL
// text that can only ever be that value (checked against the type, date-times
// quoted and cast to the column's precision); ReadHighMark asks the source for
// the highest value and the number of rows. Plain functions, usable from any
// thread with a connection of its own; failures raise EKalverinError naming
// the column or the value.

#include <string>

#include "db/FieldType.h"

namespace kalverin {

class TUniConnection;
class TDBHelper;

enum class TWatermarkKind { None, Integer, Binary, Date, DateTime, DateTimeOffset };

struct TWatermarkType {
    TWatermarkKind Kind = TWatermarkKind::None;
    int Scale = 0;  // digits of a second's fraction (date-times)

    // "integer", "binary", "date", "datetime2(7)", "datetimeoffset(7)".
    std::string Name() const;
};

// The watermark type of a column the source reports with `type` and `scale`;
// Kind None for a type whose values do not grow (text, floats, bits, GUIDs).
TWatermarkType WatermarkTypeOf(TFieldType type, int scale);

// The SQL text of `value` as a value of `type`: digits, 0x and hexadecimal
// digits, or CAST(N'...' AS date, datetime2(n), datetimeoffset(n)). Raises
// when `value` is not written as a value of that type.
std::string WatermarkLiteral(const TWatermarkType& type, const std::string& value);

// The highest watermark of a source and its rows, read before the rows are.
struct THighMark {
    TWatermarkType Type;
    bool Empty = true;  // no row has a value in the column
    std::string Value;  // the highest value, as WatermarkLiteral takes it
    long long SourceRows = 0;
};

// Reads the highest value of column `column` of `from` (a quoted table name,
// or a parenthesised query with its alias) and the number of its rows, on
// `connection`. Raises when the column's type cannot serve as a watermark.
THighMark ReadHighMark(TUniConnection& connection, const TDBHelper& helper, const std::string& column,
                       const std::string& from);

}  // namespace kalverin
