#pragma once
// Database utility functions shared by readers, writers and the SQL
// statement builder: field type classes, field values as text, parameter
// names and date-time placeholders.

#include <cstdint>
#include <string>
#include <string_view>

#include "db/FieldType.h"

namespace kalverin {

class TUniField;
struct TSQLTimeStamp;
struct TCell;
struct TCellTimeStamp;
enum class TCellTime : uint8_t;

bool IsBinaryBlobType(TFieldType t);  // ftVarBytes, ftBlob, ftGraphic, ftOraBlob
bool IsMemoType(TFieldType t);        // ftMemo, ftFmtMemo, ftOraClob, ftWideMemo
bool IsBlobType(TFieldType t);
bool IsDateTimeType(TFieldType t);  // ftDate, ftTime, ftDateTime, ftTimeStamp, ftTimeStampOffset
bool IsNumericType(TFieldType t);
// The type text holds "varchar", "(" and ")".
bool IsVarcharWithLength(const std::string& typeText);

// A field's value as text: dates "yyyy-mm-dd", times "hh:nn:ss", date-times
// "yyyy-mm-dd hh:nn:ss", time stamps with their fraction (and zone); any other
// type the field's own text. NULL gives an empty text.
std::string FieldValueToText(const TUniField& field);
void FieldValueToText(const TUniField& field, std::string& out);
// The same formatting over the parts of a value.
std::string FormatTimeStampText(TFieldType type, const TSQLTimeStamp& ts);
// A typed cell as the same text FieldValueToText gives for the value it was
// read from: integers and doubles in their shortest exact digits (a real in
// single precision's), bits "True"/"False", bytes as upper-case hexadecimal,
// dates and times as above; NULL gives an empty text.
void CellToText(const TCell& cell, std::string& out);
std::string CellToText(const TCell& cell);
// Appends `bytes` as upper-case hexadecimal, two digits per byte.
void AppendUpperHex(std::string& out, std::string_view bytes);
// Which parts of a date-time a field type has.
TCellTime CellTimeOf(TFieldType type);

// "p_" + the column name with unsafe characters made "_", cut to 28
// characters, + "_0". Order Date -> p_Order_Date_0.
std::string MakeParamName(const std::string& columnName);

// Replaces #yyyy#, #mm#, #dd#, #hh#, #mi#, #ss# (any case) with the current
// local date and time.
std::string ExpandDateTimePlaceholders(const std::string& text);

}  // namespace kalverin
