#pragma once
// Calendar arithmetic for DBF dates and times. A date-time is held as days
// since 1899-12-30 with the time of day as the fraction (the zero date-time
// is 1899-12-30 00:00:00).

#include <cstdint>
#include <string>
#include <string_view>

namespace kalverin {

// Day number of a calendar date, counted from 1899-12-30 (that day is 0).
int64_t DaysFromCivil(int year, int month, int day);
void CivilFromDays(int64_t days, int& year, int& month, int& day);
bool IsValidDate(int year, int month, int day);

// True for a finite date-time from 0001-01-01 to 9999-12-31 23:59:59.999.
bool IsDateTimeInRange(double days);

// The part of a day that a time of day is, as a fraction of the day.
double DayFraction(int hour, int minute, int second, int milliseconds);
// Days since 1899-12-30 of a date-time given by its parts: the same double
// ParseDateTimeText reads from the text of those parts. False when the parts
// name no real day or time of day.
bool DateTimeDaysOf(int year, int month, int day, int hour, int minute, int second, int milliseconds,
                    double& days);

// Reads "yyyy-mm-dd", "yyyy-mm-dd hh:mm[:ss[.fff]]", "yyyymmdd" or
// "hh:mm[:ss]" (a time alone is on the zero date); with separators, month
// and day may have one digit. False when it does not parse or names no real
// day or time ("2021-02-30", "2021-13-01", "0000-00-00").
bool ParseDateTimeText(std::string_view text, double& days);
// "yyyy-mm-dd", followed by " hh:nn:ss" when `withTime` is true or the time
// of day is not midnight, and by ".zzz" when the time has milliseconds.
std::string FormatDateTimeText(double days, bool withTime = false);
// Appends ".zzz" to `text` when `msOfDay` holds milliseconds past the second.
void AppendMilliseconds(int64_t msOfDay, std::string& text);
// Splits a date-time into whole days and milliseconds of the day (rounded);
// a value out of range is taken as the zero date-time.
void SplitDateTime(double days, int64_t& wholeDays, int64_t& msOfDay);

// A date-time as its calendar day and the milliseconds into that day,
// split as SplitDateTime splits it.
struct TCivilDateTime {
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int64_t MsOfDay = 0;
};
TCivilDateTime CivilDateTime(double days);

// Julian day number of the day 1899-12-30.
inline constexpr int64_t kJulianDayOfZeroDate = 2415019;

}  // namespace kalverin
