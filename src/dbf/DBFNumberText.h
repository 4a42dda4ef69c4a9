#pragma once
// Number texts of N and F fields: the general format with a given number of
// significant digits, shortened until it fits the field.

#include <string>

namespace kalverin {

// `value` with at most `precision` significant digits, '.' as decimal point,
// fixed notation when the exponent allows, else "1.5E20" style.
std::string GeneralFormat(double value, int precision);
// The text stored in a numeric field of `width` bytes (before right-alignment):
// the general format with min(width, 15) digits, fewer while it is too long;
// a fraction that fits in no form becomes "0".
// Returns false when no form fits the width.
bool FitNumberText(double value, int width, std::string& text);

}  // namespace kalverin
