#include "dbf/codec/VirtualValue.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/TextUtil.h"
#include "dbf/codec/DBFDateTime.h"
#include "dbf/codec/DBFNumberText.h"

namespace kalverin {

namespace {
// printf's "%.15g" of a double from its shortest digits, to_chars'
// scientific form ("-1.25e+02") with at most 15 significant digits: these
// are the double's 15-digit rounding without its trailing zeros, so placing
// them as %g places digits gives printf's text.
std::string GeneralFromShortest(std::string_view shortest) {
    std::string out;
    size_t at = 0;
    if (shortest[0] == '-') {
        out += '-';
        at = 1;
    }
    const size_t e = shortest.find('e', at);
    char digits[20];
    size_t count = 0;
    for (size_t i = at; i < e; ++i)
        if (shortest[i] != '.') digits[count++] = shortest[i];
    const char* exponentText = shortest.data() + e + 1;
    if (*exponentText == '+') ++exponentText;
    int exponent = 0;
    std::from_chars(exponentText, shortest.data() + shortest.size(), exponent);
    if (exponent < -4 || exponent >= 15) {
        out += digits[0];
        if (count > 1) out.append(".").append(digits + 1, count - 1);
        out += exponent < 0 ? "e-" : "e+";
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10) out += '0';
        out += std::to_string(magnitude);
    } else if (exponent < 0) {
        out.append("0.").append(static_cast<size_t>(-exponent - 1), '0').append(digits, count);
    } else if (count <= static_cast<size_t>(exponent) + 1) {
        out.append(digits, count).append(exponent + 1 - count, '0');
    } else {
        out.append(digits, exponent + 1).append(".").append(digits + exponent + 1, count - exponent - 1);
    }
    return out;
}

// Shortest decimal text that reads back as the same double: printf's
// "%.*g" with 15 to 17 digits (to_chars writes the same text without
// printf's cost, which reading values back by the million pays).
std::string DoubleText(double d) {
    char buf[64];
    auto general = [&](int precision) -> const char* {
        return std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, precision).ptr;
    };
    auto readsBack = [&](const char* end) {
        double back = 0;
        std::from_chars(buf, end, back);
        return back == d;
    };
    // The fewest significant digits that read back as d (to_chars' shortest
    // form) tell the precision without trying each: up to 15 digits, the 15
    // digit form reads back (any 15-digit decimal survives a trip through a
    // normal double), 16 may need 17, and 17 always reads back.
    int digits = 0;
    const char* shortestEnd = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific).ptr;
    for (const char* p = buf; p < shortestEnd && *p != 'e'; ++p) digits += *p >= '0' && *p <= '9';
    const bool subnormal = d != 0 && std::fabs(d) < DBL_MIN;  // it holds fewer digits: try each
    if (digits <= 15 && !subnormal) {
        if (std::isfinite(d)) return GeneralFromShortest(std::string_view(buf, shortestEnd - buf));
        return std::string(static_cast<const char*>(buf), general(15));
    }
    if (digits <= 16) {
        for (int precision = subnormal ? 15 : 16; precision < 17; ++precision) {
            const char* end = general(precision);
            if (readsBack(end)) return std::string(static_cast<const char*>(buf), end);
        }
    }
    return std::string(static_cast<const char*>(buf), general(17));
}

bool ParseDouble(const std::string& text, double& out) {
    std::string t = Trim(text);
    if (t.empty()) return false;
    char* end = nullptr;
    out = std::strtod(t.c_str(), &end);
    return end && *end == 0;
}
}  // namespace

std::string TVirtualValue::AsText() const {
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(bool b) const { return b ? "1" : "0"; }
        std::string operator()(int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return DoubleText(d); }
        std::string operator()(TCurrencyValue c) const { return DecimalText(DecimalDigitsOfScaled(c.Scaled)); }
        std::string operator()(TDateTimeValue d) const { return FormatDateTimeText(d.Days); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const TBytes& b) const { return std::string(b.begin(), b.end()); }
    };
    return std::visit(Visitor{}, Value);
}

bool TVirtualValue::TryAsDouble(double& out) const {
    if (auto p = std::get_if<int64_t>(&Value)) {
        out = static_cast<double>(*p);
        return true;
    }
    if (auto p = std::get_if<double>(&Value)) {
        out = *p;
        return true;
    }
    if (auto p = std::get_if<bool>(&Value)) {
        out = *p ? 1 : 0;
        return true;
    }
    if (auto p = std::get_if<TCurrencyValue>(&Value)) {
        out = static_cast<double>(p->Scaled) / 10000.0;
        return true;
    }
    if (auto p = std::get_if<TDateTimeValue>(&Value)) {
        out = p->Days;
        return true;
    }
    if (auto p = std::get_if<std::string>(&Value)) return ParseDouble(*p, out);
    if (auto p = std::get_if<TBytes>(&Value)) return ParseDouble(std::string(p->begin(), p->end()), out);
    return false;
}

bool TVirtualValue::TryAsInt64(int64_t& out) const {
    if (auto p = std::get_if<int64_t>(&Value)) {
        out = *p;
        return true;
    }
    if (auto p = std::get_if<bool>(&Value)) {
        out = *p ? 1 : 0;
        return true;
    }
    if (auto p = std::get_if<std::string>(&Value)) {
        long long v = 0;
        if (TryParseInt64(*p, v)) {
            out = v;
            return true;
        }
    }
    double d = 0;
    if (!TryAsDouble(d) || !std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return false;
    out = static_cast<int64_t>(std::llround(d));
    return true;
}

bool TVirtualValue::AsBoolean() const {
    if (auto p = std::get_if<bool>(&Value)) return *p;
    if (auto p = std::get_if<std::string>(&Value)) {
        std::string t = UpperAscii(Trim(*p));
        if (t == "T" || t == "Y" || t == "TRUE" || t == "YES" || t == ".T.") return true;
        double d = 0;
        return ParseDouble(t, d) && d != 0;
    }
    double d = 0;
    return TryAsDouble(d) && d != 0;
}

}  // namespace kalverin
