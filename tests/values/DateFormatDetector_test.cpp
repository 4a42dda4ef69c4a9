/*
 * Tests the date-format detector and its use on sample columns. The first block holds one sample
 * value for each detector expression. It checks that this table matches
 * TDateFormatDetector::Entries() in size and order. Each value must then be named by its own row,
 * which also exercises trimming, letter case, ordering and the numeric serial fallback. The second
 * block builds one-text-per-row columns with Column. It checks how TDateFormatParser's
 * DetectFromSamples and DetectPerColumn walk those rows, and what each returns when nothing fits.
 */
#include "values/DateFormatDetector.h"

#include <gtest/gtest.h>

#include "values/DateFormatParser.h"

namespace kalverin {
namespace {

// An input text and the name Detect must return for it; both are compared by text, so the expected
// names must match the detector's spelling exactly.
struct DetectCase {
    const char* value;
    const char* format;
};

// One value for each expression of the table, in table order; each must be
// named by its own expression and by no earlier one.
const DetectCase kEveryExpression[] = {
    {"10/Oct/2000:13:55:36 -0700", "dd/mon/yyyy:hh24:mi:ss TZR"},
    {"Jan 2 2020 10:11AM", "mon dd yyyy hh:miAM"},
    {"03/04/2020", "mm/dd/yyyy"},
    {"2020.01.02", "yyyy.mm.dd"},
    {"13/04/2020", "dd/mm/yyyy"},
    {"13.04.2020", "dd.mm.yyyy"},
    {"13-04-2020", "dd-mm-yyyy"},
    {"02 Jan 2020", "dd mon yyyy"},
    {"Jan 2, 2020", "mon dd, yyyy"},
    {"10:11:12", "hh24:mi:ss"},
    {"Jan 2 2020 10:11:12:123PM", "mon dd yyyy hh:mi:ss:fffAM"},
    {"04-13-2020", "mm-dd-yyyy"},
    {"2020/01/02", "yyyy/mm/dd"},
    {"20200102", "yyyymmdd"},
    {"20200102101112", "yyyymmddhh24miss"},
    {"02 Jan 2020 10:11:12:123", "dd mon yyyy hh24:mi:ss:fff"},
    {"10:11:12:123", "hh24:mi:ss:fff"},
    {"10:11:12 PM", "hh24:mi:ss AM"},
    {"2020-01-02 10:11:12", "yyyy-mm-dd hh24:mi:ss"},
    {"2020-01-02 10:11", "yyyy-mm-dd hh24:mi"},
    {"20200102 10:11:12", "yyyymmdd hh24:mi:ss"},
    {"2020-01-02 10:11:12.1", "yyyy-mm-dd hh24:mi:ss.f"},
    {"2020-01-02 10:11:12.12", "yyyy-mm-dd hh24:mi:ss.ff"},
    {"2020-01-02 10:11:12.123", "yyyy-mm-dd hh24:mi:ss.fff"},
    {"2020-01-02T10:11:12.123", "yyyy-mm-ddThh24:mi:ss.fff"},
    {"2020.01.02 10:11:12.123", "yyyy.mm.dd hh24:mi:ss.fff"},
    {"03/04/20", "mm/dd/yy"},
    {"20.01.02", "yy.mm.dd"},
    {"13/04/20", "dd/mm/yy"},
    {"13.04.35", "dd.mm.yy"},
    {"13-04-20", "dd-mm-yy"},
    {"02 Jan 20", "dd mon yy"},
    {"Jan 2, 20", "mon dd, yy"},
    {"04-13-20", "mm-dd-yy"},
    {"35/04/13", "yy/mm/dd"},
    {"200102", "yymmdd"},
    {"202001", "yyyymm"},
    {"2020-01", "yyyy-mm"},
    {"03/04/20 10:11:12 PM", "mm/dd/yy hh:mi:ss AM"},
    {"2020-01-02", "yyyy-mm-dd"},
    {"13/04/2020 10:11:12", "dd/mm/yyyy hh24:mi:ss"},
    {"04.13.2020 10.11.12", "mm.dd.yyyy hh24.mi.ss"},
    {"2020/01/02 10:11", "yyyy/mm/dd hh24:mi"},
    {"13/04/2020 10:11", "dd/mm/yyyy hh24:mi"},
    {"02-Jan-20", "dd-mon-yy"},
    {"2020/01/02 PM 10:11:12", "yyyy/mm/dd AM hh:mi:ss"},
    {"2020-01-02 PM 10:11:12", "yyyy-mm-dd AM hh:mi:ss"},
    {"2020-01-02-10.11.12.123456", "yyyy-mm-dd-hh24.mi.ss.ffffff"},
    {"2020-01-02 10:11:12.123456", "yyyy-mm-dd hh24:mi:ss.ffffff"},
    {"2020-01-02 10:11:12.1234567", "yyyy-mm-dd hh24:mi:ss.fffffff"},
    {"2020-01-02 10:11:12.123456789", "yyyy-mm-dd hh24:mi:ss.fffffffff"},
    {"2020-01-02 10:11:12.1234567 +01:00", "yyyy-mm-dd hh24:mi:ss.fffffff TZR"},
    {"2020-01-02 10:11:12.123456+01:00", "yyyy-mm-dd hh24:mi:ss.ffffffTZR"},
    {"Thu, 02 Jan 2020", "dy, dd mon yyyy"},
    {"Thu, 02 Jan 2020 10:11:12 +0100", "dy, dd mon yyyy hh24:mi:ss TZR"},
    {"Thu Jan 02 2020 10:11:12 GMT+0100", "dy mon dd yyyy hh24:mi:ss GMTTZR"},
    {"Thu Jan 02 10:11:12 +0100 2020", "dy mon dd hh24:mi:ss TZR yyyy"},
    {"ISODate(\"2020-01-02T10:11:12.123Z\")", "ISODate"},
    {"2020-01-02 10:11:12+01:00", "yyyy-mm-dd hh24:mi:ssTZR"},
    {"2020-01-02 10:11:12Z", "yyyy-mm-dd hh24:mi:ssZ"},
    {"2020-01-02T10:11:12Z", "yyyy-mm-ddThh24:mi:ssZ"},
    {"2020-01-02T10:11:12.123Z", "yyyy-mm-ddThh24:mi:ss.fffZ"},
    {"2020-01-02T10:11:12.123456Z", "yyyy-mm-ddThh24:mi:ss.ffffffZ"},
    {"2020-01-02T10:11:12.123456", "yyyy-mm-ddThh24:mi:ss.ffffff"},
    {"2020-01-02T10:11:12+01:00", "yyyy-mm-ddThh24:mi:ssTZR"},
    {"2020-01-02T10:11:12.123+01:00", "yyyy-mm-ddThh24:mi:ss.fffTZR"},
    {"02.01.2020.", "dd.mm.yyyy."},
    {"02.01.2020. 10:11:12", "dd.mm.yyyy. hh24:mi:ss"},
    {"02.01.2020 10:11:12", "dd.mm.yyyy hh24:mi:ss"},
    {"2020/01/02 10:11:12", "yyyy/mm/dd hh24:mi:ss"},
    {"03/04/20 10:11:12", "mm/dd/yy hh24:mi:ss"},
    {"03/04/2020 10:11:12 PM", "mm/dd/yyyy hh:mi:ss AM"},
    {"13/04/2020 10:11:12 PM", "dd/mm/yyyy hh:mi:ss AM"},
    {"03/04/20 10:11 PM", "mm/dd/yy hh:mi AM"},
    {"13/04/2020 10.11", "dd/mm/yyyy hh24.mi"},
    {"2020_01_02_10:11:12", "yyyy_mm_dd_hh24:mi:ss"},
    {"2020_01_02 10:11:12", "yyyy_mm_dd hh24:mi:ss"},
    {"2020_01_02 10_11_12", "yyyy_mm_dd hh24_mi_ss"},
    {"2020:01:02", "yyyy:mm:dd"},
    {"2020:01:02 10:11:12", "yyyy:mm:dd hh24:mi:ss"},
    {"2020:01:02 10:11:12+01:00", "yyyy:mm:dd hh24:mi:ssTZR"},
};

// Keeps kEveryExpression in step with the detector table. Both must have 81 rows, and position i
// must name the same format in both, so adding or moving an expression means changing the table,
// this count and the test name together. The streamed i + 1 reports a one-based row on failure.
TEST(DateFormatDetector, TableHasTheEightyOneFormatsInOrder) {
    const auto& entries = TDateFormatDetector::Entries();
    ASSERT_EQ(entries.size(), 81u);
    ASSERT_EQ(std::size(kEveryExpression), 81u);
    // Comparing by position is what lets EveryExpressionNamesItsValue prove that no earlier,
    // broader expression catches a later row's value.
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].Format, kEveryExpression[i].format) << i + 1;
}

// Detect tries the expressions in table order. A value wrongly caught by an earlier row fails here
// with the earlier row's name, and the failing value is printed.
TEST(DateFormatDetector, EveryExpressionNamesItsValue) {
    TDateFormatDetector detector;
    for (const auto& c : kEveryExpression) EXPECT_EQ(detector.Detect(c.value), c.format) << c.value;
}

// Surrounding spaces and tabs are dropped and letters are matched without regard to case. So "t"
// and "z" match the T and Z of the ISO layouts, and "isodate(...)" matches ISODate even with a
// date-only argument.
TEST(DateFormatDetector, ValuesAreTrimmedAndUpperCased) {
    TDateFormatDetector detector;
    const DetectCase cases[] = {
        {"  2020-01-02 10:11:12\t", "yyyy-mm-dd hh24:mi:ss"},
        {"2020-01-02t10:11:12.123z", "yyyy-mm-ddThh24:mi:ss.fffZ"},
        {"isodate(\"2020-01-02\")", "ISODate"},
        {"jan 2, 2020", "mon dd, yyyy"},
    };
    for (const auto& c : cases) EXPECT_EQ(detector.Detect(c.value), c.format) << c.value;
}

// Traced against the table: "03/04/2020" fits both mm/dd/yyyy (row 3) and dd/mm/yyyy (row 5), and
// row 3 wins. "03-04-2020" fits dd-mm-yyyy (row 7) before mm-dd-yyyy (row 12). "04-13-2020" only
// fits row 12 because 13 is no month.
TEST(DateFormatDetector, OrderDecidesAmbiguousValues) {
    TDateFormatDetector detector;
    const DetectCase cases[] = {
        {"03/04/2020", "mm/dd/yyyy"},  // month-first is tried before day-first
        {"13/04/2020", "dd/mm/yyyy"},  // no 13th month: only day-first fits
        {"03-04-2020", "dd-mm-yyyy"},  // with "-" day-first comes first
        {"04-13-2020", "mm-dd-yyyy"}, {"03/04/20", "mm/dd/yy"}, {"13/04/20", "dd/mm/yy"},
        {"20.01.02", "yy.mm.dd"},  // year-first two-digit form before dd.mm.yy
        {"20200102", "yyyymmdd"},     {"200102", "yymmdd"},     {"202001", "yyyymm"},
    };
    for (const auto& c : cases) EXPECT_EQ(detector.Detect(c.value), c.format) << c.value;
}

// A plain digit run gives ExcelDate and a number with a fractional part or a trailing point gives
// ExcelDateTime, so "0.5" counts as a date-time. "123456" fits neither yymmdd nor yyyymm (months
// 34 and 56) and is not taken as a serial either. Negative numbers, out-of-range days or months,
// and empty text all give CannotDetect.
TEST(DateFormatDetector, NumbersAreSpreadsheetSerials) {
    TDateFormatDetector detector;
    const DetectCase cases[] = {
        {"44000", ExcelDate},         {"44000.5", ExcelDateTime}, {"0.5", ExcelDateTime},
        {"44000.", ExcelDateTime},    {"123456", CannotDetect},   {"abc", CannotDetect},
        {"", CannotDetect},           {"-5", CannotDetect},       {"32/01/2020", CannotDetect},
        {"2020-13-01", CannotDetect}, {"\xff\xfe", CannotDetect},
    };
    for (const auto& c : cases) EXPECT_EQ(detector.Detect(c.value), c.format) << c.value;
}

}  // namespace
}  // namespace kalverin

namespace kalverin {
namespace {

// Builds sample rows of two cells each, a fixed "x" and then the given text. Column index 1 is
// therefore the text under test, and index 2 lies past the end of every row.
TSampleRows Column(std::initializer_list<const char*> texts) {
    TSampleRows rows;
    for (const char* t : texts) rows.push_back({"x", t});
    return rows;
}

// DetectFromSamples looks at column 1 row by row. It skips empty, "N/A" and undetectable texts and
// stops at the first value whose layout is settled. For {"03/04/2020", "13/04/2020"} the first
// value is ambiguous, and the second rules out month-first, giving dd/mm/yyyy. Two ambiguous
// values keep the first guess, mm/dd/yyyy. With nothing usable, the result is the default
// "yyyy-mm-dd hh24:mi:ss".
TEST(DetectFromSamples, WalksUntilAValueSettlesTheLayout) {
    TDateFormatParser parser;  // generic: formats come back untranslated
    struct Case {
        TSampleRows samples;
        const char* expected;
    } cases[] = {
        {Column({"03/04/2020", "13/04/2020"}), "dd/mm/yyyy"},
        {Column({"03/04/2020", "05/06/2020"}), "mm/dd/yyyy"},
        {Column({"", "N/A", "n/a"}), "yyyy-mm-dd hh24:mi:ss"},  // nothing to look at: default
        {Column({"abc", "2020-01-02"}), "yyyy-mm-dd"},          // undetectable texts are passed over
        {Column({"2020-01-02", "13/04/2020"}), "yyyy-mm-dd"},   // the first settled layout ends the walk
        {Column({"abc", "xyz"}), "yyyy-mm-dd hh24:mi:ss"},
        {Column({"03/04/2020", "garbage"}), "mm/dd/yyyy"},  // an ambiguous layout beats none
        {TSampleRows{}, "yyyy-mm-dd hh24:mi:ss"},
    };
    for (const auto& c : cases) EXPECT_EQ(parser.DetectFromSamples(c.samples, 1), c.expected);
}

// With every row only two cells wide, column 2 yields no text to inspect, so the default comes
// back rather than an error.
TEST(DetectFromSamples, ColumnOutsideTheFirstRowGivesTheDefault) {
    TDateFormatParser parser;
    EXPECT_EQ(parser.DetectFromSamples(Column({"2020-01-02"}), 2), "yyyy-mm-dd hh24:mi:ss");
}

// DetectPerColumn returns the detector's own names rather than a default. Only empty texts are
// skipped, so "N/A" reaches the detector and yields its mixed-case "Cannot Detect". A column with
// no non-empty text, no rows or an index past the row width yields the upper-case "CANNOT DETECT",
// as the cases here show.
TEST(DetectPerColumn, KeepsDetectorNamesAndOnlySkipsEmptyTexts) {
    TDateFormatParser parser;
    struct Case {
        TSampleRows samples;
        const char* expected;
    } cases[] = {
        {Column({"03/04/2020", "13/04/2020"}), "dd/mm/yyyy"},
        {Column({"", "20200102"}), "yyyymmdd"},
        {Column({"N/A"}), "Cannot Detect"},  // "N/A" is looked at here
        {Column({"", ""}), "CANNOT DETECT"},
        {Column({"03/04/20 10:11:12 PM", "03/04/20 10:11:12 PM"}), "mm/dd/yy hh:mi:ss AM"},
        {Column({"44000"}), "Excel Date"},
        {TSampleRows{}, "CANNOT DETECT"},
    };
    for (const auto& c : cases) EXPECT_EQ(parser.DetectPerColumn(c.samples, 1), c.expected);
    // Index 5 lies past the two cells of each row, so no text is read.
    EXPECT_EQ(parser.DetectPerColumn(Column({"2020-01-02"}), 5), "CANNOT DETECT");
}

}  // namespace
}  // namespace kalverin
