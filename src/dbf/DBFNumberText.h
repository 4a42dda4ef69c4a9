#pragma once
// Number texts of N and F fields: the general format with a given number of
// significant digits, shortened until it fits the field.

#include <string>

namespace kalverin {

// `value` with at most `precision` significant digits, '.' as decimal point,
// fixed notation when the exponent allows, else "1.5E20" style.
std::string GeneralFormat(double value, int precision);
// The text stored in a numeric field of `width` bytes (before right-alignment):
// the general format with min(width, 15) significant digits, fewer while it is
// too long, so that only trailing fraction digits give way. A number of 1 or
// more is always written with all its integer digits (never "1.5E20"); a
// fraction too small for the field becomes "0".
// Returns false when the integer digits (and sign) do not fit the width.
bool FitNumberText(double value, int width, std::string& text);
// The characters the integer part of `value` needs, sign included.
int IntegerPartLength(double value);
// The text stored for an exact decimal text ("-12.50", "9007199254740993"):
// every integer digit as given, the fraction rounded to what the width leaves
// and without trailing zeros. False when `decimal` is not a plain decimal
// number (sign, digits, optional "." and digits) or its integer digits (and
// sign) do not fit the width.
bool FitDecimalText(const std::string& decimal, int width, std::string& text);

}  // namespace kalverin
