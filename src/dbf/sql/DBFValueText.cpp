#include "dbf/sql/DBFValueText.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/CivilDate.h"
#include "base/TextUtil.h"
#include "dbf/DBFDateTime.h"

namespace kalverin {

bool ParseStrictNumber(std::string_view text, TVirtualValue& out) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    const std::string_view t = text.substr(b, e - b);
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
