// Integers, money and decimal texts reach numeric and currency fields digit
// for digit: no double in between, only trailing fraction digits give way
// to a narrow field, and integer digits that do not fit are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "DBFTestUtil.h"
#include "TestSupport.h"
#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/codec/DBFNumberText.h"

namespace kalverin::test {
namespace {

constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

// Stores `value` in a fresh one-field table; the table stays open for
// reading back. Throws what the store throws.
std::unique_ptr<TDBFDBase> StoreOne(TDBFFormat format, const TColumnInfo& column, const TVirtualValue& value) {
    static TempDir dir;
    static int n = 0;
    auto table = CreateTable(dir.Path(), "x" + std::to_string(++n), format, Members({column}));
    Insert(*table, {value});
    return table;
}

TEST(DBFExactNumbers, NumericFieldsKeepEveryDigit) {
    struct Case {
        int length, scale;
        TVirtualValue value;
        std::string stored;
    };
    const Case cases[] = {
        // 2^53 + 1, the first integer a double cannot hold.
        {20, 0, TVirtualValue::Integer(9007199254740993), "    9007199254740993"},
        {20, 0, TVirtualValue::Integer(kMin64), "-9223372036854775808"},
        {19, 0, TVirtualValue::Integer(kMax64), "9223372036854775807"},
        {20, 2, TVirtualValue::Text("9007199254740993.25"), " 9007199254740993.25"},
        {20, 0, TVirtualValue::Text("-9223372036854775808"), "-9223372036854775808"},
        {20, 0, TVirtualValue::Text("12345678901234567890"), "12345678901234567890"},
        {20, 10, TVirtualValue::Text("123456789.1234567890"), "123456789.1234567890"},
        // More fraction digits than the field's decimals: rounded half away from zero.
        {20, 4, TVirtualValue::Text("123456789012345.12345"), "123456789012345.1235"},
        {5, 2, TVirtualValue::Text("-2.345"), "-2.35"},
        {5, 2, TVirtualValue::Text("12.344"), "12.34"},
        {4, 0, TVirtualValue::Text("9.996"), "  10"},
        {3, 0, TVirtualValue::Text("-0.0004"), "  0"},
        {2, 0, TVirtualValue::Text("-0.5"), "-1"},
        {10, 2, TVirtualValue::Text("3.14159"), "      3.14"},
        {10, 2, TVirtualValue::Float(3.14159), "      3.14"},
        // Every value is written with exactly the field's decimals.
        {8, 2, TVirtualValue::Text(" +007.50 "), "    7.50"},
        {8, 2, TVirtualValue::Text("-0.000"), "    0.00"},
        {20, 4, TVirtualValue::Currency({-12345678901234567}), " -1234567890123.4567"},
        // Exponent forms are floating values, written in plain digits.
        {10, 2, TVirtualValue::Text("1.5e3"), "   1500.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.AsText() + " in N(" + std::to_string(c.length) + "," + std::to_string(c.scale) + ")");
        auto table = StoreOne(TDBFFormat::dfdBaseIV, Col("N", "Numeric", c.length, c.scale), c.value);
        EXPECT_EQ(FieldBytesOf(*table, 0), c.stored);
        // What reads back is the stored text, whatever a double would make of it.
        EXPECT_EQ(table->GetFieldValue(0).AsText(), Trim(c.stored));
    }

    struct Refused {
        int length;
        TVirtualValue value;
        std::string needs;
    };
    const Refused refused[] = {
        {18, TVirtualValue::Integer(kMax64), "19"},
        {19, TVirtualValue::Integer(kMin64), "20"},
        {20, TVirtualValue::Text("123456789012345678901"), "21"},
        {6, TVirtualValue::Text("-123456.4"), "7"},
        // Rounding carries into a new integer digit that does not fit.
        {5, TVirtualValue::Text("99999.7"), "6"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.value.AsText());
        const std::string error = [&] {
            try {
                StoreOne(TDBFFormat::dfdBaseIV, Col("AMOUNT", "Numeric", c.length, 0), c.value);
            } catch (const EKalverinError& e) {
                return e.Message();
            }
            return std::string("(stored)");
        }();
        EXPECT_EQ(error.rfind("Value " + c.value.AsText() + " does not fit the numeric field AMOUNT of table ", 0), 0u)
            << error;
        EXPECT_NE(error.find("(N(" + std::to_string(c.length) + ",0)): written with 0 decimals it needs " + c.needs +
                             " characters"),
                  std::string::npos)
            << error;
    }
}

TEST(DBFExactNumbers, CurrencyFieldsScaleTheDigits) {
    struct Case {
        TVirtualValue value;
        int64_t scaled;
    };
    const Case cases[] = {
        {TVirtualValue::Integer(922337203685477), 9223372036854770000},
        {TVirtualValue::Text("922337203685477.5807"), kMax64},
        {TVirtualValue::Text("-922337203685477.5808"), kMin64},
        {TVirtualValue::Text("123456789012.3456"), 1234567890123456},
        {TVirtualValue::Text("1.23455"), 12346},
        {TVirtualValue::Text("-1.23455"), -12346},
        {TVirtualValue::Float(2.5), 25000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.AsText());
        auto table = StoreOne(TDBFFormat::dfVisualFoxPro, Col("M", "Currency"), c.value);
        const std::string bytes = FieldBytesOf(*table, 0);
        const int64_t stored = static_cast<int64_t>(uint64_t(LE32At(bytes, 0)) | uint64_t(LE32At(bytes, 4)) << 32);
        EXPECT_EQ(stored, c.scaled);
        EXPECT_EQ(table->GetFieldValue(0), TVirtualValue::Currency({c.scaled}));
    }
    for (const auto& value : {TVirtualValue::Text("922337203685477.5808"), TVirtualValue::Integer(922337203685478),
                              TVirtualValue::Text("-1e300")}) {
        SCOPED_TRACE(value.AsText());
        EXPECT_THROW(StoreOne(TDBFFormat::dfVisualFoxPro, Col("M", "Currency"), value), EKalverinError);
    }
}

// Money read back as text: the scaled amount's digits with the point four
// places in, no trailing fraction zeros, at both ends of the range.
TEST(DBFExactNumbers, MoneyTextsAreTheScaledDigits) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0"},          {1, "0.0001"},       {-1, "-0.0001"},    {10, "0.001"},
        {12340, "1.234"},  {-10000, "-1"},      {25000, "2.5"},     {1234567890123456, "123456789012.3456"},
        {kMax64, "922337203685477.5807"},       {kMin64, "-922337203685477.5808"},
        {9223372036854770000, "922337203685477"},
    };
    std::string text = "left over";
    for (const auto& [scaled, expected] : cases) {
        ScaledDecimalText(scaled, text);
        EXPECT_EQ(text, expected) << scaled;
        EXPECT_EQ(text, DecimalText(DecimalDigitsOfScaled(scaled))) << scaled;
    }
}

// The quick check of a numeric field's text accepts what the digit parser reads.
TEST(DBFExactNumbers, DecimalTextsAreRecognisedAsTheParserReadsThem) {
    for (const char* text : {"", " ", ".", "-", "+", "1", "-1", "+1", ".5", "5.", " 12.50 ", "\t7\n", "-.5",
                             "1e5", "1.2.3", "--1", "0x10", "1 2", "1,5", "*****", "-0.0"}) {
        TDecimalDigits digits;
        EXPECT_EQ(IsDecimalDigitsText(text), ParseDecimalDigits(text, digits)) << "'" << text << "'";
    }
}

// A double's text is printf's "%.*g" at the fewest of 15, 16 and 17 digits
// that reads back as the same double: the form every reader of the engine's
// values sees. Checked against printf itself over doubles of every kind.
TEST(DBFExactNumbers, DoubleTextIsTheShortestPrintfFormThatReadsBack) {
    auto printfText = [](double d) {
        char buf[64];
        for (int precision = 15;; ++precision) {
            std::snprintf(buf, sizeof buf, "%.*g", precision, d);
            if (std::strtod(buf, nullptr) == d || precision == 17) return std::string(buf);
        }
    };
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  0.1,
                                  1e21,
                                  1e-5,
                                  0.0001,
                                  123456789012345678.0,
                                  1 / 3.,
                                  2 / 3.,
                                  1e308,
                                  -1.5e-7,
                                  4.9e-324,
                                  2.2250738585072014e-308,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::denorm_min() * 12345};
    for (int x = 1; x < 20000; ++x) values.push_back(x / 7.0), values.push_back(x * 0.01), values.push_back(1.0 / x);
    uint64_t bits = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < 200000; ++i) {
        bits ^= bits << 13, bits ^= bits >> 7, bits ^= bits << 17;
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) values.push_back(d);
    }
    for (double d : values) ASSERT_EQ(TVirtualValue::Float(d).AsText(), printfText(d)) << d;
}

}  // namespace
}  // namespace kalverin::test
