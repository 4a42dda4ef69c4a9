/*
 * Converts between civil dates and day numbers counted from 1970-01-01, with a weekday helper and
 * a fast yyyy-mm-dd formatter. The conversions count years from March, so the leap day falls at
 * the end of each year, and group them into 400-year eras of 146097 days.
 */
#include "base/CivilDate.h"

#include <cstdio>

namespace kalverin {

long long DaysSinceEpoch(int year, int month, int day) {
    // January and February belong to the previous March-based year.
    const int y = year - (month <= 2);
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = static_cast<unsigned>((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080; 4*146097+135080 = 719468, minus
    // 719468 gives 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

TCivilDate DateOfEpochDay(long long days) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    TCivilDate date;
    date.Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    date.Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    date.Year = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (date.Month <= 2));
    return date;
}

int WeekDayOfEpochDay(long long days) {
    // The +7 keeps negative remainders positive: day -1 gives (-1+7+4)%7 = 3, a Wednesday.
    return static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
}

std::string CivilDateText(int year, int month, int day) {
    if (year < 0 || year > 9999 || month < 0 || month > 99 || day < 0 || day > 99) {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
        return buffer;
    }
    std::string text = "0000-00-00";
    // Four year digits from the right, so 2024-03-05 becomes "2024-03-05".
    for (int i = 3; i >= 0; --i, year /= 10) text[i] = static_cast<char>('0' + year % 10);
    text[5] = static_cast<char>('0' + month / 10);
    text[6] = static_cast<char>('0' + month % 10);
    text[8] = static_cast<char>('0' + day / 10);
    text[9] = static_cast<char>('0' + day % 10);
    return text;
}

}  // namespace kalverin
