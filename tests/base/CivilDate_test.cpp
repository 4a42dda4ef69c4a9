// Day numbers and date texts of the calendar helpers.

#include <gtest/gtest.h>

#include <cstdio>

#include "base/CivilDate.h"

namespace kalverin {
namespace {

TEST(CivilDate, DayNumbersAndTextsAgreeWithPrintfAcrossTheWholeRange) {
    // Every day of years 1 to 9999 goes to its day number and back, and its
    // text is printf's "%04d-%02d-%02d".
    for (long long day = DaysSinceEpoch(1, 1, 1); day <= DaysSinceEpoch(9999, 12, 31); ++day) {
        const TCivilDate date = DateOfEpochDay(day);
        ASSERT_EQ(DaysSinceEpoch(date.Year, date.Month, date.Day), day);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", date.Year, date.Month, date.Day);
        ASSERT_EQ(CivilDateText(date.Year, date.Month, date.Day), expected);
    }
    EXPECT_EQ(CivilDateText(0, 1, 2), "0000-01-02");
    EXPECT_EQ(CivilDateText(10000, 1, 1), "10000-01-01");
    EXPECT_EQ(CivilDateText(-1, 12, 31), "-001-12-31");
}

}  // namespace
}  // namespace kalverin
