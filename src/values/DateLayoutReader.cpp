/*
 * Converts a date or time text into a year-first text by reading the capture groups of the
 * expression that belongs to a detector format. ReadDateByLayout looks up the expression by format
 * name and matches it against the trimmed, upper-cased value. It pairs each group with the part
 * that PartsOf gets by scanning the format name against kTokens, and the two lists must be the
 * same length. Each group becomes a number, a month or a half of the day. The hour is then shifted
 * for AM/PM, and the pieces are joined with zero padding. An ISODate("...") wrapper is removed
 * first, and its content is detected and read again.
 */
#include "values/DateLayoutReader.h"

#include <cstdio>
#include <vector>

#include "base/TextUtil.h"
#include "values/DateFormatDetector.h"
#include "values/DateLocaleTranslator.h"
#include "values/Regex.h"

namespace kalverin {

namespace {

// The parts a format name is made of that the format's expression captures,
// in the order of its groups. A zone captures two groups (hours, minutes).
enum class TPart { Year4, Year2, Month, MonthName, Day, Hour24, Hour12, Minute, Second, Fraction, AmPm, Zone, Gmt };

// One format-name token. Text is matched literally at the current position, Part says what it
// stands for, and Captured says whether the expression has a group for it, so "dy" is consumed but
// adds no part.
struct TToken {
    const char* Text;
    TPart Part;
    bool Captured;
};

// Longest names first where one begins another ("yyyy" before "yy", "hh24"
// before "hh", "TZR" before the literal "T").
constexpr TToken kTokens[] = {
    {"yyyy", TPart::Year4, true}, {"yy", TPart::Year2, true},    {"mon", TPart::MonthName, true},
    {"mm", TPart::Month, true},   {"mi", TPart::Minute, true},   {"dd", TPart::Day, true},
    {"dy", TPart::Day, false},    {"hh24", TPart::Hour24, true}, {"hh", TPart::Hour12, true},
    {"ss", TPart::Second, true},  {"TZR", TPart::Zone, true},    {"GMT", TPart::Gmt, true},
    {"AM", TPart::AmPm, true},
};

// The captured parts of `format`, in group order.
std::vector<TPart> PartsOf(const std::string& format) {
    std::vector<TPart> parts;
    size_t at = 0;
    while (at < format.size()) {
        // A run of 'f' of any length is a single fraction group, so "fff" and "ffffff" each add
        // one Fraction part.
        if (format[at] == 'f') {
            while (at < format.size() && format[at] == 'f') ++at;
            parts.push_back(TPart::Fraction);
            continue;
        }
        bool matched = false;
        // The first entry of kTokens that matches wins. Characters that match no token, such as
        // separators or a literal "T", are skipped one at a time below.
        for (const TToken& token : kTokens) {
            const std::string text = token.Text;
            if (format.compare(at, text.size(), text) != 0) continue;
            if (token.Captured) parts.push_back(token.Part);
            // A zone has two groups, so Zone is pushed a second time. For example, "yyyy:mm:dd
            // hh24:mi:ssTZR" gives Year4, Month, Day, Hour24, Minute, Second, Zone, Zone.
            if (token.Part == TPart::Zone) parts.push_back(TPart::Zone);
            at += text.size();
            matched = true;
            break;
        }
        if (!matched) ++at;
    }
    return parts;
}

// Accepts only 1 to 9 ASCII digits, so the value always fits in an int. An empty group or any sign
// fails, and `number` may already be partly written when a non-digit is found.
bool ToNumber(const std::string& digits, int& number) {
    if (digits.empty() || digits.size() > 9) return false;
    number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    return true;
}

// The month (1 to 12) an upper-cased month name stands for, or 0.
int MonthOfName(const std::string& upperName, const TDateLocaleTranslator& locale) {
    // Locale abbreviations must match exactly. An empty locale name is skipped.
    for (int i = 0; i < 12; ++i) {
        const std::string local = UpperAscii(locale.LocalMonths[i]);
        if (!local.empty() && upperName == local) return i + 1;
    }
    // English names match on their first three letters, so "SEP" and "SEPTEMBER" both give 9. A
    // name shorter than three letters gives 0.
    for (int i = 0; i < 12; ++i)
        if (upperName.size() >= 3 && upperName.compare(0, 3, UpperAscii(TDateLocaleTranslator::EnglishMonths[i])) == 0)
            return i + 1;
    return 0;
}

// 1 for a morning designator, 2 for an afternoon one, 0 for none, -1 unknown.
int HalfOfDay(const std::string& upper, const TDateLocaleTranslator& locale) {
    // An empty group means no designator was captured, which leaves the hour as written.
    if (upper.empty()) return 0;
    if (upper == "AM" || upper == "A" || upper == UpperAscii(locale.LocalAmPm[0])) return 1;
    if (upper == "PM" || upper == "P" || upper == UpperAscii(locale.LocalAmPm[1])) return 2;
    return -1;
}

// The text inside ISODate("...") of `value`, or empty.
std::string IsoDateInner(const std::string& value) {
    // The positions are found in the upper-cased copy but used to cut the original, so the inner
    // text keeps its letter case. Without a closing "), the result is empty.
    const std::string upper = UpperAscii(value);
    const std::string open = "ISODATE(\"";
    const size_t start = upper.find(open);
    if (start == std::string::npos) return {};
    const size_t from = start + open.size();
    const size_t close = upper.find("\")", from);
    return close == std::string::npos ? std::string() : value.substr(from, close - from);
}

std::string Padded(int number, int width) {
    char text[16];
    // "%0*d" takes the width from the argument. Padded(7, 2) is "07", and a number wider than the
    // width is never cut.
    std::snprintf(text, sizeof text, "%0*d", width, number);
    return text;
}

}  // namespace

int FullYearOfTwoDigits(int twoDigits) { return twoDigits < 50 ? 2000 + twoDigits : 1900 + twoDigits; }

bool ReadDateByLayout(const std::string& format, const std::string& value, const TDateLocaleTranslator& locale,
                      std::string& yearFirst) {
    // ISODate has no groups of its own. The wrapped text is detected afresh and read with its own
    // format, and an inner format that is ISODate again is refused, which ends the recursion.
    if (format == "ISODate") {
        const std::string inner = Trim(IsoDateInner(value));
        if (inner.empty()) return false;
        const std::string innerFormat = TDateFormatDetector().Detect(inner);
        return innerFormat != "ISODate" && ReadDateByLayout(innerFormat, inner, locale, yearFirst);
    }
    const TRegex* expression = TDateFormatDetector::ExpressionOf(format);
    if (!expression) return false;
    std::vector<std::string> groups;
    if (!expression->Groups(UpperAscii(Trim(value)), groups)) return false;
    const std::vector<TPart> parts = PartsOf(format);
    // If the counts differ, reading groups by position would mix up the parts, so the layout is
    // refused.
    if (parts.size() != groups.size()) return false;
    // Parts written without separators between them split unambiguously
    // only with two digits each.
    const bool joined = format.find("hh24miss") != std::string::npos;

    // Year, month, day and hour start at -1 to mean "not seen", and this decides below whether a
    // date, a time or both are written. Minute and second default to 0, so "dd/mm/yyyy hh24.mi"
    // gets seconds 00.
    int year = -1, month = -1, day = -1, hour = -1, minute = 0, second = 0, half = 0;
    std::string fraction;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& g = groups[i];
        switch (parts[i]) {
            case TPart::Year4:
                if (!ToNumber(g, year)) return false;
                break;
            case TPart::Year2:
                if (!ToNumber(g, year)) return false;
                year = FullYearOfTwoDigits(year);
                break;
            case TPart::Month:
                if (!ToNumber(g, month)) return false;
                break;
            case TPart::MonthName:
                month = MonthOfName(g, locale);
                if (month == 0) return false;
                break;
            case TPart::Day:
                if (!ToNumber(g, day)) return false;
                break;
            case TPart::Hour24:
            case TPart::Hour12:
                // In a joined layout such as "yyyymmddhh24miss", a group that is not exactly two
                // digits is refused.
                if (!ToNumber(g, hour) || (joined && g.size() != 2)) return false;
                break;
            case TPart::Minute:
                if (!ToNumber(g, minute) || (joined && g.size() != 2)) return false;
                break;
            case TPart::Second:
                if (!ToNumber(g, second) || (joined && g.size() != 2)) return false;
                break;
            // The fraction is kept as text, so its length and leading zeros survive: ".050" stays
            // ".050".
            case TPart::Fraction: fraction = g; break;
            case TPart::AmPm:
                half = HalfOfDay(g, locale);
                if (half < 0) return false;
                break;
            case TPart::Zone:
            case TPart::Gmt: break;
        }
    }
    // On the 12-hour clock, 12 AM becomes 0 and 1 to 11 PM gain 12: 3 PM gives 15, and 12 PM stays
    // 12. An hour above 12 is kept as written.
    if (hour >= 0 && half == 1 && hour == 12) hour = 0;
    if (hour >= 0 && half == 2 && hour < 12) hour += 12;

    std::string text;
    if (year >= 0) {
        // A year without a month is refused. A missing day becomes 1: year 2024 and month 3 give
        // "2024-03-01".
        if (month < 0) return false;
        text = Padded(year, 4) + "-" + Padded(month, 2) + "-" + Padded(day < 0 ? 1 : day, 2);
    }
    if (hour >= 0) {
        if (!text.empty()) text += ' ';
        text += Padded(hour, 2) + ":" + Padded(minute, 2) + ":" + Padded(second, 2);
        if (!fraction.empty()) text += "." + fraction;
    }
    // If neither a year nor an hour was read, there is nothing to write, and `yearFirst` stays
    // unchanged.
    if (text.empty()) return false;
    yearFirst = text;
    return true;
}

}  // namespace kalverin
