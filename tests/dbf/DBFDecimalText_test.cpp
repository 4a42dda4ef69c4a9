// Exact decimal texts in numeric fields: digits kept, fractions rounded to
// the room the width leaves, integer digits never cut.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dbf/codec/DBFNumberText.h"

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

// The short way for plain number texts writes exactly what the general one
// writes wherever it answers, and leaves rounding, overflow and other forms
// to it.
TEST(DBFDecimalText, PlainTextsWriteWhatTheGeneralWayWrites) {
    struct Case {
        const char* text;
        int width, decimals;
        bool plain;  // the short way answers
    };
    const Case cases[] = {
        {"0", 10, 0, true},
        {"-0", 10, 0, true},
        {"-0.00", 6, 2, true},
        {"1234.50", 12, 2, true},
        {"1234.5", 12, 4, true},
        {"0.50", 5, 2, true},
        {"00012.300", 10, 3, true},
        {"-7", 3, 2, false},
        {"0.50", 3, 2, false},
        {"1234.567", 12, 2, false},
        {"99999", 4, 0, false},
        {"-9223372036854775808", 20, 0, true},
        {"12345678901234567890.0123456789", 40, 10, true},
        {".5", 4, 2, true},
        {"5.", 4, 1, true},
        {"+5", 4, 0, false},
        {" 5", 4, 0, false},
        {"1e5", 10, 0, false},
        {"", 10, 0, false},
        {"-", 10, 0, false},
        {".", 10, 0, false},
        {"12", 10, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char out[64];
        size_t size = 0;
        const bool plain = PlainFixedDecimalText(c.text, c.width, c.decimals, out, size);
        EXPECT_EQ(plain, c.plain);
        if (!plain) continue;
        TDecimalDigits digits;
        ASSERT_TRUE(ParseDecimalDigits(c.text, digits));
        std::string text;
        bool rounded = true;
        ASSERT_TRUE(FixedDecimalText(digits, c.width, c.decimals, text, rounded));
        EXPECT_FALSE(rounded);
        EXPECT_EQ(std::string(out, size), text);
    }
}

// Asked to round, the short way rounds half away from zero as the general
// way does (carries into new integer digits, zeros losing their sign), says
// whether digits went, and names the value before as the general way does.
TEST(DBFDecimalText, PlainTextsRoundAsTheGeneralWayRounds) {
    struct Case {
        const char* text;
        int width, decimals;
        bool plain;  // the short way answers
    };
    const Case cases[] = {
        {"1234.5714285714287", 19, 6, true},
        {"0.0000005", 10, 6, true},
        {"-0.0000004", 10, 6, true},
        {"-0.0000005", 10, 6, true},
        {"9.9999995", 19, 6, true},
        {"999.5", 4, 0, true},
        {"999.5", 3, 0, false},  // the carry leaves no room
        {"-12.345", 10, 2, true},
        {"12.344999", 10, 2, true},
        {"0.995", 4, 2, true},
        {"0.995", 3, 2, false},  // "1.00" does not fit
        {"0.123", 3, 2, false},  // ".12" is the general way's
        {"1234.50", 12, 2, true},
        {"00012.3000", 10, 3, true},
        {"5.55", 3, 0, true},
        {"1e5", 10, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char out[64];
        size_t size = 0;
        bool cut = false;
        const bool plain = PlainFixedDecimalText(c.text, c.width, c.decimals, out, size, &cut);
        EXPECT_EQ(plain, c.plain);
        if (!plain) continue;
        TDecimalDigits digits;
        ASSERT_TRUE(ParseDecimalDigits(c.text, digits));
        std::string text;
        bool rounded = false;
        ASSERT_TRUE(FixedDecimalText(digits, c.width, c.decimals, text, rounded));
        EXPECT_EQ(cut, rounded);
        EXPECT_EQ(std::string(out, size), text);
        EXPECT_EQ(NormalizedDecimalText(c.text), DecimalText(digits));
    }
}

// Integers and money laid out from their own digits read as the general
// way writes their digits, and leave rounding and a missing room to it.
TEST(DBFDecimalText, ScaledIntegersWriteWhatTheGeneralWayWrites) {
    struct Case {
        int64_t scaled;
        int scale, width, decimals;
        bool plain;  // the short way answers
    };
    const Case cases[] = {
        {0, 0, 10, 0, true},
        {7, 0, 4, 2, true},
        {-5, 0, 5, 2, true},
        {-5, 0, 4, 2, false},
        {99, 0, 2, 0, true},
        {100, 0, 2, 0, false},
        {INT64_MIN, 0, 20, 0, true},
        {INT64_MAX, 0, 19, 0, true},
        {INT64_MIN, 4, 21, 4, true},
        {12345000, 4, 10, 2, true},
        {12345678, 4, 10, 2, false},  // digits to round away
        {-1, 4, 10, 4, true},
        {-1, 4, 10, 6, true},
        {-10000, 4, 3, 0, true},
        {0, 4, 5, 2, true},
        {-0, 4, 4, 1, true},
        {5000, 4, 3, 2, false},  // ".50" is the general way's
        {5, 4, 10, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scaled) + " scale " + std::to_string(c.scale) + " in " +
                     std::to_string(c.width) + "," + std::to_string(c.decimals));
        char out[64];
        size_t size = 0;
        const bool plain = PlainScaledFixedText(c.scaled, c.scale, c.width, c.decimals, out, size);
        EXPECT_EQ(plain, c.plain);
        if (!plain) continue;
        const TDecimalDigits digits = c.scale == 4 ? DecimalDigitsOfScaled(c.scaled) : DecimalDigitsOf(c.scaled);
        std::string text;
        bool rounded = true;
        ASSERT_TRUE(FixedDecimalText(digits, c.width, c.decimals, text, rounded));
        EXPECT_FALSE(rounded);
        EXPECT_EQ(std::string(out, size), text);
    }
}

// Scaling plain texts straight from their characters gives what scaling
// their digits gives, and leaves rounding, overflow and other forms to it.
TEST(DBFDecimalText, PlainTextsScaleAsTheirDigitsScale) {
    const std::pair<const char*, bool> cases[] = {
        {"1234.5", true},
        {"-0.0001", true},
        {"922337203685477.5807", true},
        {"-922337203685477.5808", true},
        {"922337203685477.5808", false},  // past 64 bits
        {"-0", true},
        {".5", true},
        {"5.", true},
        {"12.345600", true},
        {"12.34567", false},  // a digit to round away
        {"+5", false},
        {" 5", false},
        {"1e3", false},
        {"-", false},
        {"", false},
    };
    for (const auto& [text, plain] : cases) {
        SCOPED_TRACE(text);
        int64_t scaled = 0;
        EXPECT_EQ(PlainScaledDecimal(text, 4, scaled), plain);
        if (!plain) continue;
        TDecimalDigits digits;
        int64_t expected = 0;
        ASSERT_TRUE(ParseDecimalDigits(text, digits));
        ASSERT_TRUE(ScaleDecimal(digits, 4, expected));
        EXPECT_EQ(scaled, expected);
    }
}

// A double's shortest digits, written out in full however large or small.
TEST(DBFDecimalText, ShortestDigitsOfDoubles) {
    const std::pair<double, const char*> cases[] = {
        {0.1, "0.1"},
        {-0.0, "0"},
        {123.0, "123"},
        {-2.5, "-2.5"},
        {1.4285714285714286, "1.4285714285714286"},
        {1e21, "1000000000000000000000"},
        {1.5e-7, "0.00000015"},
        {-1.5e-10, "-0.00000000015"},
        {56295.857142857145, "56295.857142857145"},
        {123456789012345.6, "123456789012345.6"},
        {1.2345678901234568e18, "1234567890123456800"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(DecimalText(DecimalDigitsOfDouble(value, 0)), text) << text;
}

}  // namespace
}  // namespace kalverin
