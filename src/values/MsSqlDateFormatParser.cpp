/*
 * Lists the SQL Server layouts and rewrites a value of a known layout into a year-first text.
 * ConvertByFormat leaves layouts with month or weekday names to the CleanUp steps. It sends the
 * compact and colon-separated layouts to RearrangeDBFDate, and reads the rest with
 * RearrangeNumericDate. RearrangeNumericDate takes the order of day, month and year from the date
 * part of the format. CleanUp runs its steps in a fixed order: month names, names to numbers,
 * AM/PM, ISODate, time zone and weekday.
 */
#include "values/MsSqlDateFormatParser.h"

#include <cctype>
#include <string>
#include <vector>

#include "base/TextUtil.h"
#include "values/DBFDateFormatParser.h"

namespace kalverin {

namespace {

// Day, month and year as numbers separated by one kind of separator, in the
// order the format gives them ("dd/mm/yy", "mm-dd-yy", "yy.mm.dd", ...),
// followed by an optional time: rewritten as yyyy-mm-dd and hh:mi:ss.
bool RearrangeNumericDate(const std::string& format, const std::string& value, std::string& result) {
    // Only the text before the first blank is the date part. With no blank, find returns npos and
    // substr keeps the whole format.
    const std::string datePart = format.substr(0, format.find(' '));
    std::vector<std::string> order;
    std::string token;
    // Runs of letters become tokens, so "dd.mm.yyyy." gives dd, mm and yyyy. Tokens past the third
    // are dropped by the resize below.
    for (char c : datePart) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            token += c;
        } else if (!token.empty()) {
            order.push_back(token);
            token.clear();
        }
    }
    if (!token.empty()) order.push_back(token);
    if (order.size() < 3) return false;
    order.resize(3);

    std::vector<std::string> numbers;
    size_t i = 0;
    // Reads three digit runs, each of the first two followed by exactly one separator that is
    // neither a digit nor a blank. "12/03/2024 10.20" gives 12, 03 and 2024, with i left at the
    // blank.
    while (numbers.size() < 3 && i < value.size()) {
        if (!std::isdigit(static_cast<unsigned char>(value[i]))) return false;
        size_t j = i;
        while (j < value.size() && std::isdigit(static_cast<unsigned char>(value[j]))) ++j;
        numbers.push_back(value.substr(i, j - i));
        i = j;
        if (numbers.size() < 3) {
            if (i >= value.size() || std::isdigit(static_cast<unsigned char>(value[i])) || value[i] == ' ')
                return false;
            ++i;
        }
    }
    if (numbers.size() != 3) return false;
    std::string year, month, day;
    // Any token other than dd, mm, yy or yyyy makes the rearrangement fail, and ConvertByFormat
    // then leaves the value unchanged.
    for (size_t k = 0; k < 3; ++k) {
        if (order[k] == "dd") day = numbers[k];
        else if (order[k] == "mm") month = numbers[k];
        else if (order[k] == "yy" || order[k] == "yyyy") year = numbers[k];
        else return false;
    }
    // A repeated token, such as dd twice, leaves another part empty and fails here.
    if (year.empty() || month.empty() || day.empty()) return false;
    // Two-digit years follow SQL Server's default cut-off (2049).
    if (year.size() == 2) year = (std::stoi(year) <= 49 ? "20" : "19") + year;
    // The text after the date loses one leading separator, is trimmed, and has '.' and '_' turned
    // into ':', so " 10.20.30" becomes "10:20:30".
    std::string rest = value.substr(i);
    if (!rest.empty() && !std::isdigit(static_cast<unsigned char>(rest.front()))) rest.erase(0, 1);
    rest = Trim(rest);
    for (char& c : rest) {
        if (c == '.' || c == '_') c = ':';
    }
    // Day and month keep their digits as written, so "1/2/24" under dd/mm/yy gives "2024-2-1".
    result = year + "-" + month + "-" + day + (rest.empty() ? "" : " " + rest);
    return true;
}

}  // namespace

// Initialize runs after the base is built, so the virtual calls it makes reach this class's
// overrides.
TMsSqlDateFormatParser::TMsSqlDateFormatParser() : TDateFormatParser(TDeferInit{}) { Initialize(); }

std::string TMsSqlDateFormatParser::TranslateFormat(const std::string& format) const {
    return TranslateFormatHhN(format);
}

void TMsSqlDateFormatParser::FillKindFormats() {
    for (const char* format : {"dd/mm/yyyy",
                               "dd.mm.yyyy",
                               "dd-mm-yyyy",
                               "dd.mm.yyyy.",
                               "yy.mm.dd",
                               "yy/mm/dd",
                               "dd/mm/yy",
                               "dd.mm.yy",
                               "dd-mm-yy",
                               "mm/dd/yy",
                               "mm-dd-yy",
                               "mm.dd.yyyy hh24.mi.ss",
                               "dd.mm.yyyy hh24:mi:ss",
                               "yyyy_mm_dd_hh24:mi:ss",
                               "yyyy_mm_dd hh24:mi:ss",
                               "yyyy_mm_dd hh24_mi_ss",
                               "dd.mm.yyyy. hh24:mi:ss",
                               "dd/mm/yyyy hh24.mi",
                               "yyyymmddhh24miss",
                               "yyyymm",
                               "yyyy-mm",
                               "yyyy:mm:dd",
                               "yyyy:mm:dd hh24:mi:ss",
                               "yyyy:mm:dd hh24:mi:ssTZR",
                               "yyyy-mm-dd-hh24.mi.ss.ffffff",
                               "yyyy/mm/dd AM hh:mi:ss",
                               "dd/mm/yyyy hh:mi:ss AM",
                               "mm/dd/yy hh:mi AM",
                               "mm/dd/yy hh:mi:ss AM",
                               "mm/dd/yy hh24:mi:ss",
                               "dd mon yy",
                               "dd-mon-yy",
                               "dd mon yyyy",
                               "dd mon yyyy hh24:mi:ss:fff",
                               "dy, dd mon yyyy",
                               "dy, dd mon yyyy hh24:mi:ss TZR",
                               "dy mon dd yyyy hh24:mi:ss GMTTZR",
                               "dy mon dd hh24:mi:ss TZR yyyy",
                               "dd/mon/yyyy:hh24:mi:ss TZR"}) {
        AddKindFormat(format);
    }
}

void TMsSqlDateFormatParser::ConvertByFormat() {
    // The format is compared in lower case, so upper-case names reach the same branches.
    const std::string format = LowerAscii(Format);
    if (format.find("mon") != std::string::npos || format.find("dy") != std::string::npos) {
        return;  // month and weekday names are handled by the clean-up steps
    }
    std::string result;
    if (format == "yyyy-mm") {
        // A year-month value gets the first day: "2024-03" becomes "2024-03-01".
        Value += "-01";
    } else if (format == "yyyymm" || format == "yyyymmddhh24miss" || format == "yyyy-mm-dd-hh24.mi.ss.ffffff" ||
               format.rfind("yyyy:mm:dd", 0) == 0) {
        Value = RearrangeDBFDate(format, Value);
    } else if (RearrangeNumericDate(format, Value, result)) {
        Value = result;
    }
}

void TMsSqlDateFormatParser::CleanUp() {
    StepMonthNames();
    StepMonthNamesToNumbers();
    StepAmPm();
    StepIsoDate();
    StepTimeZone();
    StepWeekday();
}

}  // namespace kalverin
