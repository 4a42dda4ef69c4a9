/*
 * Rewrites date and time strings written in known DBF formats into a year-first layout, mostly
 * with "-" between date fields and a blank before the time. FillKindFormats registers the format
 * names, TranslateFormat maps their tokens through TranslateFormatHhN, and ConvertByFormat passes
 * the current Format and Value through RearrangeDBFDate and stores the result back in Value.
 * CleanUp then runs the base class's cleanup steps in a fixed order. The constructor builds the
 * base with TDeferInit and calls Initialize itself once the base part is built.
 */
#include "values/DBFDateFormatParser.h"

#include "base/TextUtil.h"

namespace kalverin {

namespace {

// Code-point substring: `count` characters from position `from` (1-based).
std::string Mid(const std::string& text, size_t from, size_t count = std::string::npos) {
    const std::u32string points = Utf8ToCodePoints(text);
    std::string out;
    if (from < 1 || from > points.size()) return out;
    // The count is cut to the string's end, so Mid("abcdef", 5, 4) gives "ef"; a start of 0 or
    // past the end gives an empty string.
    const size_t last = count == std::string::npos ? points.size() : std::min(points.size(), from - 1 + count);
    for (size_t i = from - 1; i < last; ++i) AppendUtf8(out, points[i]);
    return out;
}

std::string ReplaceChar(std::string text, char from, char to) {
    for (char& c : text) {
        if (c == from) c = to;
    }
    return text;
}

// Splits at the first blank into the date part and the time part.
void SplitDateTime(const std::string& value, std::string& date, std::string& time) {
    // With no blank the whole value is the date and the time is empty.
    const size_t blank = value.find(' ');
    date = value.substr(0, blank);
    time = blank == std::string::npos ? std::string() : value.substr(blank + 1);
}

// "d.m.y" (the first two "." split; the year ends at the next "." if any) to "y-m-d".
std::string DayMonthYearDots(const std::string& date) {
    const size_t first = date.find('.');
    // Values with fewer than two dots come back unchanged.
    if (first == std::string::npos) return date;
    const size_t second = date.find('.', first + 1);
    if (second == std::string::npos) return date;
    const std::string d = date.substr(0, first);
    const std::string m = date.substr(first + 1, second - first - 1);
    const size_t third = date.find('.', second + 1);
    // The year stops at a third dot, so "11.22.3333." gives y "3333" and the result "3333-22-11",
    // dropping the trailing dot.
    const std::string y = date.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
    return y + "-" + m + "-" + d;
}

bool IsOneOf(const std::string& format, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (format == name) return true;
    }
    return false;
}

}  // namespace

std::string TranslateFormatHhN(const std::string& format) {
    // Every "f" is replaced, so "hh24:mi:ss.fff" becomes "hh:mi:ss.nnn".
    return ReplaceAll(ReplaceAll(format, "hh24", "hh"), "f", "n");
}

TDBFDateFormatParser::TDBFDateFormatParser() : TDateFormatParser(TDeferInit{}) { Initialize(); }

std::string TDBFDateFormatParser::TranslateFormat(const std::string& format) const {
    return TranslateFormatHhN(format);
}

void TDBFDateFormatParser::FillKindFormats() {
    // Each name is also matched by RearrangeDBFDate after lowercasing; a name with no branch there
    // leaves values unchanged.
    for (const char* format : {"yyyy.mm.dd",
                               "dd.mm.yyyy",
                               "yyyymmdd",
                               "yyyymm",
                               "yymmdd",
                               "dd/mm/yy",
                               "dd.mm.yy",
                               "dd-mm-yy",
                               "yy.mm.dd",
                               "yy/mm/dd",
                               "dd mon yy",
                               "mon dd, yy",
                               "yyyy-mm-ddThh24:mi:ss.fff",
                               "mm.dd.yyyy hh24.mi.ss",
                               "dd.mm.yyyy hh24:mi:ss",
                               "yyyymmdd hh24:mi:ss",
                               "yyyy_mm_dd_hh24:mi:ss",
                               "yyyy-mm-dd-hh24.mi.ss.ffffff",
                               "yyyy-mm-dd hh24.mi.ss.ff",
                               "yyyy.mm.dd hh24:mi:ss.fff",
                               "yyyymmddhh24miss",
                               "dd.mm.yyyy.",
                               "dd.mm.yyyy. hh24:mi:ss",
                               "yyyy:mm:dd",
                               "yyyy:mm:dd hh24:mi:ss",
                               "yyyy:mm:dd hh24:mi:ssTZR",
                               "dy mon dd hh24:mi:ss TZR yyyy"}) {
        AddKindFormat(format);
    }
}

void TDBFDateFormatParser::ConvertByFormat() { Value = RearrangeDBFDate(Format, Value); }

std::string RearrangeDBFDate(const std::string& formatName, const std::string& v) {
    // Lowercasing the format is why the branches below spell "T" and "TZR" as "t" and "tzr".
    const std::string format = LowerAscii(formatName);
    std::string result = v;
    const size_t length = Utf8Length(v);
    std::string date, time;
    SplitDateTime(v, date, time);

    if (IsOneOf(format, {"yyyy.mm.dd", "dd.mm.yyyy"})) {
        result = ReplaceChar(v, '.', '-');
    } else if (format == "yyyymmdd") {
        // Values of any other length pass through unchanged, as in the other length-checked
        // branches.
        if (length == 8) result = Mid(v, 1, 4) + "-" + Mid(v, 5, 2) + "-" + Mid(v, 7, 2);
    } else if (format == "yyyymm") {
        // Has no length check; "123456" becomes "1234-56-01".
        result = Mid(v, 1, 4) + "-" + Mid(v, 5, 2) + "-01";
    } else if (format == "yymmdd") {
        if (length == 6) result = Mid(v, 1, 2) + "-" + Mid(v, 3, 2) + "-" + Mid(v, 5, 2);
    } else if (IsOneOf(format, {"dd/mm/yy", "dd.mm.yy", "dd-mm-yy"})) {
        // Only positions are used, not the separators: "11/22/33" gives "33-22-11".
        if (length == 8) result = Mid(v, 7, 2) + "-" + Mid(v, 4, 2) + "-" + Mid(v, 1, 2);
    } else if (format == "yy.mm.dd") {
        if (length == 8) result = ReplaceChar(v, '.', '-');
    } else if (format == "yy/mm/dd") {
        if (length == 8) result = ReplaceChar(v, '/', '-');
    } else if (format == "dd mon yy") {
        if (length >= 9) {
            const size_t first = v.find(' ');
            const size_t second = first == std::string::npos ? std::string::npos : v.find(' ', first + 1);
            const std::string month =
                first == std::string::npos
                    ? std::string()
                    : Trim(v.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
            // "11 abc 33" gives "33 abc 11": the last two characters are the year, the text
            // between the first two blanks is the month.
            result = Utf8Right(v, 2) + " " + month + " " + Trim(v.substr(0, first));
        }
    } else if (format == "mon dd, yy") {
        if (length >= 9) {
            const size_t comma = v.find(',');
            const size_t blank = v.find(' ');
            const std::string year = comma == std::string::npos ? std::string() : Trim(v.substr(comma + 1));
            // If the comma comes before the first blank, the day is left empty.
            const std::string day = blank == std::string::npos || comma == std::string::npos || comma < blank
                                        ? std::string()
                                        : Trim(v.substr(blank + 1, comma - blank - 1));
            // "abc 11, 33" gives "33 abc 11".
            result = year + " " + Trim(v.substr(0, blank)) + " " + day;
        }
    } else if (format == "yyyy-mm-ddthh24:mi:ss.fff") {
        // Only an uppercase "T" is replaced; the value itself is not lowercased.
        result = ReplaceChar(v, 'T', ' ');
    } else if (format == "mm.dd.yyyy hh24.mi.ss") {
        // "11.22.3333 44.55.66" gives "11/22/3333 44:55:66".
        result = ReplaceChar(date, '.', '/') + " " + ReplaceChar(time, '.', ':');
    } else if (format == "dd.mm.yyyy hh24:mi:ss") {
        result = DayMonthYearDots(date) + " " + time;
    } else if (format == "yyyymmdd hh24:mi:ss") {
        result = Mid(date, 1, 4) + "-" + Mid(date, 5, 2) + "-" + Mid(date, 7, 2) + " " + time;
    } else if (format == "yyyy_mm_dd_hh24:mi:ss") {
        std::string out = v;
        // The first three underscores become "-", "-" and " " in turn: "1111_22_33_44:55:66" gives
        // "1111-22-33 44:55:66".
        for (const char* to : {"-", "-", " "}) {
            const size_t at = out.find('_');
            if (at != std::string::npos) out.replace(at, 1, to);
        }
        result = out;
    } else if (format == "yyyy-mm-dd-hh24.mi.ss.ffffff") {
        // Drops the eleventh character, the "-" between date and hour; the time keeps its dots.
        if (length >= 19) result = Mid(v, 1, 10) + " " + Mid(v, 12);
    } else if (format == "yyyy-mm-dd hh24.mi.ss.ff") {
        // Keeps the first 19 characters, dropping the fraction.
        if (length >= 22) result = Mid(v, 1, 19);
    } else if (format == "yyyy.mm.dd hh24:mi:ss.fff") {
        // Within the first 19 characters only the date has dots, so only the date is changed.
        if (length >= 22) result = ReplaceChar(Mid(v, 1, 19), '.', '-');
    } else if (format == "yyyymmddhh24miss") {
        // Only the full 14 digits split unambiguously into their fields.
        if (length == 14) {
            // "12345678901234" gives "1234-56-78 90:12:34".
            result = Mid(v, 1, 4) + "-" + Mid(v, 5, 2) + "-" + Mid(v, 7, 2) + " " + Mid(v, 9, 2) + ":" + Mid(v, 11, 2) +
                     ":" + Mid(v, 13, 2);
        }
    } else if (format == "dd.mm.yyyy.") {
        result = DayMonthYearDots(v);
    } else if (format == "dd.mm.yyyy. hh24:mi:ss") {
        result = DayMonthYearDots(date) + " " + time;
    } else if (format == "yyyy:mm:dd") {
        result = ReplaceChar(v, ':', '-');
    } else if (IsOneOf(format, {"yyyy:mm:dd hh24:mi:ss", "yyyy:mm:dd hh24:mi:sstzr"})) {
        result = ReplaceChar(date, ':', '-') + " " + time;
    } else if (format == "dy mon dd hh24:mi:ss tzr yyyy") {
        if (length >= 11) {
            // The last four characters are the year and the five before them (a blank plus year)
            // are cut off.
            const std::string year = Utf8Right(v, 4);
            std::string w = Utf8Left(v, length - 5);
            // Cuts six more characters, a blank and a five-character zone: "Aaa Bbb 11 44:55:66
            // ABCDE 3333" leaves w as "Aaa Bbb 11 44:55:66".
            w = Utf8Left(w, Utf8Length(w) - 6);
            const std::string t = Utf8Right(w, 8);
            // The time is located by its first occurrence in w.
            const size_t at = t.empty() ? std::string::npos : w.find(t);
            if (at != std::string::npos) w.replace(at, t.size(), " ");
            // The trace gives "Aaa Bbb 11  3333 44:55:66", with two blanks before the year.
            result = w + year + " " + t;
        }
    }
    return result;
}

void TDBFDateFormatParser::CleanUp() {
    StepMonthNames();
    StepAmPm();
    StepIsoDate();
    StepTimeZone();
    StepTrailingZ();
    StepFraction();
    StepT();
    StepWeekday();
}

}  // namespace kalverin
