// Exact numbers through the SQL engine: 64-bit integers and decimal texts,
// given as literals or bound to a prepared INSERT, land digit for digit,
// read back without loss, survive updates and compare exactly; an
// independent reader (dbfread, numbers as decimals) sees the same digits.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "base/TextUtil.h"
#include "dbf/formats/DBFFormat.h"
#include "dbf/sql/DBFPreparedStatement.h"
#include "dbf/sql/DBFValueText.h"
#include "SqlTestUtil.h"

namespace kalverin {
namespace {

using test::ConnectTo;
using test::Rows;
using Strings = std::vector<std::string>;

class ExactNumbers : public ::testing::Test {
protected:
    test::TempDir dir;
};

// The live rows of a table as dbfread reads them, N, F and Y values as
// exact decimals; Visual FoxPro's hidden null flags left out.
Strings PeerRows(const std::string& file, TDBFFormat format) {
    const std::string peer = test::SourceDir() + "/tests/dbf/peers/read_dbfread_exact.py";
    std::string command = "/usr/bin/python3 " + test::ShellQuote(peer) + " " + test::ShellQuote(file);
    if (format == TDBFFormat::dfVisualFoxPro) command += " _NullFlags";
    const test::CommandResult result = test::RunCommand(command);
    EXPECT_EQ(result.status, 0) << result.output;
    Strings rows;
    for (const auto& line : SplitLines(result.output))
        if (!line.empty()) rows.push_back(line);
    return rows;
}

TEST_F(ExactNumbers, LiteralAndBoundValuesArriveDigitForDigit) {
    const Strings expected = {
        "9007199254740993|9007199254740993.25|12345678901234567890.123456789",
        "-9223372036854775808|-9223372036854775.08|-12345678901234567890.123456789",
        "9223372036854775807|3.14|-0.25",  // 3.14159 rounded to the field's two decimals
    };
    for (TDBFFormat format :
         {TDBFFormat::dfdBaseIV, TDBFFormat::dfFoxPro2, TDBFFormat::dfVisualFoxPro, TDBFFormat::dfdBaseVII}) {
        SCOPED_TRACE(DBFFormatName(format));
        test::TempDir folder;
        auto c = ConnectTo(folder.Path(), format);
        c->Execute("create table t (n Numeric(20,0), d Numeric(20,2), w Numeric(32,10))");
        c->Execute("insert into t values (9007199254740993, '9007199254740993.25', '12345678901234567890.1234567890')");
        {
            auto insert = c->Prepare("insert into t values (:n, :d, :w)");
            insert->Execute({{"n", TVirtualValue::Integer(std::numeric_limits<int64_t>::min())},
                             {"d", TVirtualValue::Text("-9223372036854775.08")},
                             {"w", TVirtualValue::Text("-12345678901234567890.1234567890")}});
            insert->Execute({{"n", TVirtualValue::Integer(std::numeric_limits<int64_t>::max())},
                             {"d", TVirtualValue::Text("3.14159")},
                             {"w", TVirtualValue::Text("-0.250")}});
        }
        EXPECT_EQ(Rows(*c, "select n, d, w from t"), expected);

        // Whole numbers come back as integers, digits a double cannot hold
        // as text, the rest as floating values.
        auto cursor = c->Open("select n, d, w from t");
        const uint8_t kinds[3][3] = {
            {vkInteger, vkText, vkText}, {vkInteger, vkText, vkText}, {vkInteger, vkFloat, vkFloat}};
        for (const auto& row : kinds) {
            ASSERT_TRUE(cursor->Next());
            for (size_t i = 0; i < 3; ++i) EXPECT_EQ(cursor->Value(i).Kind, row[i]) << "column " << i;
        }
        cursor.reset();

        // Values read and written back by the engine keep their digits, and
        // comparisons see the exact integers.
        EXPECT_EQ(c->Execute("update t set n = n, d = d, w = w"), 3);
        EXPECT_EQ(c->Execute("update t set n = n where w < 0"), 2);
        EXPECT_EQ(Rows(*c, "select n, d, w from t"), expected);
        EXPECT_EQ(Rows(*c, "select count(*) from t where n = 9007199254740993"), Strings{"1"});
        EXPECT_EQ(Rows(*c, "select count(*) from t where n = 9007199254740992"), Strings{"0"});
        EXPECT_EQ(Rows(*c, "select count(*) from t where d > 5"), Strings{"1"});
        c->Disconnect();

        // No independent reader knows dBASE VII's field descriptors.
        if (format != TDBFFormat::dfdBaseVII) {
            EXPECT_EQ(PeerRows(folder.File("t.DBF"), format), expected);
        }
    }
}

// Index keys hold numbers as doubles (.CDX) or as up to 20 decimal digits
// (.MDX), while the engine compares long decimals as doubles: a search
// through the index must still find every row a full scan finds.
TEST_F(ExactNumbers, IndexedSearchesFindWhatAFullScanFinds) {
    const char* const conditions[] = {
        "n = 9007199254740993",
        "n = 9007199254740992",
        "n > 9007199254740992",
        "n >= 9007199254740993",
        "n < 9007199254740993",
        "n <= 9007199254740992.0",
        "n = '9007199254740993'",
        "d = '9007199254740993.25'",
        "d = 9007199254740994",
        "d > 9007199254740993",
        "d < 9007199254740994.0",
        "d <= 9007199254740993.24",
        "d = 5",
        "d > 4.5",
    };
    for (TDBFFormat format : {TDBFFormat::dfdBaseIV, TDBFFormat::dfVisualFoxPro, TDBFFormat::dfdBaseVII}) {
        SCOPED_TRACE(DBFFormatName(format));
        test::TempDir folder;
        auto c = ConnectTo(folder.Path(), format);
        for (const char* table : {"plain", "keyed"}) {
            c->Execute(std::string("create table ") + table + " (n Numeric(20,0), d Numeric(20,2))");
            for (const char* row :
                 {"9007199254740993, '9007199254740993.25'", "9007199254740992, '9007199254740993.24'",
                  "5, '9007199254740993.75'", "-9223372036854775808, '5'"})
                c->Execute(std::string("insert into ") + table + " values (" + row + ")");
        }
        c->Execute("create index ixn on keyed n");
        c->Execute("create index ixd on keyed d");
        for (const char* condition : conditions) {
            SCOPED_TRACE(condition);
            const std::string where = std::string(" where ") + condition + " order by n";
            const Strings scanned = Rows(*c, "select n, d from plain" + where);
            EXPECT_EQ(Rows(*c, "select n, d from keyed" + where), scanned);
            EXPECT_FALSE(scanned.empty());
        }
    }
}

TEST_F(ExactNumbers, CurrencyKeepsItsFourDecimals) {
    auto c = ConnectTo(dir.Path(), TDBFFormat::dfVisualFoxPro);
    c->Execute("create table m (a Currency)");
    c->Execute("insert into m values ('922337203685477.5807')");
    {
        auto insert = c->Prepare("insert into m values (:a)");
        for (const auto& value : {TVirtualValue::Text("-922337203685477.5808"), TVirtualValue::Integer(123),
                                  TVirtualValue::Currency({12345}), TVirtualValue::Currency({9007199254740993})})
            insert->Execute({{"a", value}});
    }
    const Strings expected = {"922337203685477.5807", "-922337203685477.5808", "123", "1.2345", "900719925474.0993"};
    EXPECT_EQ(Rows(*c, "select a from m"), expected);
    // A money value bound as a parameter finds its row exactly.
    EXPECT_EQ(Rows(*c, "select count(*) from m where a = :a", {{"a", TVirtualValue::Currency({9007199254740993})}}),
              Strings{"1"});
    c->Disconnect();
    EXPECT_EQ(PeerRows(dir.File("m.DBF"), TDBFFormat::dfVisualFoxPro), expected);
}

// The engine's reading of a number's text gives what strtoll and strtod give
// (an integer without point or exponent, else the correctly rounded double)
// for short and long digit strings alike, and a numeric field's text read
// for a floating column is that double too.
TEST(NumberText, StrictReadingMatchesTheCLibrary) {
    std::vector<std::string> texts = {"0",
                                      "-0",
                                      "+7",
                                      "5.",
                                      ".5",
                                      "-0.00",
                                      "007",
                                      " 12 ",
                                      "1e5",
                                      "1.5E-3",
                                      "0.1",
                                      "9007199254740993",
                                      "123456789012345.6",
                                      "1234567890123456",
                                      "0.000000000000000000000123",
                                      "99999999999999.99"};
    std::mt19937 random(14122026);
    for (int n = 0; n < 100000; ++n) {
        std::string text = random() % 5 == 0 ? "-" : "";
        const int whole = static_cast<int>(random() % 12), fraction = static_cast<int>(random() % 12);
        for (int i = 0; i < whole; ++i) text += static_cast<char>('0' + random() % 10);
        if (fraction || whole == 0) text += '.';
        for (int i = 0; i < fraction || (whole == 0 && i == 0); ++i) text += static_cast<char>('0' + random() % 10);
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        TVirtualValue read;
        ASSERT_TRUE(ParseStrictNumber(text, read)) << text;
        const bool integer = text.find_first_of(".eE") == std::string::npos;
        if (integer) {
            ASSERT_EQ(read, TVirtualValue::Integer(std::strtoll(text.c_str(), nullptr, 10))) << text;
        } else {
            ASSERT_EQ(read.Kind, vkFloat) << text;
            const double expected = std::strtod(text.c_str(), nullptr);
            ASSERT_EQ(std::memcmp(&std::get<double>(read.Value), &expected, sizeof expected), 0) << text;
        }
        const TVirtualValue engine = EngineNumberText(text, true);
        if (engine.Kind == vkFloat && !integer) {
            ASSERT_EQ(std::memcmp(&std::get<double>(engine.Value), &std::get<double>(read.Value), sizeof(double)), 0)
                << text;
        }
    }
}

}  // namespace
}  // namespace kalverin
