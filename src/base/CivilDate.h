#pragma once
// Day numbers of the proleptic Gregorian calendar: days since 1970-01-01 (the
// epoch day 0) for a year, month and day, and back. Pure functions.

namespace kalverin {

struct TCivilDate {
    int Year = 1970, Month = 1, Day = 1;
    bool operator==(const TCivilDate&) const = default;
};

long long DaysSinceEpoch(int year, int month, int day);
TCivilDate DateOfEpochDay(long long days);
// 0 = Sunday .. 6 = Saturday.
int WeekDayOfEpochDay(long long days);

}  // namespace kalverin
