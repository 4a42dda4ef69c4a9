#pragma once
// Day numbers of the proleptic Gregorian calendar: days since 1970-01-01 (the
// epoch day 0) for a year, month and day, and back. Pure functions.

#include <string>

namespace kalverin {

struct TCivilDate {
    int Year = 1970, Month = 1, Day = 1;
    bool operator==(const TCivilDate&) const = default;
};

long long DaysSinceEpoch(int year, int month, int day);
TCivilDate DateOfEpochDay(long long days);
// "yyyy-mm-dd"; years outside 0..9999 as printf's "%04d" writes them.
// Values are read back and compared by the million, so the usual
// years are written digit by digit rather than through printf.
std::string CivilDateText(int year, int month, int day);
// 0 = Sunday .. 6 = Saturday.
int WeekDayOfEpochDay(long long days);

}  // namespace kalverin
