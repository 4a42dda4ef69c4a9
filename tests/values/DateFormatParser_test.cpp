/*
 * Tests how the date format parsers rewrite value text. TDateFormatParser is the generic parser;
 * TDBFDateFormatParser and TMsSqlDateFormatParser derive from it. ConvertValue takes a layout
 * chosen by detector name, by display name, by "Auto Detect" or by detect-per-record, and
 * spreadsheet serials are read as days and fractions of a day. Further tests cover the DBF
 * parser's display-name format list, local month names and AM/PM markers under a set locale, and
 * creating each parser by its registered name. ExpectConversions runs batches of format, value and
 * expected triples against one parser.
 */
#include "values/DateFormatParser.h"

#include <gtest/gtest.h>

#include "base/Error.h"
#include "base/RttiUtil.h"
#include "LocaleGuard.h"
#include "values/DBFDateFormatParser.h"
#include "values/DateLayoutReader.h"
#include "values/MsSqlDateFormatParser.h"
#include "values/ValueClassInit.h"
#include "EveryDateLayout.h"

namespace kalverin {
namespace {

// The fields are ordered format, value, expected, while ConvertValue takes the value first and the
// format second.
struct ConvertCase {
    const char* format;
    const char* value;
    const char* expected;
};

// Runs each case through the same parser instance; a failure prints format and value separated by
// " | ".
void ExpectConversions(TDateFormatParser& parser, std::initializer_list<ConvertCase> cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(parser.ConvertValue(c.value, c.format), c.expected) << c.format << " | " << c.value;
    }
}

// Every layout of the detector's table is read year first, chosen by its
// detector name, by its display name, and detected per record.
TEST(DBFDateFormatParser, ReadsEveryLayoutYearFirst) {
    TDBFDateFormatParser parser;
    ASSERT_EQ(TDateFormatDetector::Entries().size(), std::size(kEveryDateLayout));
    for (size_t i = 0; i < std::size(kEveryDateLayout); ++i) {
        const TDateLayoutCase& c = kEveryDateLayout[i];
        SCOPED_TRACE(c.format);
        EXPECT_EQ(TDateFormatDetector::Entries()[i].Format, c.format);
        EXPECT_EQ(parser.ConvertValue(c.value, c.format), c.expected);
        EXPECT_EQ(parser.ConvertValue(c.value, parser.TranslateFormat(c.format)), c.expected);
        if (TDateFormatDetector().Detect(c.value) == c.format) {
            EXPECT_EQ(parser.ConvertValue(c.value, DetectPerRecordFormat), c.expected);
        }
    }
}

// The two-digit pivot is 50: 0 to 49 give 20xx and 50 to 99 give 19xx, so 49 gives 2049 and 50
// gives 1950. A value that does not fit its layout is left unchanged: "2020012" has seven digits
// where yyyymmdd needs eight.
TEST(DBFDateFormatParser, TwoDigitYearsAndValuesOutsideTheirLayout) {
    EXPECT_EQ(FullYearOfTwoDigits(0), 2000);
    EXPECT_EQ(FullYearOfTwoDigits(49), 2049);
    EXPECT_EQ(FullYearOfTwoDigits(50), 1950);
    EXPECT_EQ(FullYearOfTwoDigits(99), 1999);
    TDBFDateFormatParser parser;
    ExpectConversions(parser, {
                                  // Month names in any letter case, whole or abbreviated.
                                  {"dd mon yyyy", "02 OCTOBER 2020", "2020-10-02"},
                                  {"mon dd, yyyy", "sept 2, 2020", "2020-09-02"},
                                  // A value without its column's layout takes the other steps.
                                  {"yyyymmdd", "2020012", "2020012"},
                                  {"yyyymmddhh24miss", "2020010210112", "2020010210112"},
                                  {"dd.mm.yyyy", "2020-01-02", "2020-01-02"},
                                  {"dd mon yyyy", "02 Foo 2020", "02 Foo 2020"},
                                  {"yyyy-mm-dd hh:mi:ss", "2020-01-02", "2020-01-02"},
                                  {"Auto Detect", "2020-01-02T10:11:12Z", "2020-01-02 10:11:12"},
                                  {"yyyymmdd", "", ""},
                                  // A day the month lacks is written as it stands, for the field to refuse.
                                  {"dd.mm.yyyy", "31.02.2020", "2020-02-31"},
                              });
}

// The expected days fit a day zero of 1899-12-30. Serial 2 is 1900-01-01, and 60 is 58 days later,
// the 59th day of 1900, 1900-02-28. A serial below one day, like 0.25, gives time only (6 of 24
// hours). 0.999999 of a day is 86399.91 seconds and is shown as 23:59:59. The format names are
// matched in any letter case.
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

// The list is "Auto Detect" followed by the 81 detector formats under display names. Index 24 is
// therefore table row 24, yyyy-mm-dd hh24:mi:ss.fff, shown as "...hh:mi:ss.nnn". DetectFormat
// answers in display names and falls back to the default when nothing is detected. IsKindFormat
// ignores letter case.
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

// The base parser uses detector names as they are and leaves layout text untouched, so only
// serials are rewritten.
TEST(DateFormatParser, GenericParserKeepsDetectorNames) {
    TDateFormatParser parser;
    EXPECT_EQ(parser.GetDefaultFormat(), "yyyy-mm-dd hh24:mi:ss");
    EXPECT_EQ(parser.DetectFormat("2020-01-02 10:11:12.123"), "yyyy-mm-dd hh24:mi:ss.fff");
    // No kind formats and no clean-up: only spreadsheet values change.
    EXPECT_EQ(parser.ConvertValue("20200102", "yyyymmdd"), "20200102");
    EXPECT_EQ(parser.ConvertValue("44000", "detect per record"), "2020-06-18");
}

// Results are year first with "-" and ":" separators, and yyyymm and yyyy-mm gain day 01. Layouts
// with month names keep their own order and only swap the name for an unpadded month number,
// dropping the weekday: "Thu, 02 Jan 2020" gives "02 1 2020".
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
    // The guard sets the process locale for the length of the test; the macro checks that this
    // locale actually took hold.
    test::LocaleGuard locale("de_DE.UTF-8");
    KALVERIN_REQUIRE_LOCALE(locale, "de_DE.UTF-8");
    TDBFDateFormatParser parser;
    // LocalMonths is zero-based, so index 2 is the third month.
    EXPECT_EQ(parser.Translator().LocalMonths[2], "Mär");
    ExpectConversions(parser, {
                                  {"dd mon yyyy", "02 Mär 2020", "2020-03-02"},
                                  {"dd mon yyyy", "02 Okt 2020", "2020-10-02"},
                                  {"dd-mon-yy", "31-Dez-20", "2020-12-31"},
                                  // German has no AM/PM designators: nothing is put into the value.
                                  {"mm/dd/yyyy hh:mi:ss AM", "03/04/2020 10:11:12", "03/04/2020 10:11:12"},
                                  // A decimal comma is read as well as the point.
                                  {"Excel DateTime", "44000,5", "2020-06-18 12:00:00"},
                                  {"Excel DateTime", "44000.25", "2020-06-18 06:00:00"},
                              });
}

// Under en_US the markers are the English ones, so "PM" adds 12 to the hour: 10:11:12 PM gives
// 22:11:12.
TEST(DateFormatParser, EnglishLocaleNamesStayAsTheyAre) {
    test::LocaleGuard locale("en_US.UTF-8");
    KALVERIN_REQUIRE_LOCALE(locale, "en_US.UTF-8");
    TDBFDateFormatParser parser;
    EXPECT_EQ(parser.Translator().LocalAmPm[0], "AM");
    EXPECT_EQ(parser.Translator().LocalAmPm[1], "PM");
    ExpectConversions(parser, {
                                  {"mm/dd/yyyy hh:mi:ss AM", "03/04/2020 10:11:12 PM", "2020-03-04 22:11:12"},
                                  {"dd mon yyyy", "02 May 2020", "2020-05-02"},
                              });
}

TEST(DateFormatParser, RegisteredUnderTheirRoleNames) {
    // Registration must run before any class can be created from its "Unit.Class" name.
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
