#pragma once
// Date and time values as the store keeps them: text such as "2024-02-29",
// "13:45:30.123" or "2024-02-29 13:45:30.1234567 +02:00", with trailing
// zeros of the seconds' fraction left out. Reads the forms clients write,
// checks the calendar, rounds to a type's precision and writes the store's
// text again. Pure functions; no state.

#include <optional>
#include <string>
#include <string_view>

namespace kalverin::tds {

struct TDateTimeValue {
    int year = 1900, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    long long frac = 0;  // 100-nanosecond units of the second, 0 .. 9999999
    bool hasDate = false;
    bool hasTime = false;
    bool hasOffset = false;
    int offset = 0;  // minutes east of UTC

    // Days from 0001-01-01.
    long long DayNumber() const;
    void SetDayNumber(long long days);
    // The instant in 100-ns units from 0001-01-01 00:00 UTC.
    long long UtcTicks() const;
};

// Reads "YYYY-MM-DD", "YYYYMMDD", "MM/DD/YYYY" or "YYYY/MM/DD", optionally
// followed by " " or "T" and "hh:mm[:ss[.fffffff]]", then an optional offset
// "+hh:mm", "-hh:mm" or "Z"; or a time alone. Nothing when the text is not
// such a form or names a day or time that does not exist.
std::optional<TDateTimeValue> ParseDateTimeText(std::string_view text);

// Rounds the fraction to `digits` decimal places (0..7), carrying into the
// seconds and the following days.
void RoundFraction(TDateTimeValue& v, int digits);
// Rounds to the 1/300 s steps of datetime.
void RoundToDateTimeTicks(TDateTimeValue& v);
// Rounds to the minute (smalldatetime): 29.999 seconds and more round up.
void RoundToMinute(TDateTimeValue& v);

// Store texts, without trailing zeros in the fraction.
std::string DateText(const TDateTimeValue& v);
std::string TimeText(const TDateTimeValue& v);
std::string DateTimeText(const TDateTimeValue& v);
std::string DateTimeOffsetText(const TDateTimeValue& v);

}  // namespace kalverin::tds
