/*
 * Converts between calendar dates with times of day and the double that tables hold: whole days
 * from 1899-12-30, with the time of day as the fraction. Reading text goes through ReadDigits and
 * ParseTime into DaysFromCivil plus DayFraction. Writing goes back through SplitDateTime, which
 * rounds to whole milliseconds, and then CivilFromDays. A value out of range becomes the zero
 * date-time inside SplitDateTime, so formatting never fails.
 */
#include "dbf/codec/DBFDateTime.h"

#include <cmath>

#include "base/CivilDate.h"
#include "base/TextUtil.h"

namespace kalverin {

namespace {
// Days from 1970-01-01 (Howard Hinnant's civil calendar algorithm).
int64_t DaysFromEpoch(int64_t y, unsigned m, unsigned d) {
    // Years start in March, so the leap day falls at the end of the year; January and February
    // count in the year before (2000-01-15 uses y=1999).
    y -= m <= 2;
    // An era is 400 years of 146097 days; the y-399 makes the division round down for negative
    // years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from March 1: for m=3, d=1 this gives (153*0+2)/5+0 = 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Check with 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and
    // 4*146097+135080-719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
constexpr int64_t kEpochToZeroDate = 25569;  // 1899-12-30 .. 1970-01-01

// Reads exactly `count` digits. On failure neither `pos` nor `out` changes, so a caller can try
// two digits and then one.
bool ReadDigits(std::string_view s, size_t& pos, size_t count, int& out) {
    if (pos + count > s.size()) return false;
    int v = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    pos += count;
    return true;
}

bool ParseTime(std::string_view s, size_t& pos, double& fraction) {
    int h = 0, mi = 0, sec = 0, ms = 0;
    // "9:05" first fails on two digits at the ':' and then reads one digit.
    if (!ReadDigits(s, pos, 2, h) && !ReadDigits(s, pos, 1, h)) return false;
    if (pos >= s.size() || s[pos] != ':') return false;
    ++pos;
    if (!ReadDigits(s, pos, 2, mi)) return false;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!ReadDigits(s, pos, 2, sec)) return false;
        if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
            ++pos;
            // Fraction digits weigh 100, 10 and 1 ms. A fourth digit onward adds less than 1,
            // which the int cast drops, so "1.2345" gives 234 ms.
            double scale = 100;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                ms += static_cast<int>((s[pos] - '0') * scale);
                scale /= 10;
                ++pos;
            }
        }
    }
    // No lower bounds are needed because ReadDigits never yields a negative value.
    if (h > 23 || mi > 59 || sec > 59) return false;
    fraction = DayFraction(h, mi, sec, ms);
    return true;
}
}  // namespace

double DayFraction(int hour, int minute, int second, int milliseconds) {
    return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + milliseconds) / 86400000.0;
}

bool DateTimeDaysOf(int year, int month, int day, int hour, int minute, int second, int milliseconds,
                    double& days) {
    if (!IsValidDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59 || milliseconds < 0 || milliseconds > 999)
        return false;
    // Before the zero date the fraction still counts forward: 1899-12-29 12:00 is -1+0.5 = -0.5.
    days = static_cast<double>(DaysFromCivil(year, month, day)) + DayFraction(hour, minute, second, milliseconds);
    return true;
}

int64_t DaysFromCivil(int year, int month, int day) {
    return DaysFromEpoch(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kEpochToZeroDate;
}

void CivilFromDays(int64_t days, int& year, int& month, int& day) {
    // Moves the count from the 1899-12-30 base to the 0000-03-01 base that the era arithmetic
    // uses.
    int64_t z = days - kEpochToZeroDate + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Undoes the March-first year: January and February belong to the next calendar year.
    year = static_cast<int>(y + (month <= 2));
}

bool IsValidDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int max = kDays[month - 1];
    // Gregorian leap rule: 1900 is not a leap year, 2000 is.
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) max = 29;
    return day <= max;
}

bool ParseDateTimeText(std::string_view raw, double& days) {
    const std::string_view s = TrimView(raw);
    size_t pos = 0;
    int y = 0, m = 0, d = 0;
    // A time such as "12:30" fails on four digits and falls through to the time-only branch below.
    if (s.size() >= 8 && ReadDigits(s, pos, 4, y)) {
        bool dashed = pos < s.size() && (s[pos] == '-' || s[pos] == '/' || s[pos] == '.');
        if (dashed) {
            ++pos;
            if (!ReadDigits(s, pos, 2, m) && !ReadDigits(s, pos, 1, m)) return false;
            // With exactly four digits read, s[4] is the first separator, so mixed separators like
            // "2021-02/03" are rejected.
            if (pos >= s.size() || s[pos] != s[4]) return false;
            ++pos;
            if (!ReadDigits(s, pos, 2, d) && !ReadDigits(s, pos, 1, d)) return false;
        } else if (!ReadDigits(s, pos, 2, m) || !ReadDigits(s, pos, 2, d)) {
            return false;
        }
        if (!IsValidDate(y, m, d)) return false;
        double whole = static_cast<double>(DaysFromCivil(y, m, d));
        double fraction = 0;
        if (pos < s.size()) {
            // The date and the time may be joined by a space or a 'T'. Anything left over after
            // the time fails.
            if (s[pos] != ' ' && s[pos] != 'T') return false;
            ++pos;
            if (!ParseTime(s, pos, fraction) || pos != s.size()) return false;
        }
        days = whole + fraction;
        return true;
    }
    pos = 0;
    double fraction = 0;
    if (ParseTime(s, pos, fraction) && pos == s.size()) {
        days = fraction;
        return true;
    }
    return false;
}

bool IsDateTimeInRange(double days) {
    // Statics are computed once, on first call.
    static const double first = static_cast<double>(DaysFromCivil(1, 1, 1));
    static const double end = static_cast<double>(DaysFromCivil(10000, 1, 1));
    return std::isfinite(days) && days >= first && days < end;
}

void SplitDateTime(double days, int64_t& wholeDays, int64_t& msOfDay) {
    if (!IsDateTimeInRange(days)) days = 0;
    // Rounding before splitting keeps a value just under the next day from showing as 23:59:59
    // with 1000 ms.
    double total = std::round(days * 86400000.0);
    int64_t ms = static_cast<int64_t>(total);
    // Floor division: -0.5 gives ms = -43200000, which makes wholeDays = -1 and msOfDay =
    // 43200000.
    wholeDays = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    msOfDay = ms - wholeDays * 86400000;
}

TCivilDateTime CivilDateTime(double days) {
    TCivilDateTime t;
    int64_t whole = 0;
    SplitDateTime(days, whole, t.MsOfDay);
    CivilFromDays(whole, t.Year, t.Month, t.Day);
    return t;
}

void AppendMilliseconds(int64_t msOfDay, std::string& text) {
    // msOfDay is never negative after SplitDateTime, so the digits below are in range.
    const int ms = static_cast<int>(msOfDay % 1000);
    if (ms == 0) return;
    text += '.';
    text += static_cast<char>('0' + ms / 100);
    text += static_cast<char>('0' + ms / 10 % 10);
    text += static_cast<char>('0' + ms % 10);
}

std::string FormatDateTimeText(double days, bool withTime) {
    const TCivilDateTime t = CivilDateTime(days);
    const int64_t secs = t.MsOfDay / 1000;
    std::string text = CivilDateText(t.Year, t.Month, t.Day);
    // Midnight prints as the date alone unless `withTime` asks for the time.
    if (t.MsOfDay == 0 && !withTime) return text;
    // Written digit by digit, as the date: tables are read back by the
    // million, and printf's cost per value showed.
    const int parts[] = {static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60)};
    for (int i = 0; i < 3; ++i) {
        text += i == 0 ? ' ' : ':';
        text += static_cast<char>('0' + parts[i] / 10);
        text += static_cast<char>('0' + parts[i] % 10);
    }
    AppendMilliseconds(t.MsOfDay, text);
    return text;
}

}  // namespace kalverin
