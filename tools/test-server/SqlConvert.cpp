/*
 * Converts a stored value to a SQL Server type as CONVERT, CAST, TRY_CAST and parameter binding
 * do, raising SQL Server's error numbers and messages. ConvertValue builds a TConverter, and its
 * Run picks a routine by the target type. The numeric routines first turn the value into exact
 * decimal digits (a TDecimal from ParseDecimal), then round and range-check those digits before
 * building the stored value. Failures go through Fail, which rewrites them for parameters, and
 * ConvertValue turns them into NULL for TryCast. DecimalStoreValue decides whether an exact number
 * is kept as a double or as text.
 */
#include "SqlConvert.h"

#include "ClrValues.h"
#include "SqlVariant.h"

#include "SqlDateTime.h"
#include "SqlError.h"
#include "base/TextUtil.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kalverin::tds {

namespace {

// A number as exact decimal digits.
struct TDecimal {
    bool negative = false;
    // Leading zeros are stripped so that the digit count orders magnitudes in Exceeds.
    std::string whole;  // without leading zeros; empty for 0
    // Fraction digits keep trailing zeros; RoundDecimal pads or cuts them to a scale.
    std::string frac;
};

// Shortest text that reads back as the same double.
std::string DoubleText(double d) {
    char buf[40];
    // Tries 15, then 16, then 17 significant digits and keeps the first text that parses back to
    // d; 17 digits always round-trip an IEEE double. Example: 0.1 stops at 15 digits as "0.1".
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, d);
        if (std::strtod(buf, nullptr) == d) break;
    }
    return buf;
}

// Reads [sign] digits [. digits] [e [sign] digits] with blanks around it.
bool ParseDecimal(std::string_view s, TDecimal& out) {
    const std::string t = Trim(s);
    size_t p = 0;
    out = {};
    // Only one sign is taken; "--1" fails below because no digit follows it.
    if (p < t.size() && (t[p] == '-' || t[p] == '+')) out.negative = t[p++] == '-';
    std::string digits;
    // point records how many digits came before the first '.'; a second '.' ends the scan and then
    // fails the trailing-text check.
    size_t point = std::string::npos;
    for (; p < t.size(); ++p) {
        if (t[p] >= '0' && t[p] <= '9') digits += t[p];
        else if (t[p] == '.' && point == std::string::npos) point = digits.size();
        else break;
    }
    // A lone "." or sign has no digits and is rejected, while ".5" and "5." are accepted.
    if (digits.empty()) return false;
    long long exponent = 0;
    if (p < t.size() && (t[p] == 'e' || t[p] == 'E')) {
        ++p;
        bool negExp = false;
        if (p < t.size() && (t[p] == '-' || t[p] == '+')) negExp = t[p++] == '-';
        // An 'e', or an 'e' with a sign, that has nothing after it is rejected.
        if (p >= t.size()) return false;
        // The exponent stops growing once it reaches 1000, so it stays below 10000 and the zero
        // padding below stays bounded.
        for (; p < t.size() && t[p] >= '0' && t[p] <= '9'; ++p)
            if (exponent < 1000) exponent = exponent * 10 + (t[p] - '0');
        if (negExp) exponent = -exponent;
    }
    if (p != t.size()) return false;
    // pointAt is where the decimal point falls within digits once the exponent has shifted it.
    // Example: "-1.25e2" gives digits "125", point 1, exponent 2 and pointAt 3, so whole is "125"
    // and frac is empty.
    long long pointAt = static_cast<long long>(point == std::string::npos ? digits.size() : point) + exponent;
    // A point before the first digit pads zeros in front: "5e-3" gives digits "005" and pointAt 0,
    // so whole is empty and frac is "005".
    if (pointAt < 0) digits.insert(0, static_cast<size_t>(-pointAt), '0'), pointAt = 0;
    if (pointAt > static_cast<long long>(digits.size()))
        digits.append(static_cast<size_t>(pointAt) - digits.size(), '0');
    out.whole = digits.substr(0, static_cast<size_t>(pointAt));
    out.frac = digits.substr(static_cast<size_t>(pointAt));
    // Strips the leading zeros of the whole part, which leaves it empty for values below one
    // ("0.5" gives whole "").
    out.whole.erase(
        0, out.whole.find_first_not_of('0') == std::string::npos ? out.whole.size() : out.whole.find_first_not_of('0'));
    return true;
}

// Rounds half away from zero to `scale` fraction digits.
void RoundDecimal(TDecimal& d, int scale) {
    const size_t keep = static_cast<size_t>(scale);
    if (d.frac.size() <= keep) {
        d.frac.append(keep - d.frac.size(), '0');
        return;
    }
    // Only the first dropped digit decides. Because the sign is held apart in negative, rounding
    // the magnitude up is rounding away from zero.
    const bool up = d.frac[keep] >= '5';
    d.frac.resize(keep);
    if (!up) return;
    // The carry ripples through the whole and fraction digits together. Example: whole "9" and
    // frac "96" at scale 1 give all "99", then "100" after the carry, so whole is "10" and frac is
    // "0".
    std::string all = d.whole + d.frac;
    size_t k = all.size();
    while (k > 0 && all[k - 1] == '9') all[--k] = '0';
    if (k == 0) all.insert(0, "1");
    else ++all[k - 1];
    d.whole = all.substr(0, all.size() - keep);
    d.frac = all.substr(all.size() - keep);
}

// True for 0 with any number of fraction zeros, including a whole part that ParseDecimal left
// empty.
bool IsZero(const TDecimal& d) { return d.whole.empty() && d.frac.find_first_not_of('0') == std::string::npos; }

std::string DecimalTextOf(const TDecimal& d) {
    // A negative zero such as "-0.00" prints without its sign, and an empty whole part prints as
    // "0".
    std::string out = (d.negative && !IsZero(d) ? "-" : "") + (d.whole.empty() ? std::string("0") : d.whole);
    if (!d.frac.empty()) out += "." + d.frac;
    return out;
}

// The value as exact decimal digits, when it is a number.
bool NumberOf(const TSqlValue& v, TDecimal& d) {
    switch (v.kind) {
        // Every number goes through decimal text, so later steps work on digits only; non-finite
        // doubles, blobs and NULL count as no number.
        case TSqlValue::EKind::Integer: return ParseDecimal(std::to_string(v.integer), d);
        case TSqlValue::EKind::Real: return std::isfinite(v.real) && ParseDecimal(DoubleText(v.real), d);
        case TSqlValue::EKind::Text: return ParseDecimal(v.bytes, d);
        default: return false;
    }
}

// Compares the magnitude of `d` (whole digits and fraction) with a limit
// given as whole and fraction digits.
bool Exceeds(const TDecimal& d, const std::string& whole, const std::string& frac) {
    // With leading zeros gone, more whole digits means a larger value; digit strings of equal
    // length compare as strings in numeric order.
    if (d.whole.size() != whole.size()) return d.whole.size() > whole.size();
    if (d.whole != whole) return d.whole > whole;
    std::string f = d.frac;
    // Both fraction parts are padded with zeros to the same length, so "5" and "50" compare equal.
    f.resize(frac.size() > f.size() ? frac.size() : f.size(), '0');
    std::string g = frac;
    g.resize(f.size(), '0');
    return f > g;
}

// Two uppercase hex digits per byte, high nibble first.
std::string Hex(std::string_view bytes) {
    static const char* kDigits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) out += kDigits[c >> 4], out += kDigits[c & 15];
    return out;
}

// A conversion that failed; raised as the error of the conversion kind.
class TConverter {
public:
    // `from` may carry its figures ("decimal(9,3)"): they give an exact
    // number's text its scale, while messages name the bare type.
    TConverter(const TSqlValue& v, const std::string& from, const TSqlType& to, EConversion how, int style)
        : v_(v), fromFull_(from), from_(from.substr(0, from.find('('))), to_(to), how_(how), style_(style) {}

    TSqlValue Run();

private:
    // For parameters the number decides only between two errors: 529 becomes 206 "Operand type
    // clash" and any other number becomes 8114 state 5, whatever text was built.
    [[noreturn]] void Fail(int number, const std::string& text, int state = 1) const {
        if (how_ == EConversion::Parameter) {
            if (number == 529)
                throw ESqlServerError(206, "Operand type clash: " + from_ + " is incompatible with " + TargetName(), 16,
                                      2);
            throw ESqlServerError(8114, "Error converting data type " + from_ + " to " + TargetName() + ".", 16, 5);
        }
        throw ESqlServerError(number, text, 16, state);
    }
    [[noreturn]] void NotAllowed() const {
        Fail(529, "Explicit conversion from data type " + from_ + " to " + to_.Name() + " is not allowed.", 2);
    }
    // The type name SQL Server's messages use: decimal targets are numeric.
    std::string TargetName() const {
        return to_.id == ESqlType::Decimal || to_.id == ESqlType::Numeric ? "numeric" : to_.Name();
    }
    std::string ValueText() const {
        if (v_.kind == TSqlValue::EKind::Integer) return std::to_string(v_.integer);
        if (v_.kind == TSqlValue::EKind::Real) return DoubleText(v_.real);
        return v_.bytes;
    }
    bool IsText() const { return v_.kind == TSqlValue::EKind::Text; }
    bool IsNumber() const { return v_.kind == TSqlValue::EKind::Integer || v_.kind == TSqlValue::EKind::Real; }

    TSqlValue Integer();
    TSqlValue Exact();
    TSqlValue Approximate();
    TSqlValue Bit();
    TSqlValue Characters();
    TSqlValue Binary();
    TSqlValue DateTime();
    TSqlValue Guid();

    // These references point to ConvertValue's arguments; a TConverter is built and run within
    // that single call.
    const TSqlValue& v_;
    const std::string& fromFull_;
    // Holds the name without its figures: "decimal(9,3)" becomes "decimal" for messages.
    const std::string from_;
    const TSqlType& to_;
    EConversion how_;
    // A negative style means no CONVERT style; Characters restyles dates only for a style of 0 or
    // more.
    int style_;
};

TSqlValue TConverter::Integer() {
    long long lo = 0, hi = 0;
    // The target's range; BigInt takes the default, the full long long range.
    switch (to_.id) {
        case ESqlType::TinyInt: lo = 0, hi = 255; break;
        case ESqlType::SmallInt: lo = -32768, hi = 32767; break;
        case ESqlType::Int: lo = INT32_MIN, hi = INT32_MAX; break;
        default: lo = std::numeric_limits<long long>::min(), hi = std::numeric_limits<long long>::max(); break;
    }
    TDecimal d;
    // Text with any fraction digits is refused with 245, even "12.0", while numbers just drop
    // their fraction: the float 12.7 becomes 12 and -12.7 becomes -12.
    if (!NumberOf(v_, d) || (IsText() && !d.frac.empty())) {
        if (IsText())
            Fail(245, "Conversion failed when converting the " + from_ + " value '" + v_.bytes + "' to data type " +
                          to_.Name() + ".");
        NotAllowed();
    }
    // Numbers lose their fraction towards zero.
    d.frac.clear();
    // More than 20 whole digits fits no target. Up to 20 fit in the 128-bit accumulator, and the
    // range check does the rest.
    bool fits = d.whole.size() <= 20;
    long long n = 0;
    if (fits) {
        unsigned __int128 u = 0;
        for (char c : d.whole) u = u * 10 + static_cast<unsigned>(c - '0');
        const __int128 value = d.negative ? -static_cast<__int128>(u) : static_cast<__int128>(u);
        fits = value >= lo && value <= hi;
        if (fits) n = static_cast<long long>(value);
    }
    if (!fits) {
        // The error depends on the source. Text gives 248, and an integer inside the int range
        // gives 220 with its value (int 300 to tinyint reads "value = 300."). Anything else gives
        // 8115.
        if (IsText())
            Fail(248, "The conversion of the " + from_ + " value '" + v_.bytes + "' overflowed an " + to_.Name() +
                          " column. Use a larger integer column.");
        if (v_.kind == TSqlValue::EKind::Integer && v_.integer >= INT32_MIN && v_.integer <= INT32_MAX)
            Fail(220, "Arithmetic overflow error for data type " + to_.Name() + ", value = " + ValueText() + ".", 2);
        Fail(8115, "Arithmetic overflow error converting expression to data type " + to_.Name() + ".");
    }
    return TSqlValue::Int(n);
}

TSqlValue TConverter::Exact() {
    const bool money = to_.id == ESqlType::Money || to_.id == ESqlType::SmallMoney;
    // Money always rounds to 4 places, while decimal and numeric use the target's own scale.
    const int scale = money ? 4 : to_.scale;
    TDecimal d;
    if (!NumberOf(v_, d)) {
        if (!IsText()) NotAllowed();
        if (money) Fail(235, "Cannot convert a char value to money. The char value has incorrect syntax.");
        Fail(8114, "Error converting data type " + from_ + " to numeric.", 5);
    }
    RoundDecimal(d, scale);
    bool overflow;
    // Money limits differ by sign, …5808 when negative and …5807 when positive. Decimal checks
    // only whole digits against precision minus scale: decimal(5,2) allows 3, and 999.995 rounds
    // to 1000.00 first, so it overflows.
    if (to_.id == ESqlType::Money) overflow = Exceeds(d, "922337203685477", d.negative ? "5808" : "5807");
    else if (to_.id == ESqlType::SmallMoney) overflow = Exceeds(d, "214748", d.negative ? "3648" : "3647");
    else overflow = static_cast<int>(d.whole.size()) > to_.precision - to_.scale;
    if (overflow) {
        if (money) Fail(8115, "Arithmetic overflow error converting expression to data type " + to_.Name() + ".");
        Fail(8115, "Arithmetic overflow error converting " + from_ + " to data type numeric.", 8);
    }
    // The rounded text goes to DecimalStoreValue, which keeps it either as a double or as text.
    return DecimalStoreValue(DecimalTextOf(d));
}

TSqlValue TConverter::Approximate() {
    // Text must pass ParseDecimal's syntax, but its value is read by strtod from the trimmed text,
    // so it is rounded once rather than through decimal digits.
    double d = 0;
    if (v_.kind == TSqlValue::EKind::Integer) d = static_cast<double>(v_.integer);
    else if (v_.kind == TSqlValue::EKind::Real) d = v_.real;
    else if (TDecimal parsed; IsText() && ParseDecimal(v_.bytes, parsed))
        d = std::strtod(Trim(v_.bytes).c_str(), nullptr);
    else if (IsText()) Fail(8114, "Error converting data type " + from_ + " to float.", 5);
    else NotAllowed();
    // Infinity or NaN from a real input overflows with 8115, and for real so does any magnitude
    // beyond float's largest finite value.
    if (!std::isfinite(d) || (to_.id == ESqlType::Real && std::fabs(d) > std::numeric_limits<float>::max()))
        Fail(8115, "Arithmetic overflow error converting expression to data type " + to_.Name() + ".");
    // For real the value is rounded to float precision and then kept as a double: 0.1 becomes
    // 0.100000001490116….
    if (to_.id == ESqlType::Real) d = static_cast<float>(d);
    return TSqlValue::Float(d);
}

TSqlValue TConverter::Bit() {
    // Text other than "true" and "false" must be a number, and only a zero gives 0: "0.00" gives
    // 0, "-3" gives 1.
    if (IsText()) {
        const std::string t = Trim(v_.bytes);
        if (SameText(t, "true")) return TSqlValue::Int(1);
        if (SameText(t, "false")) return TSqlValue::Int(0);
        TDecimal d;
        if (!ParseDecimal(t, d))
            Fail(245, "Conversion failed when converting the " + from_ + " value '" + v_.bytes + "' to data type bit.");
        return TSqlValue::Int(IsZero(d) ? 0 : 1);
    }
    if (v_.kind == TSqlValue::EKind::Integer) return TSqlValue::Int(v_.integer != 0);
    // Any nonzero double, even 0.5, gives 1.
    if (v_.kind == TSqlValue::EKind::Real) return TSqlValue::Int(v_.real != 0);
    NotAllowed();
}

// The text SQL Server gives an exact number: a decimal with all the digits
// of its scale ("1.250" for decimal(9,3)), money with two (its default
// style). Empty when the source is no such type or the value no number.
std::string ExactNumberText(const TSqlValue& v, const std::string& fromType) {
    // Rebuilds the source type from its full name so that decimal's scale is known: 1.25 from
    // "decimal(9,3)" gives "1.250", and 3.14159 from "money" gives "3.14".
    TSqlType source;
    if (!TSqlType::Parse(fromType, source)) return {};
    int scale;
    if (source.id == ESqlType::Decimal || source.id == ESqlType::Numeric) scale = source.scale;
    else if (source.id == ESqlType::Money || source.id == ESqlType::SmallMoney) scale = 2;
    else return {};
    TDecimal d;
    if (!NumberOf(v, d)) return {};
    RoundDecimal(d, scale);
    return DecimalTextOf(d);
}

TSqlValue TConverter::Characters() {
    // Source order is: blob bytes as they are, then the scaled text of exact numbers, then
    // ValueText for other numbers, then the value's own text.
    std::string text;
    if (v_.kind == TSqlValue::EKind::Blob) text = v_.bytes;
    else if (std::string exact = ExactNumberText(v_, fromFull_); !exact.empty()) text = std::move(exact);
    else if (IsNumber()) text = ValueText();
    else text = v_.bytes;
    // CONVERT with a style writes dates in that style.
    if (style_ >= 0 && IsText()) {
        // Only text sources are restyled, and only when the text parses as a date and time; a
        // style not listed leaves it unchanged.
        if (const auto dt = ParseDateTimeText(text)) {
            TDateTimeValue t = *dt;
            char buf[64];
            // frac counts 100-nanosecond ticks (10,000,000 per second), so dividing by 10,000
            // gives milliseconds.
            const int ms = static_cast<int>(t.frac / 10000);
            // Taking the style modulo 100 lets 101 share the layout of 1, 120 that of 20, and so
            // on.
            switch (style_ % 100) {
                case 20:
                    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                                  t.minute, t.second);
                    text = buf;
                    break;
                case 21:
                case 25:
                    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour,
                                  t.minute, t.second, ms);
                    text = buf;
                    break;
                case 23: text = DateText(t); break;
                case 26:
                    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour,
                                  t.minute, t.second, ms);
                    text = buf;
                    break;
                case 1:
                    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.month, t.day, t.year);
                    text = buf;
                    break;
                case 3:
                    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.day, t.month, t.year);
                    text = buf;
                    break;
                case 4:
                    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", t.day, t.month, t.year);
                    text = buf;
                    break;
                case 8:
                    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
                    text = buf;
                    break;
                case 12:
                    std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.year, t.month, t.day);
                    text = buf;
                    break;
                default: break;
            }
            // Styles below 100 write two-digit years.
            if (style_ < 100 && (style_ == 1 || style_ == 3 || style_ == 4) && text.size() == 10) text.erase(6, 2);
            // Style 12 likewise loses its century, so "20240315" becomes "240315"; for 1, 3 and 4
            // the erase at offset 6 turns "03/15/2024" into "03/15/24".
            if (style_ == 12 && text.size() == 8) text.erase(0, 2);
        }
    }
    // The length counts UTF-8 characters rather than bytes, so multibyte text is cut at a
    // character boundary; a length of 0 or less leaves the text whole.
    if (to_.length > 0 && Utf8Length(text) > static_cast<size_t>(to_.length))
        text = Utf8Left(text, static_cast<size_t>(to_.length));
    return TSqlValue::Str(std::move(text));
}

TSqlValue TConverter::Binary() {
    std::string bytes;
    if (v_.kind == TSqlValue::EKind::Blob || IsText()) {
        bytes = v_.bytes;
    } else if (v_.kind == TSqlValue::EKind::Integer) {
        // Integers become big-endian bytes: four when the value fits an int, eight otherwise.
        // Example: 258 gives 00 00 01 02.
        const bool wide = v_.integer < INT32_MIN || v_.integer > INT32_MAX;
        for (int k = wide ? 7 : 3; k >= 0; --k)
            bytes += static_cast<char>(static_cast<unsigned long long>(v_.integer) >> (8 * k));
    } else {
        NotAllowed();
    }
    // Input that is too long keeps its leading bytes.
    if (to_.length > 0 && bytes.size() > static_cast<size_t>(to_.length)) bytes.resize(static_cast<size_t>(to_.length));
    return TSqlValue::Bin(std::move(bytes));
}

TSqlValue TConverter::DateTime() {
    const bool legacy = to_.id == ESqlType::DateTime || to_.id == ESqlType::SmallDateTime;
    TDateTimeValue t;
    if (IsNumber()) {
        // Only datetime and smalldatetime take numbers: days from 1900-01-01.
        if (!legacy) NotAllowed();
        // Whole days move the date from the base, and the day's fraction becomes 100-nanosecond
        // ticks, 864,000,000,000 per day. Example: 1.5 gives 1900-01-02 12:00, and -0.25 floors to
        // day -1 plus 0.75 of a day, 1899-12-31 18:00.
        const double days = v_.kind == TSqlValue::EKind::Integer ? static_cast<double>(v_.integer) : v_.real;
        const double whole = std::floor(days);
        // Values this far out are refused before any day arithmetic.
        if (std::fabs(whole) > 3000000)
            Fail(8115, "Arithmetic overflow error converting expression to data type " + to_.Name() + ".");
        t.SetDayNumber(TDateTimeValue{}.DayNumber() + static_cast<long long>(whole));
        const long long ticks = std::llround((days - whole) * 864000000000.0);
        t.hour = static_cast<int>(ticks / 36000000000LL);
        t.minute = static_cast<int>(ticks / 600000000LL % 60);
        t.second = static_cast<int>(ticks / 10000000LL % 60);
        t.frac = ticks % 10000000LL;
    } else if (IsText()) {
        const auto parsed = ParseDateTimeText(v_.bytes);
        // For time, text that carries an offset but no time part is refused along with text that
        // does not parse.
        if (!parsed || (to_.id == ESqlType::Time && parsed->hasOffset && !parsed->hasTime))
            Fail(241, "Conversion failed when converting date and/or time from character string.");
        t = *parsed;
    } else {
        NotAllowed();
    }
    // The newer types are formatted here with their fraction rounded to the target's scale; only
    // datetime and smalldatetime go on to the range checks.
    switch (to_.id) {
        case ESqlType::Date: return TSqlValue::Str(DateText(t));
        case ESqlType::Time: RoundFraction(t, to_.scale); return TSqlValue::Str(TimeText(t));
        case ESqlType::DateTime2: RoundFraction(t, to_.scale); return TSqlValue::Str(DateTimeText(t));
        case ESqlType::DateTimeOffset: RoundFraction(t, to_.scale); return TSqlValue::Str(DateTimeOffsetText(t));
        default: break;
    }
    // datetime rounds to its own tick and smalldatetime to the minute. The range is checked after
    // rounding, so a value that rounds across a boundary is judged in its rounded form.
    if (to_.id == ESqlType::DateTime) RoundToDateTimeTicks(t);
    else RoundToMinute(t);
    const bool early = to_.id == ESqlType::DateTime ? t.year < 1753 : t.year < 1900;
    // smalldatetime ends on 2079-06-06; datetime starts in 1753 and smalldatetime in 1900.
    const bool late = to_.id == ESqlType::SmallDateTime &&
                      (t.year > 2079 || (t.year == 2079 && (t.month > 6 || (t.month == 6 && t.day > 6))));
    if (early || late || t.year > 9999)
        Fail(242,
             "The conversion of a " + from_ + " data type to a " + to_.Name() +
                 " data type resulted in an out-of-range value.",
             3);
    return TSqlValue::Str(DateTimeText(t));
}

TSqlValue TConverter::Guid() {
    std::string hex;
    if (v_.kind == TSqlValue::EKind::Blob && v_.bytes.size() == 16) {
        // A 16-byte blob holds its first three groups least significant byte first; kOrder
        // reverses those 4, 2 and 2 bytes and keeps the last 8 in order. A blob of any other
        // length is not allowed.
        static const int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
        for (int k : kOrder) hex += Hex(v_.bytes.substr(static_cast<size_t>(k), 1));
    } else if (IsText()) {
        std::string t = Trim(v_.bytes);
        // Braces are accepted only as a pair around the 36-character form.
        if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
        bool ok = t.size() == 36;
        for (size_t k = 0; ok && k < t.size(); ++k) {
            // Dashes must sit at 8, 13, 18 and 23 and every other character must be a hex digit;
            // only the 32 hex digits are gathered.
            const bool dash = k == 8 || k == 13 || k == 18 || k == 23;
            ok = dash ? t[k] == '-' : std::isxdigit(static_cast<unsigned char>(t[k])) != 0;
            if (!dash) hex += t[k];
        }
        if (!ok) Fail(8169, "Conversion failed when converting from a character string to uniqueidentifier.", 2);
        hex = UpperAscii(hex);
    } else {
        NotAllowed();
    }
    // Both paths yield 32 uppercase hex digits, written out as 8-4-4-4-12.
    return TSqlValue::Str(hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
                          hex.substr(16, 4) + "-" + hex.substr(20));
}

TSqlValue TConverter::Run() {
    // NULL converts to NULL for every target, before any type check.
    if (v_.IsNull()) return {};
    switch (to_.id) {
        case ESqlType::TinyInt:
        case ESqlType::SmallInt:
        case ESqlType::Int:
        case ESqlType::BigInt: return Integer();
        case ESqlType::Decimal:
        case ESqlType::Numeric:
        case ESqlType::Money:
        case ESqlType::SmallMoney: return Exact();
        case ESqlType::Float:
        case ESqlType::Real: return Approximate();
        case ESqlType::Bit: return Bit();
        case ESqlType::Char:
        case ESqlType::VarChar:
        case ESqlType::NChar:
        case ESqlType::NVarChar:
        case ESqlType::Text:
        case ESqlType::NText:
        case ESqlType::Xml: return Characters();
        case ESqlType::Binary:
        case ESqlType::VarBinary:
        case ESqlType::Image: return Binary();
        case ESqlType::Date:
        case ESqlType::Time:
        case ESqlType::DateTime:
        case ESqlType::DateTime2:
        case ESqlType::SmallDateTime:
        case ESqlType::DateTimeOffset: return DateTime();
        case ESqlType::UniqueIdentifier: return Guid();
        // To sql_variant: the value keeps its type; to a CLR type: its Parse.
        case ESqlType::Variant: return TSqlValue::Str(VariantStoreText(v_, from_));
        case ESqlType::Udt: return TSqlValue::Str(ParseClrValue(to_.udt, ValueText()));
    }
    // Targets not listed keep the value unchanged.
    return v_;
}

}  // namespace

TSqlValue ConvertValue(const TSqlValue& value, const std::string& fromType, const TSqlType& to, EConversion how,
                       int style) {
    try {
        return TConverter(value, fromType, to, how, style).Run();
    } catch (const ESqlServerError&) {
        // For TryCast every ESqlServerError becomes NULL; other kinds let the error propagate.
        if (how == EConversion::TryCast) return {};
        throw;
    }
}

std::string StoreValueTypeName(const TSqlValue& value) {
    // The type name a bare stored value gets: integers split at the int range, doubles count as
    // numeric, and text and NULL count as varchar.
    switch (value.kind) {
        case TSqlValue::EKind::Integer:
            return value.integer >= INT32_MIN && value.integer <= INT32_MAX ? "int" : "bigint";
        case TSqlValue::EKind::Real: return "numeric";
        case TSqlValue::EKind::Blob: return "varbinary";
        default: return "varchar";
    }
}

TSqlValue DecimalStoreValue(const std::string& exact) {
    std::string text = exact;
    // Only text with a point loses trailing zeros, so "100" keeps its zeros while "1.500" becomes
    // "1.5" and "2.000" becomes "2".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    size_t digits = 0;
    for (char c : text) digits += c >= '0' && c <= '9';
    // Counting digits without sign or point, up to 15 go into a double, which reads back the same
    // 15 significant digits. Longer numbers stay text so that no digit is lost:
    // "12345678901234567.5" has 18 digits and stays text.
    if (digits <= 15) return TSqlValue::Float(std::strtod(text.c_str(), nullptr));
    return TSqlValue::Str(std::move(text));
}

}  // namespace kalverin::tds
