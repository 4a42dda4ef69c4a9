/*
 * Works out how a numeric text is written and rewrites it as a plain number text. Classify tests
 * the notations in a fixed order, and the first that fits wins: trailing minus or decimal comma,
 * boolean word, hexadecimal, dollar sign, then the NumberInt and NumberLong prefixes. Convert
 * applies the matching rewrite, adjusts the decimal separator in mode "DB", strips one pair of
 * single quotes and then one pair of double quotes, and trims. The decimal separator, set at
 * construction, is the parser's only state.
 */
#include "values/NumberFormatParser.h"

#include <cmath>
#include <cstdio>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "values/DateLocaleTranslator.h"

namespace kalverin {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Not empty, and only digits, signs, points and exponent marks.
bool IsPlainNumberText(const std::string& text) {
    for (char c : text)
        if (!IsDigit(c) && c != '-' && c != '+' && c != '.' && c != 'e' && c != 'E') return false;
    return !text.empty();
}

std::string RemoveChar(const std::string& text, char c) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        if (ch != c) out += ch;
    }
    return out;
}

std::string ReplaceChar(std::string text, char from, char to) {
    for (char& c : text) {
        if (c == from) c = to;
    }
    return text;
}

// Removes one pair of enclosing quote characters; doubled quotes inside
// become single. A text not enclosed in `quote` is returned unchanged.
std::string Dequote(const std::string& text, char quote) {
    // For example, 'it''s' gives it's. A text shorter than two characters, or one without the
    // quote at both ends, comes back as it is.
    if (text.size() < 2 || text.front() != quote || text.back() != quote) return text;
    const std::string inner = text.substr(1, text.size() - 2);
    std::string out;
    for (size_t i = 0; i < inner.size(); ++i) {
        out += inner[i];
        // After a quote is copied, its doubled partner is skipped.
        if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote) ++i;
    }
    return out;
}

// The general floating-point text of a whole number: exact below 10^15, else
// 15 significant digits with an exponent ("1.84467440737096E19").
std::string GeneralNumberText(unsigned long long value) {
    // Numbers up to 10^15 - 1 print exactly. From 10^15 up, "%.14e" gives one digit before the
    // point and 14 after, which is 15 significant digits.
    if (value < 1000000000000000ULL) return std::to_string(value);
    char text[64];
    std::snprintf(text, sizeof text, "%.14e", static_cast<double>(value));
    std::string s = text;
    const size_t e = s.find('e');
    std::string mantissa = s.substr(0, e);
    int exponent = std::stoi(s.substr(e + 1));
    while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
    if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
    return mantissa + "E" + std::to_string(exponent);
}

std::string HexToNumberText(const std::string& text) {
    size_t start = 0;
    while (start + 1 < text.size() && text[start] == '0') ++start;
    const std::string digits = text.substr(start);
    if (digits.size() > 16) throw EKalverinError("'" + text + "' is not a valid 64-bit hexadecimal integer");
    unsigned long long value = 0;
    for (char c : digits) {
        // Characters other than 0 to 9 are read as upper-case A to F, the letters Classify accepts
        // for nfHex.
        const int digit = IsDigit(c) ? c - '0' : c - 'A' + 10;
        value = value * 16 + static_cast<unsigned long long>(digit);
    }
    return GeneralNumberText(value);
}

// The part of `text` after `prefix` + "(", with one trailing ")" removed.
std::string Unwrap(const std::string& text, const std::string& prefix) {
    std::string rest;
    // With "NumberInt(42)", the rest is "42)" and the closing parenthesis is cut, giving "42".
    // Without "(", the text after the bare prefix is used, and without the prefix, the whole text.
    const size_t open = text.find(prefix + "(");
    if (open != std::string::npos) {
        rest = text.substr(open + prefix.size() + 1);
    } else {
        const size_t at = text.find(prefix);
        rest = at == std::string::npos ? text : text.substr(at + prefix.size());
    }
    const std::string trimmed = TrimRight(rest);
    // If the trimmed rest has no closing ")", the untrimmed rest is returned, and Convert trims it
    // at the end.
    return !trimmed.empty() && trimmed.back() == ')' ? trimmed.substr(0, trimmed.size() - 1) : rest;
}

}  // namespace

std::string NumberFormatName(TNumberFormat format) {
    switch (format) {
        case TNumberFormat::nfUndefined: return "nfUndefined";
        case TNumberFormat::nfNethedland: return "nfNethedland";
        case TNumberFormat::nfBoolean: return "nfBoolean";
        case TNumberFormat::nfHex: return "nfHex";
        case TNumberFormat::nfDollar: return "nfDollar";
        case TNumberFormat::nfNumberInt: return "nfNumberInt";
        case TNumberFormat::nfNumberLong: return "nfNumberLong";
        case TNumberFormat::nfNormal: return "nfNormal";
    }
    // A value outside the listed enumerators is named by its number.
    return std::to_string(static_cast<int>(format));
}

TNumberFormatParser::TNumberFormatParser() : decimalSeparator_(LocaleDecimalSeparator()) {}

TNumberFormat TNumberFormatParser::Classify(const std::string& text) const {
    // A trailing minus, as in "12,50-", marks decimal-comma notation whatever else the text holds.
    if (!text.empty() && text.back() == '-') return TNumberFormat::nfNethedland;
    const size_t comma = text.find(',');
    if (comma != std::string::npos && comma + 1 < text.size()) {
        const std::string after = text.substr(comma + 1);
        // Exactly three characters after the first comma, as Utf8Length counts them, is ambiguous,
        // because "1,234" may group thousands. It counts as a decimal comma only when the part
        // before is "0" or the locale uses ','. Other lengths with no further comma or point, such
        // as "3,5", always count as a decimal comma.
        if (Utf8Length(after) == 3) {
            if (text.substr(0, comma) == "0" || decimalSeparator_ == ',') return TNumberFormat::nfNethedland;
        } else if (after.find(',') == std::string::npos && after.find('.') == std::string::npos) {
            // (With a "." after the comma, as in 1,234.50, the comma groups thousands.)
            return TNumberFormat::nfNethedland;
        }
    }
    const std::string trimmed = Trim(text);
    // "true" and "false" are compared with SameText on the trimmed text, while the other two words
    // must equal the untrimmed text exactly.
    if (SameText(trimmed, "true") || SameText(trimmed, "false") || text == "是" || text == "否") {
        return TNumberFormat::nfBoolean;
    }
    if (!text.empty()) {
        bool allHex = true, anyLetter = false;
        // nfHex needs every character to be a digit or an upper-case A to F, with at least one
        // letter. So "1234" stays nfNormal, and lower-case "ff" is not hex.
        for (char c : text) {
            if (c >= 'A' && c <= 'F') anyLetter = true;
            else if (!IsDigit(c)) allHex = false;
        }
        if (allHex && anyLetter) return TNumberFormat::nfHex;
    }
    // rfind(x, 0) == 0 tests whether the trimmed text starts with x.
    if (trimmed.rfind('$', 0) == 0) return TNumberFormat::nfDollar;
    if (trimmed.rfind("NumberInt", 0) == 0) return TNumberFormat::nfNumberInt;
    if (trimmed.rfind("NumberLong", 0) == 0) return TNumberFormat::nfNumberLong;
    return TNumberFormat::nfNormal;
}

std::string TNumberFormatParser::Convert(const std::string& text, TNumberFormat format, const std::string& mode) const {
    const bool db = mode == NumberModeDB;
    // Digits with a sign, point or exponent are already the plain number:
    // none of the steps below changes them.
    if (!db && (format == TNumberFormat::nfNormal || format == TNumberFormat::nfUndefined) && IsPlainNumberText(text))
        return text;
    std::string result = text;
    switch (format) {
        case TNumberFormat::nfNethedland:
            // In DB mode with a ',' locale, the text is already in database form and is kept.
            // Otherwise the trailing minus moves to the front, points are dropped and the comma
            // becomes a point: "1.234,5-" gives "-1234.5".
            if (!(db && decimalSeparator_ == ',')) {
                if (!result.empty() && result.back() == '-') result = "-" + result.substr(0, result.find('-'));
                result = ReplaceChar(RemoveChar(result, '.'), ',', '.');
            }
            break;
        case TNumberFormat::nfBoolean: {
            const std::string trimmed = Trim(text);
            // Any word other than the two true words gives "0".
            result = SameText(trimmed, "true") || trimmed == "是" ? "1" : "0";
            break;
        }
        case TNumberFormat::nfHex: result = HexToNumberText(text); break;
        // Everything after the first '$' is kept, so "$12.5" gives "12.5".
        case TNumberFormat::nfDollar: result = text.substr(text.find('$') + 1); break;
        case TNumberFormat::nfNumberInt: result = Unwrap(text, "NumberInt"); break;
        case TNumberFormat::nfNumberLong: result = Unwrap(text, "NumberLong"); break;
        case TNumberFormat::nfNormal:
        case TNumberFormat::nfUndefined:
            // In DB mode with a ',' locale, the point becomes a comma. Otherwise commas count as
            // thousand separators and are removed, so "1,234.5" gives "1234.5".
            result = db && decimalSeparator_ == ',' ? ReplaceChar(result, '.', ',') : RemoveChar(result, ',');
            break;
    }
    // A DB locale separator other than ',', ' ' or '.' replaces the point here. The ',' case was
    // handled in each branch, and '.' needs no change.
    if (db && decimalSeparator_ != ',' && decimalSeparator_ != ' ' && decimalSeparator_ != '.') {
        result = ReplaceChar(result, '.', decimalSeparator_);
    }
    // Quotes come off before the final trim, so a quoted text with blanks around it keeps its
    // quotes.
    result = Dequote(result, '\'');
    result = Dequote(result, '"');
    return Trim(result);
}

bool IsDecimalNumberText(const std::string& text) {
    const std::string_view t = TrimView(text);
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    // The digit count covers both sides of the point, so ".5" and "5." pass but "." and "+" fail.
    size_t digits = 0;
    while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    // An exponent mark needs at least one digit after its optional sign: "1e5" passes, but "1e"
    // and "1e+" fail.
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t exponentDigits = 0;
        while (i < t.size() && IsDigit(t[i])) ++i, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    // Anything left after the number, as in "12abc", makes the text fail.
    return i == t.size();
}

}  // namespace kalverin
