#include "dbf/codec/DBFNumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kalverin {

std::string GeneralFormat(double value, int precision) {
    if (precision < 1) precision = 1;
    if (value == 0) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, value);
    std::string s = buf;
    bool negative = s[0] == '-';
    if (negative) s.erase(0, 1);
    size_t e = s.find('e');
    int exponent = std::atoi(s.c_str() + e + 1);
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (s[i] != '.') digits += s[i];
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out;
    if (exponent < precision && std::fabs(value) >= 1e-5) {
        if (exponent >= 0) {
            std::string intPart = digits.substr(0, std::min<size_t>(digits.size(), exponent + 1));
            intPart.append(exponent + 1 - intPart.size(), '0');
            std::string frac = digits.size() > size_t(exponent + 1) ? digits.substr(exponent + 1) : "";
            out = frac.empty() ? intPart : intPart + "." + frac;
        } else {
            out = "0." + std::string(-exponent - 1, '0') + digits;
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "E" + std::to_string(exponent);
    }
    return negative ? "-" + out : out;
}

namespace {
// The general format without printf for the common case: the shortest text
// that reads back as `value` is plain fixed notation with at most `precision`
// significant digits. Rounding to `precision` (at most 15) digits then gives
// the same digits, so the text is the general format itself.
bool QuickGeneralFormat(double value, int precision, std::string& text) {
    double magnitude = std::fabs(value);
    if (value != 0 && (magnitude < 1e-5 || magnitude >= 1e15)) return false;
    char buf[64];
    char* end = buf;
    std::errc ec{};
    if (value == std::trunc(value)) {
        // Whole numbers print as integers, which is much cheaper.
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
        end = r.ptr;
        ec = r.ec;
    } else {
        // A value with few decimals: the smallest k for which value × 10^k is
        // a whole number n that reads back exactly (n / 10^k == value) gives
        // the shortest text.
        static const double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
        for (int k = 1; k <= 8; ++k) {
            double scaled = std::round(value * kPowers[k]);
            if (std::fabs(scaled) >= 1e15) break;
            if (scaled / kPowers[k] != value) continue;
            long long n = static_cast<long long>(scaled);
            char digits[32];
            auto r = std::to_chars(digits, digits + sizeof digits, n < 0 ? -n : n);
            std::string_view d(digits, r.ptr - digits);
            // Sign, whole digits (or "0"), point, then the k fraction digits
            // (with leading zeros when the number has fewer digits than k).
            char out[48];
            char* at = out;
            if (n < 0) *at++ = '-';
            const size_t whole = d.size() > static_cast<size_t>(k) ? d.size() - k : 0;
            if (whole == 0) *at++ = '0';
            at = std::copy(d.begin(), d.begin() + whole, at);
            *at++ = '.';
            at = std::fill_n(at, k - (d.size() - whole), '0');
            at = std::copy(d.begin() + whole, d.end(), at);
            text.assign(out, at);
            size_t significant = 0;
            bool leading = true;
            for (char c : text)
                if (c >= '0' && c <= '9' && (c != '0' || !leading)) {
                    leading = false;
                    ++significant;
                }
            return significant <= static_cast<size_t>(precision) &&
                   text.find('.') <= static_cast<size_t>(precision) + (n < 0);
        }
        auto r = std::to_chars(buf, buf + sizeof buf, value);
        end = r.ptr;
        ec = r.ec;
    }
    if (ec != std::errc()) return false;
    int digits = 0, intDigits = 0;
    bool seenPoint = false, leading = true;
    for (char* p = buf; p < end; ++p) {
        char c = *p;
        if (c == 'e' || c == 'E') return false;
        if (c == '.') {
            seenPoint = true;
        } else if (c >= '0' && c <= '9') {
            if (c != '0') leading = false;
            if (!leading) ++digits;
            if (!seenPoint) ++intDigits;
        }
    }
    if (digits > precision || intDigits > precision) return false;
    text.assign(buf, end);
    return true;
}
}  // namespace

namespace {
// The general format, except that a number whose exponent reaches the
// precision is written out in full, the digits past the precision as zeros.
std::string FixedGeneralFormat(double value, int precision) {
    // From 1e-4 up, printf's "%.*g" (which to_chars gives without printf's
    // cost) is the general format wherever it writes no exponent. Below
    // 1e-4 the two choose their notations differently.
    if (precision >= 1 && std::fabs(value) >= 1e-4) {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
        if (r.ec == std::errc() && std::find(buf, r.ptr, 'e') == r.ptr) return std::string(buf, r.ptr);
    }
    std::string text = GeneralFormat(value, precision);
    const size_t e = text.find('E');
    if (e == std::string::npos || text[e + 1] == '-') return text;
    const bool negative = text[0] == '-';
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < e; ++i)
        if (text[i] != '.') digits += text[i];
    const int exponent = std::atoi(text.c_str() + e + 1);
    if (static_cast<int>(digits.size()) < exponent + 1) digits.append(exponent + 1 - digits.size(), '0');
    return negative ? "-" + digits : digits;
}
}  // namespace

int IntegerPartLength(double value) {
    if (!std::isfinite(value)) return 0;
    const double whole = std::fabs(std::trunc(value));
    const int digits = whole < 1 ? 1 : static_cast<int>(std::floor(std::log10(whole))) + 1;
    return digits + (value <= -1 ? 1 : 0);
}

bool FitNumberText(double value, int width, std::string& text) {
    if (!std::isfinite(value)) return false;
    int precision = std::min(width, 15);
    if (QuickGeneralFormat(value, precision, text) && static_cast<int>(text.size()) <= width) return true;
    // Large numbers are refused before any formatting: their integer digits
    // alone pass every field width.
    if (std::fabs(value) >= 1e33) return false;
    text = FixedGeneralFormat(value, precision);
    // Fewer digits until the text fits. (A step that does not shorten the
    // text is no reason to stop: the next one may.)
    while (static_cast<int>(text.size()) > width && precision > 1) text = FixedGeneralFormat(value, --precision);
    if (static_cast<int>(text.size()) > width) {
        // A fraction too small for the field rounds to 0; a number whose
        // integer digits do not fit is refused.
        if (std::fabs(value) < 1) {
            text = "0";
            return true;
        }
        return false;
    }
    return true;
}

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Drops leading zeros of the integer digits and trailing zeros of the
// fraction; zero loses its sign.
void Normalize(TDecimalDigits& number) {
    const size_t first = number.Integer.find_first_not_of('0');
    number.Integer = first == std::string::npos ? "0" : number.Integer.substr(first);
    const size_t last = number.Fraction.find_last_not_of('0');
    number.Fraction.resize(last == std::string::npos ? 0 : last + 1);
    if (number.Integer == "0" && number.Fraction.empty()) number.Negative = false;
}

// `number` with `keep` fraction digits at most, the rest rounded half away
// from zero (a carry may add an integer digit).
TDecimalDigits RoundFraction(const TDecimalDigits& number, size_t keep) {
    if (number.Fraction.size() <= keep) return number;
    std::string digits = number.Integer + number.Fraction.substr(0, keep);
    if (number.Fraction[keep] >= '5') {
        size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) digits.insert(digits.begin(), '1');
        else ++digits[i - 1];
    }
    TDecimalDigits rounded;
    rounded.Negative = number.Negative;
    rounded.Integer = digits.substr(0, digits.size() - keep);
    rounded.Fraction = digits.substr(digits.size() - keep);
    Normalize(rounded);
    return rounded;
}
}  // namespace

bool ParseDecimalDigits(std::string_view text, TDecimalDigits& out) {
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    size_t i = b;
    TDecimalDigits number;
    if (i < e && (text[i] == '+' || text[i] == '-')) number.Negative = text[i++] == '-';
    const size_t intStart = i;
    while (i < e && IsDigit(text[i])) ++i;
    number.Integer.assign(text.substr(intStart, i - intStart));
    if (i < e && text[i] == '.') {
        const size_t fracStart = ++i;
        while (i < e && IsDigit(text[i])) ++i;
        number.Fraction.assign(text.substr(fracStart, i - fracStart));
    }
    if (i != e || (number.Integer.empty() && number.Fraction.empty())) return false;
    Normalize(number);
    out = std::move(number);
    return true;
}

bool IsDecimalDigitsText(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    size_t i = b;
    if (i < e && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    for (; i < e && IsDigit(text[i]); ++i) ++digits;
    if (i < e && text[i] == '.')
        for (++i; i < e && IsDigit(text[i]); ++i) ++digits;
    return i == e && digits > 0;
}

TDecimalDigits DecimalDigitsOf(int64_t value) {
    TDecimalDigits number;
    number.Negative = value < 0;
    // The magnitude as unsigned, so that the smallest 64-bit value has one.
    const uint64_t magnitude = number.Negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    number.Integer = std::to_string(magnitude);
    return number;
}

TDecimalDigits DecimalDigitsOfScaled(int64_t scaled) {
    TDecimalDigits number = DecimalDigitsOf(scaled);
    std::string digits = std::string(5 - std::min<size_t>(number.Integer.size(), 5), '0') + number.Integer;
    number.Integer = digits.substr(0, digits.size() - 4);
    number.Fraction = digits.substr(digits.size() - 4);
    Normalize(number);
    return number;
}

std::string DecimalText(const TDecimalDigits& number) {
    std::string text = number.Negative ? "-" + number.Integer : number.Integer;
    if (!number.Fraction.empty()) text += "." + number.Fraction;
    return text;
}

void ScaledDecimalText(int64_t scaled, std::string& out) {
    const uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    char whole[24];
    char* wholeEnd = std::to_chars(whole, whole + sizeof whole, magnitude / 10000).ptr;
    uint64_t fraction = magnitude % 10000;
    out.clear();
    if (scaled < 0) out.push_back('-');
    out.append(whole, static_cast<size_t>(wholeEnd - whole));
    if (fraction == 0) return;
    int digits = 4;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    out.push_back('.');
    for (int i = digits - 1; i >= 0; --i) {
        uint64_t place = 1;
        for (int j = 0; j < i; ++j) place *= 10;
        out.push_back(static_cast<char>('0' + fraction / place % 10));
    }
}

int SignificantDigits(const TDecimalDigits& number) {
    const std::string digits = number.Integer + number.Fraction;
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    return static_cast<int>(digits.find_last_not_of('0') - first + 1);
}

int IntegerPartLength(const TDecimalDigits& number) {
    const TDecimalDigits whole = RoundFraction(number, 0);
    return static_cast<int>(whole.Integer.size()) + (whole.Negative ? 1 : 0);
}

bool FitDecimalText(const TDecimalDigits& number, int width, std::string& text) {
    text = DecimalText(number);
    if (static_cast<int>(text.size()) <= width) return true;
    // Room for the fraction after the sign, the integer digits and the point.
    const int room = width - static_cast<int>(number.Integer.size()) - (number.Negative ? 1 : 0) - 1;
    text = DecimalText(RoundFraction(number, room > 0 ? room : 0));
    return static_cast<int>(text.size()) <= width;
}

TDecimalDigits DecimalDigitsOfDouble(double value, int significant) {
    char buf[64];
    if (significant <= 0 && std::fabs(value) < 1e15) {
        // Below 10^15 the plain notation holds the same shortest digits as
        // the exponent one (above it, whole numbers come with every digit of
        // their binary value), so it is read as it is.
        const auto plain = std::to_chars(buf, buf + sizeof buf, value);
        TDecimalDigits number;
        if (plain.ec == std::errc() && std::find(buf, plain.ptr, 'e') == plain.ptr &&
            ParseDecimalDigits(std::string_view(buf, static_cast<size_t>(plain.ptr - buf)), number))
            return number;
    }
    if (significant <= 0) {
        const auto r = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::scientific);
        *r.ptr = '\0';
    } else {
        std::snprintf(buf, sizeof buf, "%.*e", significant - 1, value);
    }
    // "-d.ddde+XX": the digits and the power of ten of the first one.
    const std::string s = buf;
    const size_t e = s.find('e');
    TDecimalDigits number;
    number.Negative = s[0] == '-';
    std::string digits;
    for (size_t i = number.Negative ? 1 : 0; i < e; ++i)
        if (IsDigit(s[i])) digits += s[i];
    const int exponent = std::atoi(s.c_str() + e + 1);
    if (exponent >= 0) {
        if (digits.size() < static_cast<size_t>(exponent) + 1) digits.append(exponent + 1 - digits.size(), '0');
        number.Integer = digits.substr(0, exponent + 1);
        number.Fraction = digits.substr(exponent + 1);
    } else {
        number.Integer = "0";
        number.Fraction = std::string(-exponent - 1, '0') + digits;
    }
    Normalize(number);
    return number;
}

bool FixedDecimalText(const TDecimalDigits& number, int width, int decimals, std::string& text, bool& rounded) {
    const size_t keep = static_cast<size_t>(std::max(decimals, 0));
    // Fraction digits carry no trailing zeros: any beyond `keep` is lost.
    rounded = number.Fraction.size() > keep;
    const TDecimalDigits r = RoundFraction(number, keep);
    text = r.Negative ? "-" : "";
    text += r.Integer;
    if (keep > 0) text += "." + r.Fraction + std::string(keep - r.Fraction.size(), '0');
    if (static_cast<int>(text.size()) > width && keep > 0 && r.Integer == "0")
        text.erase(text.find('0'), 1);  // ".50" where "0.50" does not fit
    return static_cast<int>(text.size()) <= width;
}

bool PlainFixedDecimalText(std::string_view text, int width, int decimals, char* out, size_t& size, bool* rounded) {
    constexpr size_t room = 64;
    const char* at = text.data();
    const char* const end = at + text.size();
    const bool negative = at < end && *at == '-';
    if (negative) ++at;
    const char* intBegin = at;
    while (at < end && IsDigit(*at)) ++at;
    const char* intEnd = at;
    const char* fracBegin = at;
    const char* fracEnd = at;
    if (at < end && *at == '.') {
        fracBegin = ++at;
        while (at < end && IsDigit(*at)) ++at;
        fracEnd = at;
    }
    if (at != end || (intBegin == intEnd && fracBegin == fracEnd)) return false;
    while (intEnd - intBegin > 1 && *intBegin == '0') ++intBegin;
    while (fracEnd > fracBegin && fracEnd[-1] == '0') --fracEnd;
    const size_t keep = static_cast<size_t>(std::max(decimals, 0));
    const size_t fractionDigits = static_cast<size_t>(fracEnd - fracBegin);
    const bool cut = fractionDigits > keep;  // non-zero digits to round away
    if (cut && !rounded) return false;
    const size_t integerDigits = intBegin == intEnd ? 1 : static_cast<size_t>(intEnd - intBegin);
    if (integerDigits + keep + 1 > room) return false;
    // The text is laid out after room for a sign and a carried digit:
    // integer digits, then the point and exactly `keep` fraction digits.
    char buffer[room + 2];
    char* first = buffer + 2;
    char* put = first;
    if (intBegin == intEnd) *put++ = '0';
    for (const char* d = intBegin; d < intEnd; ++d) *put++ = *d;
    if (keep > 0) {
        *put++ = '.';
        const size_t kept = std::min(keep, fractionDigits);
        for (size_t k = 0; k < kept; ++k) *put++ = fracBegin[k];
        for (size_t k = kept; k < keep; ++k) *put++ = '0';
    }
    // Half away from zero at the first digit dropped; a carry out of the
    // first digit adds a "1" in front.
    if (cut && fracBegin[keep] >= '5') {
        char* digit = put;
        bool carry = true;
        while (carry && digit > first) {
            --digit;
            if (*digit == '.') continue;
            if (*digit == '9') {
                *digit = '0';
            } else {
                ++*digit;
                carry = false;
            }
        }
        if (carry) *--first = '1';
    }
    if (negative) {
        bool zero = true;
        for (const char* d = first; d < put && zero; ++d) zero = *d == '0' || *d == '.';
        if (!zero) *--first = '-';
    }
    size = static_cast<size_t>(put - first);
    if (size > static_cast<size_t>(width)) return false;
    std::memcpy(out, first, size);
    if (rounded) *rounded = cut;
    return true;
}

bool PlainScaledFixedText(int64_t scaled, int scale, int width, int decimals, char* out, size_t& size) {
    constexpr int room = 64;
    if (scale < 0 || decimals < 0 || decimals > room - 24) return false;
    uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    for (; scale > decimals; --scale) {
        if (magnitude % 10 != 0) return false;  // a digit to round away
        magnitude /= 10;
    }
    char digits[24];
    const int count = static_cast<int>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
    const int integerDigits = std::max(count - scale, 1);
    const size_t needed = (scaled < 0 && magnitude != 0 ? 1 : 0) + integerDigits + (decimals > 0 ? decimals + 1 : 0);
    if (needed > static_cast<size_t>(width)) return false;
    char* put = out;
    if (scaled < 0 && magnitude != 0) *put++ = '-';
    // The integer's digits before the point, then its `scale` fraction
    // digits (zeros in front where it has fewer) and zeros up to `decimals`.
    if (count > scale) put = std::copy(digits, digits + (count - scale), put);
    else *put++ = '0';
    if (decimals > 0) {
        *put++ = '.';
        const int fromDigits = std::min(count, scale);
        put = std::fill_n(put, scale - fromDigits, '0');
        put = std::copy(digits + (count - fromDigits), digits + count, put);
        put = std::fill_n(put, decimals - scale, '0');
    }
    size = static_cast<size_t>(put - out);
    return true;
}

bool PlainScaledDecimal(std::string_view text, int decimals, int64_t& scaled) {
    const char* at = text.data();
    const char* const end = at + text.size();
    const bool negative = at < end && *at == '-';
    if (negative) ++at;
    // The magnitude may reach 2^63 for a negative result.
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    uint64_t magnitude = 0;
    bool any = false;
    auto take = [&](char c) {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (magnitude > (limit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
        return true;
    };
    for (; at < end && IsDigit(*at); ++at, any = true)
        if (!take(*at)) return false;
    int fraction = 0;
    if (at < end && *at == '.') {
        for (++at; at < end && IsDigit(*at); ++at, any = true) {
            if (fraction == decimals) {
                if (*at != '0') return false;  // a digit to round away
                continue;
            }
            if (!take(*at)) return false;
            ++fraction;
        }
    }
    if (at != end || !any) return false;
    for (; fraction < decimals; ++fraction)
        if (!take('0')) return false;
    scaled = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

std::string NormalizedDecimalText(std::string_view plain) {
    const bool negative = !plain.empty() && plain[0] == '-';
    if (!plain.empty() && (plain[0] == '-' || plain[0] == '+')) plain.remove_prefix(1);
    const size_t point = plain.find('.');
    std::string_view integer = plain.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : plain.substr(point + 1);
    while (!integer.empty() && integer[0] == '0') integer.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    std::string text;
    text.reserve(plain.size() + 2);
    if (negative && !(integer.empty() && fraction.empty())) text += '-';
    if (integer.empty()) text += '0';
    else text += integer;
    if (!fraction.empty()) {
        text += '.';
        text += fraction;
    }
    return text;
}

bool ScaleDecimal(const TDecimalDigits& number, int decimals, int64_t& scaled) {
    const TDecimalDigits rounded = RoundFraction(number, decimals);
    const std::string digits =
        rounded.Integer + rounded.Fraction + std::string(decimals - rounded.Fraction.size(), '0');
    // The magnitude may reach 2^63 for a negative result.
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (rounded.Negative ? 1 : 0);
    uint64_t magnitude = 0;
    for (char c : digits) {
        const uint64_t digit = c - '0';
        if (magnitude > (limit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    scaled = rounded.Negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

}  // namespace kalverin
