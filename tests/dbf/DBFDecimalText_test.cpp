// Exact decimal texts in numeric fields: digits kept, fractions rounded to
// the room the width leaves, integer digits never cut.

#include <gtest/gtest.h>

#include "dbf/DBFNumberText.h"

namespace kalverin {
namespace {

TEST(DBFDecimalText, KeepsDigitsAndRoundsTheFractionToTheWidth) {
    struct Case {
        const char* decimal;
        int width;
        bool fits;
        const char* text;
    };
    const Case cases[] = {
        {"9007199254740993", 20, true, "9007199254740993"},
        {"-9223372036854775808", 20, true, "-9223372036854775808"},
        {"-0.0000000001", 20, true, "-0.0000000001"},
        {"1234567890.0123456789", 20, true, "1234567890.012345679"},
        {"922337203685477.5807", 20, true, "922337203685477.5807"},
        {"-00012.50", 10, true, "-12.5"},
        {"+7", 3, true, "7"},
        {"0.00", 5, true, "0"},
        {"-0.0001", 4, true, "0"},
        {"99.96", 4, true, "100"},
        {"12345", 4, false, ""},
        {"-1234", 4, false, ""},
        {"1234567890123456789012345678.1234567890", 20, false, ""},
        {"abc", 10, false, ""},
        {"1e5", 10, false, ""},
        {"", 10, false, ""},
        {".", 10, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decimal);
        // A text that is no plain decimal number never reaches a field.
        TDecimalDigits number;
        std::string text;
        EXPECT_EQ(ParseDecimalDigits(c.decimal, number) && FitDecimalText(number, c.width, text), c.fits);
        if (c.fits) {
            EXPECT_EQ(text, c.text);
        }
    }
}

}  // namespace
}  // namespace kalverin
