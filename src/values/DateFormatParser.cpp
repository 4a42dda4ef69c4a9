/*
 * Holds the kind-independent half of date conversion. Initialize builds the display-name tables
 * from the detector's entries through the kind's TranslateFormat, and detection runs the shared
 * detector either per value or over sample rows. ConvertValue resolves the chosen format, then
 * hands Value to the kind's layout reader, ConvertByFormat or the spreadsheet converter, and
 * finally to the kind's CleanUp, whose Step methods rewrite the shared Value in place. The month
 * and AM/PM caches outlive ConvertValue calls and are emptied only by DetectOne.
 */
#include "values/DateFormatParser.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "values/DateLayoutReader.h"
#include "values/Regex.h"

namespace kalverin {

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An empty search text would match at position 0 and insert `to` there; locale month or AM/PM
// names that are empty reach this guard.
bool ReplaceFirst(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return false;
    const size_t at = text.find(from);
    if (at == std::string::npos) return false;
    text.replace(at, from.size(), to);
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const TRegex& TimeZoneExpression() {
    static const TRegex expression(R"re([+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?$)re");
    return expression;
}

const TRegex& FractionExpression() {
    static const TRegex expression(R"re(([\:|\.]\d{1,9})\s?[A|a|P|p]?[M|m]?$)re");
    return expression;
}

// Reads a spreadsheet serial number: digits with "." or the locale's decimal
// separator, surrounding blanks allowed.
bool ParseSerial(const std::string& text, char decimalSeparator, double& value) {
    std::string t = Trim(text);
    if (t.empty() || t.size() > 64) return false;
    // With ',' as the separator, "45000,5" becomes "45000.5"; a text holding both the separator
    // and '.' is refused.
    if (decimalSeparator != '.') {
        const size_t at = t.find(decimalSeparator);
        if (at != std::string::npos) {
            if (t.find('.') != std::string::npos) return false;
            t[at] = '.';
        }
    }
    // Signs may still be misplaced, as in "1-2"; from_chars then stops early and the end check
    // below refuses the text.
    for (char c : t) {
        if (!IsDigit(c) && c != '.' && c != '-' && c != '+') return false;
    }
    // from_chars does not accept a leading '+'.
    if (t.front() == '+') t.erase(0, 1);
    // from_chars reads "." whatever the locale is.
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    return error == std::errc() && end == t.data() + t.size() && std::isfinite(value);
}

std::string TwoDigits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

}  // namespace

void SerialDayToDate(long long day, int& year, int& month, int& dayOfMonth) {
    // Days since 1970-01-01, then the civil-from-days algorithm.
    long long z = day - 25569 + 719468;
    // Floor division, so a negative z also falls into whole 146097-day eras. Trace for serial
    // 25569: z 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, giving day 306 - 306 + 1 = 1,
    // month 10 - 9 = 1 and year 369 + 1600 + 1.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    dayOfMonth = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Virtual calls in a constructor reach only this class, so Initialize here uses the base
// TranslateFormat and FillKindFormats; the TDeferInit constructor leaves that call to the derived
// kind.
TDateFormatParser::TDateFormatParser() : TDateFormatParser(TDeferInit{}) { Initialize(); }

TDateFormatParser::TDateFormatParser(TDeferInit)
    : decimalSeparator_(LocaleDecimalSeparator()), timeSeparator_(LocaleTimeSeparator()) {}

void TDateFormatParser::Initialize() {
    // Every table is cleared before it is refilled, so Initialize can run again without adding
    // duplicates.
    displayToFormat_.Clear();
    displayLookup_.clear();
    for (const auto& entry : TDateFormatDetector::Entries()) {
        const std::string display = TranslateFormat(entry.Format);
        displayToFormat_.Add(display, entry.Format);
        // emplace keeps the first format when two formats translate to the same lower-cased
        // display name.
        displayLookup_.emplace(LowerAscii(display), entry.Format);
    }
    kindFormats_.clear();
    FillKindFormats();
    formatList_.clear();
    formatList_.push_back(AutoDetectFormat);
    for (const auto& entry : displayToFormat_.Entries()) formatList_.push_back(entry.first);
}

void TDateFormatParser::AddKindFormat(const std::string& format) { kindFormats_.insert(LowerAscii(format)); }

bool TDateFormatParser::IsKindFormat(const std::string& format) const {
    return kindFormats_.count(LowerAscii(format)) > 0;
}

std::string TDateFormatParser::GetDefaultFormat() const { return TranslateFormat("yyyy-mm-dd hh24:mi:ss"); }

std::string TDateFormatParser::DetectOne(const std::string& value) {
    // Clearing the caches makes the next conversions decide again whether localized names apply.
    monthFormats_.clear();
    amPmFormats_.clear();
    return detector_.Detect(value);
}

std::string TDateFormatParser::DetectFormat(const std::string& value) {
    const std::string format = TranslateFormat(DetectOne(value));
    return SameText(format, CannotDetect) ? GetDefaultFormat() : format;
}

std::string TDateFormatParser::DetectColumn(const TSampleRows& samples, size_t column, bool perColumn) {
    std::string result = perColumn ? "CANNOT DETECT" : GetDefaultFormat();
    // With no rows, or a column beyond the first row's width, the starting result is returned.
    if (samples.empty() || column >= samples.front().size()) return result;
    // A month-first layout that the same text could also read day-first; kept
    // in case no later text can be detected at all.
    std::string monthFirst;
    for (const auto& row : samples) {
        if (column >= row.size()) continue;
        const std::string& text = row[column];
        if (text.empty()) continue;
        if (!perColumn && UpperAscii(text) == "N/A") continue;
        result = DetectOne(text);
        // Per column, a month-first part anywhere in the format counts; otherwise only a format
        // that starts month-first counts.
        const bool ambiguous = perColumn ? (Contains(result, "mm/dd") || Contains(result, "mm-dd"))
                                         : (result.rfind("mm/dd", 0) == 0 || result.rfind("mm-dd", 0) == 0);
        if (ambiguous) {
            if (monthFirst.empty()) monthFirst = result;
            continue;
        }
        if (UpperAscii(result) == "CANNOT DETECT") continue;
        break;
    }
    // The month-first format stands only when the last text read left nothing detected; a later
    // unambiguous format has already ended the loop.
    if (SameText(result, CannotDetect) && !monthFirst.empty()) result = monthFirst;
    if (perColumn) return result;
    if (SameText(result, CannotDetect)) result = GetDefaultFormat();
    // The default is already in the kind's spelling and is not translated a second time.
    if (result != GetDefaultFormat()) result = TranslateFormat(result);
    return result;
}

std::string TDateFormatParser::DetectFromSamples(const TSampleRows& samples, size_t column) {
    return DetectColumn(samples, column, false);
}

std::string TDateFormatParser::DetectPerColumn(const TSampleRows& samples, size_t column) {
    return DetectColumn(samples, column, true);
}

std::string TDateFormatParser::ConvertValue(const std::string& value, const std::string& chosenFormat) {
    Value = value;
    // An empty value returns at once, leaving ChosenFormat and Format as the previous call set
    // them.
    if (Value.empty()) return Value;
    ChosenFormat = chosenFormat;
    // Per-record detection calls the detector directly rather than DetectOne, so the month and
    // AM/PM caches keep their formats across records.
    if (LowerAscii(chosenFormat) == DetectPerRecordFormat) {
        Format = detector_.Detect(value);
    } else {
        const auto found = displayLookup_.find(LowerAscii(chosenFormat));
        // A name not found in the display table is taken as a detector format name as it stands.
        Format = found != displayLookup_.end() ? found->second : chosenFormat;
    }
    if (std::string yearFirst; ReadsByLayout() && ReadDateByLayout(Format, Value, translator_, yearFirst)) {
        Value = yearFirst;
        return Value;
    }
    // Neither branch runs for other formats, but CleanUp below runs in every case.
    if (IsKindFormat(Format)) {
        ConvertByFormat();
    } else if (Format == ExcelDateTime || Format == ExcelDate || Format == ExcelTime) {
        ConvertSpreadsheetValue();
    }
    CleanUp();
    // Blanks left where a zone or weekday was taken out carry no meaning.
    Value = Trim(Value);
    return Value;
}

void TDateFormatParser::ConvertSpreadsheetValue() {
    double serial = 0;
    if (!ParseSerial(Value, decimalSeparator_, serial)) {
        throw EKalverinError("'" + Value + "' is not a valid spreadsheet date value");
    }
    // The range of dates 0001-01-01 to 9999-12-31 in serial days.
    if (serial < -693593.0 || serial >= 2958466.0) {
        throw EKalverinError("'" + Value + "' is outside the range of dates");
    }
    double wholeDays = std::trunc(serial);
    // The fraction is rounded to milliseconds by its magnitude; a fraction that rounds to a whole
    // day carries into wholeDays, away from zero. Example: 45000.75 gives 45000 days and 64800000
    // ms, so seconds is 64800 and the time is 18:00:00.
    long long milliseconds = std::llround(std::fabs(serial - wholeDays) * 86400000.0);
    if (milliseconds >= 86400000LL) {
        milliseconds -= 86400000LL;
        wholeDays += serial < 0 ? -1 : 1;
    }
    const long long seconds = milliseconds / 1000;
    const std::string sep(1, timeSeparator_);
    const std::string time = TwoDigits(static_cast<int>(seconds / 3600)) + sep +
                             TwoDigits(static_cast<int>(seconds / 60 % 60)) + sep +
                             TwoDigits(static_cast<int>(seconds % 60));
    // Serials below 1, negative ones included, give the time alone.
    if (serial < 1) {
        Value = time;
        return;
    }
    int year = 0, month = 0, day = 0;
    SerialDayToDate(static_cast<long long>(wholeDays), year, month, day);
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
    // The result is the date alone unless the text itself has a decimal point: "45000" gives only
    // the date, while "45000.0" gives the date and 00:00:00.
    const bool hasFraction = Contains(Value, ".") || Value.find(decimalSeparator_) != std::string::npos;
    Value = hasFraction ? std::string(date) + " " + time : std::string(date);
}

void TDateFormatParser::StepMonthNames() {
    if (!Contains(UpperAscii(Format), "MON")) return;
    // A format that has once matched local names keeps replacing them for later values; names are
    // matched case-sensitively, and only the first occurrence of each is replaced.
    bool applies = monthFormats_.count(Format) > 0;
    for (size_t i = 0; !applies && i < 12; ++i) {
        applies = !translator_.LocalMonths[i].empty() && Contains(Value, translator_.LocalMonths[i]);
    }
    if (!applies) return;
    for (size_t i = 0; i < 12; ++i) {
        ReplaceFirst(Value, translator_.LocalMonths[i], TDateLocaleTranslator::EnglishMonths[i]);
    }
    monthFormats_.insert(Format);
}

void TDateFormatParser::StepMonthNamesToNumbers() {
    if (!Contains(UpperAscii(Format), "MON")) return;
    StepMonthNames();
    for (size_t i = 0; i < 12; ++i) {
        // Value is lower-cased before each replacement, so the i-th English name becomes i + 1 and
        // all letters end up lower-case.
        Value = LowerAscii(Value);
        ReplaceFirst(Value, TDateLocaleTranslator::EnglishMonths[i], std::to_string(i + 1));
    }
}

void TDateFormatParser::StepAmPm() {
    if (!Contains(Format, "AM")) return;
    // A locale without designators has empty texts; they never match.
    const std::string& am = translator_.LocalAmPm[0];
    const std::string& pm = translator_.LocalAmPm[1];
    const bool applies =
        amPmFormats_.count(Format) > 0 || (!am.empty() && Contains(Value, am)) || (!pm.empty() && Contains(Value, pm));
    if (!applies) return;
    ReplaceFirst(Value, am, "AM");
    ReplaceFirst(Value, pm, "PM");
    amPmFormats_.insert(Format);
}

void TDateFormatParser::StepIsoDate() {
    if (!Contains(Format, "ISODate")) return;
    static const std::string open = "ISODate(\"";
    const size_t start = Value.find(open);
    if (start == std::string::npos) return;
    const size_t from = start + open.size();
    const size_t close = Value.find("\")", from);
    if (close == std::string::npos) return;
    Value = Value.substr(from, close - from);
}

void TDateFormatParser::StepTimeZone() {
    if (!Contains(Format, "TZR") && !Contains(Format, "ISODate")) return;
    size_t begin = 0, end = 0;
    if (TimeZoneExpression().Search(Value, 0, begin, end) && end > begin) {
        // Only a real zone goes: after a time, and signed, set off by a blank
        // or after "GMT". Without this, a value whose zone is already gone
        // would lose its minutes and seconds ("10:11:12" also ends like
        // "11:12"), and a plain date its day ("2020-01-02" ends like "-02").
        const bool afterTime = Value.find(':') < begin;
        const bool signedZone = Value[begin] == '+' || Value[begin] == '-';
        const bool afterBlank = begin > 0 && Value[begin - 1] == ' ';
        const bool afterGmt = begin >= 3 && Value.compare(begin - 3, 3, "GMT") == 0;
        if (afterTime && (signedZone || afterBlank || afterGmt)) Value.erase(begin, end - begin);
    }
    // A trailing "GMT" is cut at the first "GMT" in the text, which drops everything from there to
    // the end.
    if (Value.size() >= 3 && Value.compare(Value.size() - 3, 3, "GMT") == 0) {
        Value = Value.substr(0, Value.find("GMT"));
    }
}

void TDateFormatParser::StepTrailingZ() {
    // Runs for every format; only one trailing 'Z' is removed.
    if (!Value.empty() && Value.back() == 'Z') Value.pop_back();
}

void TDateFormatParser::StepFraction() {
    if (!Contains(Format, "f") && !Contains(Format, "ISODate")) return;
    size_t begin = 0, end = 0;
    if (!FractionExpression().Search(Value, 1, begin, end)) return;
    // A fraction follows a complete time (hours, minutes and seconds); a text
    // that ends in only "hh:mi:ss" keeps its seconds.
    const size_t tokenStart = Value.rfind(' ', begin);
    const size_t from = tokenStart == std::string::npos ? 0 : tokenStart + 1;
    int separators = 0;
    for (size_t i = from; i < begin; ++i) {
        if (Value[i] == ':' || Value[i] == '.') ++separators;
    }
    // Example: "10:11:12.345" loses ".345" because "10:11:12" has two separators; in "10:11:12"
    // the match ":12" follows only "10:11" and stays.
    if (separators >= 2) Value.erase(begin, end - begin);
}

void TDateFormatParser::StepT() {
    // The "T" between the date and the time of an ISO 8601 text.
    for (size_t i = 1; i + 1 < Value.size(); ++i) {
        // Only the first 'T' with a digit on each side becomes a blank.
        if (Value[i] == 'T' && IsDigit(Value[i - 1]) && IsDigit(Value[i + 1])) {
            Value[i] = ' ';
            return;
        }
    }
}

void TDateFormatParser::StepWeekday() {
    if (!Contains(Format, "dy")) return;
    // With "dy," in the format the weekday ends at the first comma, otherwise at the first blank;
    // the rest is trimmed.
    const size_t at = Value.find(Contains(Format, "dy,") ? ',' : ' ');
    if (at != std::string::npos) Value = Trim(Value.substr(at + 1));
}

}  // namespace kalverin
