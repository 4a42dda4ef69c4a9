#pragma once
// Number texts of N and F fields: the general format with a given number of
// significant digits, shortened until it fits the field, for floating values;
// the exact digits, with only trailing fraction digits rounded away, for
// integers and decimal texts.

#include <cstdint>
#include <string>
#include <string_view>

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

// A decimal number held as its digits, so that no digit is lost on the way
// into a field: the sign, the integer digits and the fraction digits.
struct TDecimalDigits {
    bool Negative = false;
    std::string Integer;   // at least one digit, no leading zeros
    std::string Fraction;  // no trailing zeros
};

// Reads "[blanks][sign]digits[.digits][blanks]" (also ".5" and "5.").
// False for anything else: exponent forms, hexadecimal, "inf", empty text.
bool ParseDecimalDigits(std::string_view text, TDecimalDigits& out);
// Whether ParseDecimalDigits reads `text`, without making its digits.
bool IsDecimalDigitsText(std::string_view text);
TDecimalDigits DecimalDigitsOf(int64_t value);
// A money amount held as the amount times 10 000.
TDecimalDigits DecimalDigitsOfScaled(int64_t scaled);
// "-12.5" style text, "0" for zero (never "-0").
std::string DecimalText(const TDecimalDigits& number);
// DecimalText(DecimalDigitsOfScaled(scaled)), written into `out` (which
// keeps its room) without the digit strings on the way.
void ScaledDecimalText(int64_t scaled, std::string& out);
// Digits from the first non-zero digit to the last non-zero one. A decimal
// with at most 15 of them survives the way through a double unchanged.
int SignificantDigits(const TDecimalDigits& number);
// The text stored in a numeric field of `width` bytes for an exact number:
// all its digits when they fit, else the fraction rounded half away from zero
// to the digits that fit (a fraction too small for the field becomes "0").
// Returns false when the integer digits (and sign) do not fit the width.
bool FitDecimalText(const TDecimalDigits& number, int width, std::string& text);
// The characters the integer part of `number` needs, sign included, once
// the fraction is rounded away.
int IntegerPartLength(const TDecimalDigits& number);
// The decimal digits of a floating value rounded to at most `significant`
// significant digits, in plain digits however large or small the value
// (never an exponent form). With `significant` 0: the fewest digits that
// read back as the same double (0.1, not 0.1000000000000000055...). The
// value must be finite.
TDecimalDigits DecimalDigitsOfDouble(double value, int significant = 15);
// The text of a numeric field of `width` bytes with `decimals` decimals, as
// xBase programs write it: `number` rounded half away from zero to exactly
// `decimals` fraction digits, all of them written ("966.10"), the "0" before
// the point left out only where the text would not fit otherwise. `rounded`
// tells whether non-zero digits were rounded away. False when the text does
// not fit the width; `text` then holds it as it would be.
bool FixedDecimalText(const TDecimalDigits& number, int width, int decimals, std::string& text, bool& rounded);
// FixedDecimalText for the plain text of a number ("[-]digits[.digits]"),
// written straight into `out` (room for 64 characters) without building its
// digits. Without `rounded` only where no digit is rounded away; with it
// the fraction is rounded as FixedDecimalText rounds it and `rounded` tells
// whether non-zero digits went. Either way only where the text fits the
// width without dropping the "0" before the point. False leaves the number
// to FixedDecimalText.
bool PlainFixedDecimalText(std::string_view text, int width, int decimals, char* out, size_t& size,
                           bool* rounded = nullptr);
// PlainFixedDecimalText for the number scaled / 10^scale, laid out from the
// integer's own digits: only where no non-zero digit is rounded away and the
// text fits the width. False leaves the number to FixedDecimalText.
bool PlainScaledFixedText(int64_t scaled, int scale, int width, int decimals, char* out, size_t& size);
// DecimalText of the digits of a plain number text ("[-]digits[.digits]"):
// without leading zeros of the integer, trailing zeros of the fraction, and
// the sign of a zero.
std::string NormalizedDecimalText(std::string_view plain);
// ScaleDecimal for the plain text of a number ("[-]digits[.digits]") read
// straight from its characters: only where no digit is rounded away. False
// leaves the number to ParseDecimalDigits and ScaleDecimal.
bool PlainScaledDecimal(std::string_view text, int decimals, int64_t& scaled);
// `number` times 10^`decimals`, rounded half away from zero. False when the
// result does not fit 64 bits.
bool ScaleDecimal(const TDecimalDigits& number, int decimals, int64_t& scaled);

}  // namespace kalverin
