#include "dbf/DBFNumberText.h"

#include <algorithm>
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

bool FitNumberText(double value, int width, std::string& text) {
    int precision = std::min(width, 15);
    text = GeneralFormat(value, precision);
    size_t previous = text.size() + 1;
    while (static_cast<int>(text.size()) > width) {
        if (text.size() >= previous || precision <= 1) {
            // A fraction too small for the field rounds to 0; a number too
            // large has no form that fits.
            if (std::fabs(value) < 1) {
                text = "0";
                return true;
            }
            return false;
        }
        previous = text.size();
        text = GeneralFormat(value, --precision);
    }
    return true;
}

}  // namespace kalverin
