#pragma once
// Text forms of values as the SQL engine sees them: strict number reading
// (the forms SQLite itself turns into numbers) and the date texts handed out
// for DATE and DATETIME fields.

#include <string>
#include <string_view>

#include "dbf/codec/DBFNumberText.h"
#include "dbf/codec/VirtualValue.h"

namespace kalverin {

// Reads "[blanks][sign]digits[.digits][e[sign]digits][blanks]" (also ".5")
// into an integer value when it has no fraction or exponent and fits 64 bits,
// else into a floating value. False for anything else (hexadecimal, "inf").
bool ParseStrictNumber(std::string_view text, TVirtualValue& out);
// An exact number for the engine: a floating value when a double holds its
// digits (15 significant digits or fewer), else a 64-bit integer when it is
// whole and fits, else its decimal text, so that no digit is lost.
TVirtualValue EngineNumber(const TDecimalDigits& number);
// A number stored as text in a numeric field, for the engine: as
// ParseStrictNumber (whole numbers as floating values when `asFloat`), except
// that digits a double would change come back as EngineNumber gives them.
// Text that is no number comes back as it is, trimmed.
TVirtualValue EngineNumberText(std::string_view text, bool asFloat);
// "yyyy-mm-dd" of a day count since 1899-12-30.
std::string FormatEngineDate(double days);

}  // namespace kalverin
