// The raw forms of decimals and date-times decode to the value the driver
// would have printed: every digit at every scale, across the two machine
// words of a 38-digit magnitude, and every clock tick of a datetime.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/odbc/OdbcRawValues.h"

namespace kalverin {
namespace {

using U128 = unsigned __int128;

// Computes 10^n in 128 bits. 10^38 is still below 2^128, so every n up to 38 is exact.
U128 Pow10(int n) {
    U128 v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

// An SQL_NUMERIC_STRUCT's bytes.
std::string NumericBytes(int precision, int scale, bool negative, U128 magnitude) {
    // Byte 0 holds the precision, byte 1 the scale and byte 2 the sign, with 1 for positive and 0
    // for negative as in the ODBC struct. Then come 16 bytes of magnitude, least significant
    // first.
    std::string bytes(NumericStructBytes, '\0');
    bytes[0] = static_cast<char>(precision);
    bytes[1] = static_cast<char>(scale);
    bytes[2] = negative ? 0 : 1;
    // Shifts by 8*i bits and keeps the low byte. Magnitude 50 gives byte 3 = 50 and zeros in every
    // byte after it.
    for (int i = 0; i < 16; ++i) bytes[3 + i] = static_cast<char>(static_cast<uint8_t>(magnitude >> (8 * i)));
    return bytes;
}

TEST(OdbcRawValues, DecimalsReadAsTheDriverPrintsThem) {
    struct Case {
        int precision, scale;
        bool negative;
        U128 magnitude;
        const char* text;
    };
    // 2^64, so word-1 and word straddle the boundary between the magnitude's two 64-bit halves.
    // word+1 at scale 2 is 18446744073709551617 with the point two places in, giving
    // -184467440737095516.17.
    const U128 word = U128(1) << 64;
    const Case cases[] = {
        {9, 2, true, 50, "-0.50"},
        {9, 2, false, 0, "0.00"},
        {5, 0, false, 0, "0"},
        {5, 0, false, 5, "5"},
        {18, 4, false, 123456789, "12345.6789"},
        {38, 10, false, 1, "0.0000000001"},
        {38, 10, true, Pow10(38) - 1, "-9999999999999999999999999999.9999999999"},
        {38, 38, false, Pow10(38) - 1, "0.99999999999999999999999999999999999999"},
        {38, 0, false, word - 1, "18446744073709551615"},
        {38, 0, false, word, "18446744073709551616"},
        {38, 2, true, word + 1, "-184467440737095516.17"},
        // Zeros inside the lower 19 digits of a magnitude above one word.
        {38, 0, false, Pow10(19) * 5 + 7, "50000000000000000007"},
        {38, 20, false, Pow10(20), "1.00000000000000000000"},
        {38, 0, false, Pow10(37), "10000000000000000000000000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string bytes = NumericBytes(c.precision, c.scale, c.negative, c.magnitude);
        // Starting from "kept " checks that the decoder appends to the text rather than replacing
        // it.
        std::string out = "kept ";
        ASSERT_TRUE(AppendNumericText(out, bytes.data(), static_cast<long>(bytes.size())));
        EXPECT_EQ(out, std::string("kept ") + c.text);
    }
    // Bytes that are no numeric struct of a scale SQL Server has are refused.
    std::string out;
    const std::string good = NumericBytes(9, 2, false, 1);
    // One byte short of a whole struct.
    EXPECT_FALSE(AppendNumericText(out, good.data(), NumericStructBytes - 1));
    EXPECT_FALSE(AppendNumericText(out, NumericBytes(9, -1, false, 1).data(), NumericStructBytes));
    EXPECT_FALSE(AppendNumericText(out, NumericBytes(38, 39, false, 1).data(), NumericStructBytes));
    // Every refusal leaves the output untouched, so nothing partial is appended before the call
    // returns false.
    EXPECT_EQ(out, "");
}

// A datetime's 8 bytes: a signed day count, then an unsigned tick count, each copied in host byte
// order.
std::string DateTimeBytes(int32_t days, uint32_t ticks) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &days, 4);
    std::memcpy(bytes.data() + 4, &ticks, 4);
    return bytes;
}

// A smalldatetime's 4 bytes: unsigned days, then minutes past midnight.
std::string SmallDateTimeBytes(uint16_t days, uint16_t minutes) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &days, 2);
    std::memcpy(bytes.data() + 2, &minutes, 2);
    return bytes;
}

TEST(OdbcRawValues, DateTimesKeepEveryPartAndTheirTicksAsMilliseconds) {
    struct Case {
        std::string bytes;
        int year, month, day, hour, minute, second, millis;
    };
    // 300 ticks a second times 86400 seconds is one day of ticks. Tick 1 is 3.33 ms, read as 3;
    // tick 2 is 6.67 ms, read as 7; tick 299 is 996.67 ms, read as 997; tick 300 is a whole
    // second. Day 0 is 1900-01-01 and day -1 is 1899-12-31.
    const uint32_t day = 300u * 86400u;
    const Case cases[] = {
        {DateTimeBytes(0, 0), 1900, 1, 1, 0, 0, 0, 0},
        {DateTimeBytes(-53690, 0), 1753, 1, 1, 0, 0, 0, 0},
        {DateTimeBytes(-1, day / 2), 1899, 12, 31, 12, 0, 0, 0},
        {DateTimeBytes(2958463, day - 1), 9999, 12, 31, 23, 59, 59, 997},
        {DateTimeBytes(36524, 1), 2000, 1, 1, 0, 0, 0, 3},
        {DateTimeBytes(36524, 2), 2000, 1, 1, 0, 0, 0, 7},
        {DateTimeBytes(36524, 299), 2000, 1, 1, 0, 0, 0, 997},
        {DateTimeBytes(36524, 300), 2000, 1, 1, 0, 0, 1, 0},
        {DateTimeBytes(45349, 49530 * 300 + 150), 2024, 2, 29, 13, 45, 30, 500},
        {SmallDateTimeBytes(0, 0), 1900, 1, 1, 0, 0, 0, 0},
        {SmallDateTimeBytes(45349, 13 * 60 + 45), 2024, 2, 29, 13, 45, 0, 0},
        {SmallDateTimeBytes(65535, 1439), 2079, 6, 6, 23, 59, 0, 0},
    };
    for (const Case& c : cases) {
        TCellTimeStamp ts;
        // Set to a nonzero value so the check below proves the decoder resets the offset to 0 for
        // these types, which carry none.
        ts.OffsetHours = 5;
        ASSERT_TRUE(LegacyDateTimeParts(c.bytes.data(), static_cast<long>(c.bytes.size()), ts));
        EXPECT_EQ(std::vector<int>({ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, ts.Nanoseconds,
                                    ts.OffsetHours}),
                  std::vector<int>({c.year, c.month, c.day, c.hour, c.minute, c.second, c.millis * 1000000, 0}));
    }
    TCellTimeStamp ts;
    // Six bytes match neither the 8-byte nor the 4-byte form, so the call refuses them.
    EXPECT_FALSE(LegacyDateTimeParts("\0\0\0\0\0\0", 6, ts));
}

}  // namespace
}  // namespace kalverin
