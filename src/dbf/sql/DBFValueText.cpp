#include "dbf/sql/DBFValueText.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/CivilDate.h"
#include "base/TextUtil.h"
#include "dbf/codec/DBFDateTime.h"

namespace kalverin {

namespace {

std::string_view TrimSpace(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

// A plain decimal ("-12.50", ".5", "7") of at most 15 digits after its
// leading zeros and at most 22 decimals, read without strtod: its digits
// make an integer that a double holds exactly, as it holds the power of ten
// of its decimals, so one division gives the correctly rounded double that
// strtod gives. A text without a point is an integer. False for any other
// text, which the general reading takes.
bool ReadShortDecimal(std::string_view t, TVirtualValue& out) {
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    int64_t units = 0;
    int held = 0, decimals = 0, digits = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        ++digits;
        if (point) ++decimals;
        if (units == 0 && c == '0') continue;  // leading zeros add no digit
        if (++held > 15) return false;
        units = units * 10 + (c - '0');
    }
    if (digits == 0 || decimals > 22) return false;
    if (!point) {
        out = TVirtualValue::Integer(negative ? -units : units);
        return true;
    }
    static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double value = static_cast<double>(units) / powers[decimals];
    out = TVirtualValue::Float(negative ? -value : value);
    return true;
}

}  // namespace

bool ParseStrictNumber(std::string_view text, TVirtualValue& out) {
    const std::string_view t = TrimSpace(text);
    if (ReadShortDecimal(t, out)) return true;
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t digits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
    bool isFloat = false;
    if (i < t.size() && t[i] == '.') {
        isFloat = true;
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        isFloat = true;
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    if (i != t.size()) return false;
    const std::string s(t);
    if (!isFloat) {
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(s.c_str(), &end, 10);
        if (errno == 0) {
            out = TVirtualValue::Integer(v);
            return true;
        }
    }
    out = TVirtualValue::Float(std::strtod(s.c_str(), nullptr));
    return true;
}

TVirtualValue EngineNumber(const TDecimalDigits& number) {
    if (SignificantDigits(number) <= 15) return TVirtualValue::Float(std::strtod(DecimalText(number).c_str(), nullptr));
    int64_t whole = 0;
    if (number.Fraction.empty() && ScaleDecimal(number, 0, whole)) return TVirtualValue::Integer(whole);
    return TVirtualValue::Text(DecimalText(number));
}

TVirtualValue EngineNumberText(std::string_view text, bool asFloat) {
    // Most numbers of a table have few digits: a double holds them.
    if (TVirtualValue number; ReadShortDecimal(TrimSpace(text), number)) {
        if (asFloat && number.Kind == vkInteger)
            return TVirtualValue::Float(static_cast<double>(std::get<int64_t>(number.Value)));
        return number;
    }
    TDecimalDigits digits;
    if (ParseDecimalDigits(text, digits) && SignificantDigits(digits) > 15) return EngineNumber(digits);
    TVirtualValue number;
    if (!ParseStrictNumber(text, number)) return TVirtualValue::Text(Trim(text));
    if (asFloat && number.Kind == vkInteger)
        return TVirtualValue::Float(static_cast<double>(std::get<int64_t>(number.Value)));
    return number;
}

std::string FormatEngineDate(double days) {
    int y = 0, m = 0, d = 0;
    CivilFromDays(static_cast<int64_t>(std::floor(days)), y, m, d);
    return CivilDateText(y, m, d);
}

}  // namespace kalverin
