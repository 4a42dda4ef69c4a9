#include "values/DateFormatParser.h"

#include <gtest/gtest.h>

#include "base/Error.h"
#include "base/RttiUtil.h"
#include "LocaleGuard.h"
#include "values/DBFDateFormatParser.h"
#include "values/MsSqlDateFormatParser.h"
#include "values/ValueClassInit.h"

namespace kalverin {
namespace {

struct ConvertCase {
    const char* format;
    const char* value;
    const char* expected;
};

void ExpectConversions(TDateFormatParser& parser, std::initializer_list<ConvertCase> cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(parser.ConvertValue(c.value, c.format), c.expected) << c.format << " | " << c.value;
    }
}

TEST(DBFDateFormatParser, RearrangesEachOfItsFormats) {
    TDBFDateFormatParser parser;
    ExpectConversions(parser,
                      {
                          {"yyyy.mm.dd", "2020.01.02", "2020-01-02"},
                          {"dd.mm.yyyy", "02.01.2020", "02-01-2020"},
                          {"yyyymmdd", "20200102", "2020-01-02"},
                          {"yyyymmdd", "2020012", "2020012"},  // not 8 characters: unchanged
                          {"yyyymm", "202001", "2020-01-01"},
                          {"yymmdd", "200102", "20-01-02"},
                          {"yymmdd", "20010", "20010"},
                          {"dd/mm/yy", "02/01/20", "20-01-02"},
                          {"dd.mm.yy", "02.01.20", "20-01-02"},
                          {"dd-mm-yy", "02-01-20", "20-01-02"},
                          {"dd/mm/yy", "2/1/20", "2/1/20"},
                          {"yy.mm.dd", "20.01.02", "20-01-02"},
                          {"yy/mm/dd", "20/01/02", "20-01-02"},
                          {"dd mon yy", "02 Jan 20", "20 jan 02"},
                          {"mon dd, yy", "Jan 02, 20", "20 jan 02"},
                          {"yyyy-mm-ddThh24:mi:ss.fff", "2020-01-02T10:11:12.123", "2020-01-02 10:11:12"},
                          {"mm.dd.yyyy hh24.mi.ss", "01.02.2020 10.11.12", "01/02/2020 10:11:12"},
                          {"dd.mm.yyyy hh24:mi:ss", "02.01.2020 10:11:12", "2020-01-02 10:11:12"},
                          {"dd.mm.yyyy hh:mi:ss", "02.01.2020 10:11:12", "2020-01-02 10:11:12"},  // display name
                          {"yyyymmdd hh24:mi:ss", "20200102 10:11:12", "2020-01-02 10:11:12"},
                          {"yyyy_mm_dd_hh24:mi:ss", "2020_01_02_10:11:12", "2020-01-02 10:11:12"},
                          {"yyyy-mm-dd-hh24.mi.ss.ffffff", "2020-01-02-10.11.12.123456", "2020-01-02 10.11.12"},
                          {"yyyy-mm-dd hh24.mi.ss.ff", "2020-01-02 10.11.12.34", "2020-01-02 10.11.12"},
                          {"yyyy.mm.dd hh24:mi:ss.fff", "2020.01.02 10:11:12.123", "2020-01-02 10:11:12"},
                          {"yyyymmddhh24miss", "20200102101112", "2020-01-02 10:11:12"},
                          {"yyyymmddhh24miss", "2020010210112", "2020010210112"},  // 13 digits split ambiguously
                          {"dd.mm.yyyy.", "02.01.2020.", "2020-01-02"},
                          {"dd.mm.yyyy. hh24:mi:ss", "02.01.2020. 10:11:12", "2020-01-02 10:11:12"},
                          {"yyyy:mm:dd", "2020:01:02", "2020-01-02"},
                          {"yyyy:mm:dd hh24:mi:ss", "2020:01:02 10:11:12", "2020-01-02 10:11:12"},
                          {"yyyy:mm:dd hh24:mi:ssTZR", "2020:01:02 10:11:12+01:00", "2020-01-02 10:11:12"},
                          {"dy mon dd hh24:mi:ss TZR yyyy", "Thu Jan 02 10:11:12 +0100 2020", "jan 02  2020 10:11:12"},
                      });
}

TEST(DBFDateFormatParser, CleansValuesOfTheOtherFormats) {
    TDBFDateFormatParser parser;
    ExpectConversions(
        parser,
        {
            // month names (C locale: "Jan" becomes "jan")
            {"dd mon yyyy", "02 Jan 2020", "02 jan 2020"},
            {"dd mon yyyy", "02 OCT 2020", "02 OCT 2020"},  // a "T" inside a word stays

            // ISODate, zone, trailing Z, fraction and T together
            {"ISODate", "ISODate(\"2020-01-02T10:11:12.123Z\")", "2020-01-02 10:11:12"},
            {"ISODate", "ISODate(\"2020-01-02T10:11:12+01:00\")", "2020-01-02 10:11:12"},
            {"ISODate", "ISODate(\"2020-01-02\")", "2020-01-02"},  // a date alone has no zone
            {"yyyy-mm-ddThh24:mi:ss.fffZ", "2020-01-02T10:11:12.123Z", "2020-01-02 10:11:12"},
            {"yyyy-mm-dd hh24:mi:ss.fffffff TZR", "2020-01-02 10:11:12.1234567 +01:00", "2020-01-02 10:11:12"},
            {"yyyy-mm-dd hh24:mi:ssTZR", "2020-01-02 10:11:12-05:00", "2020-01-02 10:11:12"},
            {"yyyy-mm-ddThh24:mi:ssTZR", "2020-01-02T10:11:12+0100", "2020-01-02 10:11:12"},
            {"dd/mon/yyyy:hh24:mi:ss TZR", "10/Oct/2000:13:55:36 -0700", "10/oct/2000:13:55:36"},
            {"dy mon dd yyyy hh24:mi:ss GMTTZR", "Thu Jan 02 2020 10:11:12 GMT+0100", "jan 02 2020 10:11:12"},
            {"yyyy-mm-dd hh24:mi:ssZ", "2020-01-02 10:11:12Z", "2020-01-02 10:11:12"},
            {"yyyy-mm-dd hh24:mi:ss.fff", "2020-01-02 10:11:12.123", "2020-01-02 10:11:12"},
            {"yyyy-mm-dd hh24:mi:ss.fff", "2020-01-02 10:11:12", "2020-01-02 10:11:12"},  // no fraction: seconds stay
            {"mon dd yyyy hh:mi:ss:fffAM", "Jan 2 2020 10:11:12:123PM", "jan 2 2020 10:11:12PM"},
            {"hh24:mi:ss:fff", "10:11:12:123", "10:11:12"},
            // weekdays
            {"dy, dd mon yyyy", "Thu, 02 Jan 2020", "02 jan 2020"},
            {"dy, dd mon yyyy hh24:mi:ss TZR", "Thu, 02 Jan 2020 10:11:12 +0100", "02 jan 2020 10:11:12"},
            // formats the kind leaves alone
            {"dd/mm/yyyy", "13/04/2020", "13/04/2020"},
            {"yyyy-mm-dd hh:mi:ss", "2020-01-02 10:11:12", "2020-01-02 10:11:12"},
            {"Auto Detect", "2020-01-02T10:11:12Z", "2020-01-02 10:11:12"},  // only the clean-up steps
            {"yyyymmdd", "", ""},
        });
}

TEST(DBFDateFormatParser, DetectsPerRecordAndReadsSpreadsheetSerials) {
    TDBFDateFormatParser parser;
    ExpectConversions(parser,
                      {
                          {"detect per record", "44000", "2020-06-18"},
                          {"Detect Per Record", "0.25", "06:00:00"},
                          {"detect per record", "44000.5", "2020-06-18 12:00:00"},
                          {"detect per record", "2", "1900-01-01"},
                          {"detect per record", "20200102", "2020-01-02"},
                          {"detect per record", "02.01.2020 10:11:12", "2020-01-02 10:11:12"},
                          {"Excel Date", "60", "1900-02-28"},
                          {"Excel Time", "0.999999", "23:59:59"},
                          {"Excel DateTime", "43999.99999999", "2020-06-17 23:59:59"},
                          {"Excel DateTime", "43999.999999999", "2020-06-18 00:00:00"},  // rounds up to the next day
                          {"Excel DateTime", "2958465.5", "9999-12-31 12:00:00"},
                      });
}

TEST(DBFDateFormatParser, SpreadsheetValuesThatAreNoDatesFail) {
    TDBFDateFormatParser parser;
    for (const char* value : {"abc", "1e400", "2958466", "-700000", "12,5.3", "nan"}) {
        EXPECT_THROW(parser.ConvertValue(value, "Excel Date"), EKalverinError) << value;
    }
}

TEST(DBFDateFormatParser, FormatListAndDefaultUseTheDisplayNames) {
    TDBFDateFormatParser parser;
    EXPECT_EQ(parser.GetDefaultFormat(), "yyyy-mm-dd hh:mi:ss");
    const auto& list = parser.GetFormatList();
    ASSERT_EQ(list.size(), 82u);
    EXPECT_EQ(list[0], "Auto Detect");
    EXPECT_EQ(list[24], "yyyy-mm-dd hh:mi:ss.nnn");
    EXPECT_EQ(parser.DisplayToFormat().Value("yyyy-mm-dd hh:mi:ss.nnn"), "yyyy-mm-dd hh24:mi:ss.fff");
    EXPECT_EQ(parser.DetectFormat("2020-01-02 10:11:12.123"), "yyyy-mm-dd hh:mi:ss.nnn");
    EXPECT_EQ(parser.DetectFormat("nothing"), "yyyy-mm-dd hh:mi:ss");
    EXPECT_TRUE(parser.IsKindFormat("YYYYMMDD"));
    EXPECT_FALSE(parser.IsKindFormat("dd/mm/yyyy"));
}

TEST(DateFormatParser, GenericParserKeepsDetectorNames) {
    TDateFormatParser parser;
    EXPECT_EQ(parser.GetDefaultFormat(), "yyyy-mm-dd hh24:mi:ss");
    EXPECT_EQ(parser.DetectFormat("2020-01-02 10:11:12.123"), "yyyy-mm-dd hh24:mi:ss.fff");
    // No kind formats and no clean-up: only spreadsheet values change.
    EXPECT_EQ(parser.ConvertValue("20200102", "yyyymmdd"), "20200102");
    EXPECT_EQ(parser.ConvertValue("44000", "detect per record"), "2020-06-18");
}

TEST(MsSqlDateFormatParser, RearrangesToYearFirstAndNumbersMonths) {
    TMsSqlDateFormatParser parser;
    EXPECT_EQ(parser.GetDefaultFormat(), "yyyy-mm-dd hh:mi:ss");
    ExpectConversions(parser, {
                                  {"dd/mm/yyyy", "13/04/2020", "2020-04-13"},
                                  {"mm/dd/yy", "04/13/20", "2020-04-13"},
                                  {"dd.mm.yyyy hh24:mi:ss", "02.01.2020 10:11:12", "2020-01-02 10:11:12"},
                                  {"yyyy_mm_dd hh24_mi_ss", "2020_01_02 10_11_12", "2020-01-02 10:11:12"},
                                  {"yyyymm", "202001", "2020-01-01"},
                                  {"yyyy-mm", "2020-01", "2020-01-01"},
                                  {"dd mon yyyy", "02 Dec 2020", "02 12 2020"},
                                  {"dy, dd mon yyyy", "Thu, 02 Jan 2020", "02 1 2020"},
                              });
}

TEST(DateFormatParser, LocaleMonthNamesBecomeEnglish) {
    test::LocaleGuard locale("de_DE.UTF-8");
    KALVERIN_REQUIRE_LOCALE(locale, "de_DE.UTF-8");
    TDBFDateFormatParser parser;
    EXPECT_EQ(parser.Translator().LocalMonths[2], "Mär");
    ExpectConversions(parser, {
                                  {"dd mon yyyy", "02 Mär 2020", "02 mar 2020"},
                                  {"dd mon yyyy", "02 Okt 2020", "02 oct 2020"},
                                  {"dd-mon-yy", "31-Dez-20", "31-dec-20"},
                                  // German has no AM/PM designators: nothing is put into the value.
                                  {"mm/dd/yyyy hh:mi:ss AM", "03/04/2020 10:11:12", "03/04/2020 10:11:12"},
                                  // A decimal comma is read as well as the point.
                                  {"Excel DateTime", "44000,5", "2020-06-18 12:00:00"},
                                  {"Excel DateTime", "44000.25", "2020-06-18 06:00:00"},
                              });
}

TEST(DateFormatParser, EnglishLocaleNamesStayAsTheyAre) {
    test::LocaleGuard locale("en_US.UTF-8");
    KALVERIN_REQUIRE_LOCALE(locale, "en_US.UTF-8");
    TDBFDateFormatParser parser;
    EXPECT_EQ(parser.Translator().LocalAmPm[0], "AM");
    EXPECT_EQ(parser.Translator().LocalAmPm[1], "PM");
    ExpectConversions(parser, {
                                  {"mm/dd/yyyy hh:mi:ss AM", "03/04/2020 10:11:12 PM", "03/04/2020 10:11:12 PM"},
                                  {"dd mon yyyy", "02 May 2020", "02 may 2020"},
                              });
}

TEST(DateFormatParser, RegisteredUnderTheirRoleNames) {
    RegisterValueClasses();
    const struct {
        const char* name;
        const char* className;
    } cases[] = {
        {"UDBFDateFormatParser.TDBFDateFormatParser", "TDBFDateFormatParser"},
        {"UMsSqlDateFormatParser.TMsSqlDateFormatParser", "TMsSqlDateFormatParser"},
        {"UDateFormatParser.TDateFormatParser", "TDateFormatParser"},
    };
    for (const auto& c : cases) {
        auto parser = TRttiUtil::CreateObjectAs<TDateFormatParser>(c.name);
        EXPECT_EQ(parser->ClassName(), c.className);
    }
    // The derived parser's own steps are in place when created by name.
    auto dbf = TRttiUtil::CreateObjectAs<TDateFormatParser>("UDBFDateFormatParser.TDBFDateFormatParser");
    EXPECT_EQ(dbf->ConvertValue("20200102", "yyyymmdd"), "2020-01-02");
}

}  // namespace
}  // namespace kalverin
