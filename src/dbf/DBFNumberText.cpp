#include "dbf/DBFNumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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
            if (d.size() <= static_cast<size_t>(k)) {
                text = (n < 0 ? "-0." : "0.") + std::string(k - d.size(), '0') + std::string(d);
            } else {
                text = (n < 0 ? "-" : "") + std::string(d.substr(0, d.size() - k)) + "." + std::string(d.substr(d.size() - k));
            }
            size_t significant = 0;
            bool leading = true;
            for (char c : text)
                if (c >= '0' && c <= '9' && (c != '0' || !leading)) {
                    leading = false;
                    ++significant;
                }
            return significant <= static_cast<size_t>(precision) && text.find('.') <= static_cast<size_t>(precision) + (n < 0);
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

bool FitDecimalText(const std::string& decimal, int width, std::string& text) {
    size_t pos = 0;
    const bool negative = !decimal.empty() && (decimal[0] == '-' || decimal[0] == '+') && decimal[0] == '-';
    if (!decimal.empty() && (decimal[0] == '-' || decimal[0] == '+')) pos = 1;
    std::string integer, fraction;
    while (pos < decimal.size() && decimal[pos] >= '0' && decimal[pos] <= '9') integer += decimal[pos++];
    if (pos < decimal.size() && decimal[pos] == '.') {
        ++pos;
        while (pos < decimal.size() && decimal[pos] >= '0' && decimal[pos] <= '9') fraction += decimal[pos++];
    }
    if (pos != decimal.size() || (integer.empty() && fraction.empty())) return false;
    integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
    if (integer.empty()) integer = "0";
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    const int sign = negative ? 1 : 0;
    // Fraction digits the width leaves after the integer digits and the point.
    const int room = width - sign - static_cast<int>(integer.size()) - 1;
    const size_t keep = room > 0 ? static_cast<size_t>(room) : 0;
    if (fraction.size() > keep) {
        const bool roundUp = fraction[keep] >= '5';
        fraction.resize(keep);
        if (roundUp) {
            // Carry through the kept fraction digits into the integer digits.
            int i = static_cast<int>(fraction.size()) - 1;
            for (; i >= 0 && fraction[i] == '9'; --i) fraction[i] = '0';
            if (i >= 0) {
                ++fraction[i];
            } else {
                int j = static_cast<int>(integer.size()) - 1;
                for (; j >= 0 && integer[j] == '9'; --j) integer[j] = '0';
                if (j >= 0) {
                    ++integer[j];
                } else {
                    integer.insert(integer.begin(), '1');
                }
            }
        }
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    }
    if (static_cast<int>(integer.size()) + sign > width) return false;
    const bool zero = integer == "0" && fraction.empty();
    text = (negative && !zero ? "-" : "") + integer + (fraction.empty() ? "" : "." + fraction);
    return true;
}

}  // namespace kalverin
