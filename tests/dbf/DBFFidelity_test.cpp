// What the store writes is what other programs read, and what they wrote is
// read right or refused with a clear error: code-page marks, field names,
// numbers with their decimals, NULLs, tables with odd layouts, limits of the
// formats and damaged memo references.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "DBFTestUtil.h"
#include "TestSupport.h"
#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/codec/DBFCodePage.h"
#include "dbf/codec/DBFDateTime.h"
#include "dbf/formats/DBFFieldNames.h"
#include "dbf/formats/DBFVisualFoxPro.h"

namespace kalverin::test {
namespace {

// Runs `run` and returns the message of any EKalverinError it throws, or an empty string when it
// returns normally; other exception types pass through to the test, so an empty result means the
// call succeeded.
std::string ErrorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const EKalverinError& e) {
        return e.Message();
    }
    return "";
}

// Every value of every live record, "NULL" for null, '|' between fields.
std::string ReadAll(TDBFDBase& table) {
    // Builds one line per record in file order, so the expected strings in the tests also check
    // record order and how many records were written.
    std::string out;
    for (table.First(); !table.Eof(); table.Next()) {
        // A record that cannot be read ends the listing instead of producing a partial line.
        if (!table.ReadRecord()) break;
        if (table.GetRecordDeleted()) continue;
        for (int i = 0; i < table.GetFieldCount(); ++i) {
            // System fields, such as the Visual FoxPro null-flag field, are left out, so the text
            // shows only the columns the test created.
            if (table.IsSystemField(i)) continue;
            out += i ? "|" : "";
            out += table.GetFieldNull(i) ? "NULL" : table.GetFieldValue(i).AsText();
        }
        out += "\n";
    }
    return out;
}

// ParseDBFCodePage accepts bare numbers, a "cp" prefix in any case and "windows-" names with
// surrounding blanks; an empty text and "0" both give 0.
TEST(DBFCodePages, NamesOfCodePagesAreReadOrRefused) {
    const std::pair<const char*, int> good[] = {{"1250", 1250},           {"cp1251", 1251}, {"CP866", 866},
                                                {" windows-1253 ", 1253}, {"", 0},          {"0", 0}};
    for (const auto& [text, page] : good) EXPECT_EQ(ParseDBFCodePage(text), page) << text;
    // These names are refused either because they are not code-page names at all or because they
    // name a code page the table writer does not know.
    for (const char* bad : {"abc", "65001", "932", "99999", "-1252", "12.5", "cp"}) {
        const std::string error = ErrorOf([&] { ParseDBFCodePage(bad); });
        EXPECT_NE(error.find("Unknown code page"), std::string::npos) << bad;
        EXPECT_NE(error.find("1252"), std::string::npos) << error;  // the message lists the code pages there are
    }
}

TEST(DBFCodePages, NewTablesCarryTheMarkAndOpenByIt) {
    struct Case {
        int codePage;
        uint8_t id;
        const char* driver;  // dBASE VII language driver
        const char* python;  // the codec dbfread names for the id
        std::string text;
    };
    // Each code page is paired with the mark byte expected at header offset 29, and with a sample
    // text that uses characters outside plain ASCII in that code page.
    const Case cases[] = {
        {1252, 0x03, "DBWINUS0", "cp1252", "Grüße"}, {1250, 0xC8, "ANCZECH", "cp1250", "Łódź"},
        {1251, 0xC9, "ANCYRR", "cp1251", "Москва"},  {1253, 0xCB, "ANGREEK1", "cp1253", "Αθήνα"},
        {866, 0x65, "DB866RU0", "cp866", "Киев"},    {437, 0x01, "DB437US0", "cp437", "Çaño"},
    };
    for (const auto& c : cases) {
        for (TDBFFormat format : {TDBFFormat::dfdBaseIII, TDBFFormat::dfVisualFoxPro, TDBFFormat::dfdBaseVII}) {
            SCOPED_TRACE(std::to_string(c.codePage) + " " + DBFFormatName(format));
            TempDir dir;
            // The code page is given when the table is created; the reopen below passes 0, so the
            // page can only come from the byte written here.
            auto table = MakeDBFTable(dir.Path(), "t", format, c.codePage);
            table->CreateTable(Members({Col("NAME", "Char", 20)}));
            Insert(*table, {TVirtualValue::Text(c.text)});
            table->Close();
            const std::string bytes = ReadFile(dir.File("t.DBF"));
            // Byte 29 of the header is where each of the three formats is expected to carry the
            // code-page mark.
            EXPECT_EQ(uint8_t(bytes[29]), c.id);
            if (format == TDBFFormat::dfdBaseVII) {
                // In dBASE VII the language driver name is read as a NUL-terminated string that
                // starts at byte 32, just after the 32-byte header.
                EXPECT_EQ(std::string(bytes.c_str() + 32), c.driver);
            }
            // Opened without a code page, the table reads by its mark.
            auto reopened = MakeDBFTable(dir.Path(), "t", format, 0);
            reopened->Open();
            EXPECT_EQ(reopened->CodePage(), c.codePage);
            EXPECT_EQ(ReadAll(*reopened), c.text + "\n");
            if (format == TDBFFormat::dfdBaseVII) continue;  // dbfread does not read dBASE VII descriptors
            // dbfread decodes the text by the mark alone.
            auto peer = RunCommand(
                "/usr/bin/python3 -c \"import dbfread,sys; t=dbfread.DBF(sys.argv[1]); "
                "print(t.encoding); [print(r['NAME']) for r in t]\" " +
                    ShellQuote(dir.File("t.DBF")),
                false);
            // dbfread prints its encoding name first and then the decoded text, so this line
            // checks both the mark it found and the bytes written.
            EXPECT_EQ(peer.output, std::string(c.python) + "\n" + c.text + "\n");
        }
    }
    // A given code page wins over the mark; a table without mark reads as 1252.
    TempDir dir;
    // The table is created with mark 1251 and then opened with 1250, so a matching result can only
    // come from the page given to the reader.
    auto table = MakeDBFTable(dir.Path(), "t", TDBFFormat::dfdBaseIII, 1251);
    table->CreateTable(Members({Col("NAME", "Char", 20)}));
    table->Close();
    auto given = MakeDBFTable(dir.Path(), "t", TDBFFormat::dfdBaseIII, 1250);
    given->Open();
    EXPECT_EQ(given->CodePage(), 1250);
    given->Close();
    std::string bytes = ReadFile(dir.File("t.DBF"));
    // Clearing byte 29 leaves a table with no mark; the reader must then fall back to 1252 instead
    // of failing or keeping the old page.
    bytes[29] = 0;
    WriteFile(dir.File("t.DBF"), bytes);
    auto unmarked = MakeDBFTable(dir.Path(), "t", TDBFFormat::dfdBaseIII, 0);
    unmarked->Open();
    EXPECT_EQ(unmarked->CodePage(), 1252);
}

// Field names are cut to the format's limit (10 bytes for dBASE III and Visual FoxPro, 32 for
// dBASE VII), and clashes after the cut get a numbered suffix.
TEST(DBFFieldNames, CreatedNamesHoldTenBytesAndATerminator) {
    const std::vector<std::string> columns{"Discontinued", "DiscontinuedAt", "c_smallmoney", "Short",
                                           "c_uniqueidentifier_with_a_very_long_name_indeed"};
    struct Case {
        TDBFFormat format;
        std::vector<std::string> names;
    };
    // Only "c_uniqueidentifier_with_a_very_long_name_indeed" is over 32 characters, so in dBASE
    // VII it is the only name that is cut.
    const Case cases[] = {
        {TDBFFormat::dfdBaseIII, {"Discontinu", "Discontin1", "c_smallmon", "Short", "c_uniqueid"}},
        {TDBFFormat::dfVisualFoxPro, {"Discontinu", "Discontin1", "c_smallmon", "Short", "c_uniqueid"}},
        {TDBFFormat::dfdBaseVII,
         {"Discontinued", "DiscontinuedAt", "c_smallmoney", "Short", "c_uniqueidentifier_with_a_very_l"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(DBFFormatName(c.format));
        // "Discontinued" and "DiscontinuedAt" cut to the same ten bytes: the
        // second gets "_1" in place of its last characters.
        std::vector<std::string> expected = c.names;
        // The second name in each list is replaced here, so the "Discontin1" written in the cases
        // is never what is compared.
        if (c.format != TDBFFormat::dfdBaseVII) expected[1] = "Disconti_1";
        EXPECT_EQ(MakeDBFFieldNames(columns, c.format), expected);
        TempDir dir;
        std::vector<TColumnInfo> cols;
        for (const auto& name : columns) cols.push_back(Col(name, "Char", 5));
        auto table = CreateTable(dir.Path(), "t", c.format, Members(cols));
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(table->GetFieldName(i), expected[size_t(i)]);
            if (c.format != TDBFFormat::dfdBaseVII) {
                // Byte 10 of a stored name is its terminator, so a ten-byte name still leaves a
                // zero after it.
                EXPECT_EQ(table->GetField(i)[10], 0);
            }
        }
    }
    // Eleven-byte names other programs wrote still read in full.
    TempDir dir;
    auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfdBaseIII, Members({Col("A", "Char", 3)}));
    table->Close();
    std::string bytes = ReadFile(dir.File("t.DBF"));
    // Bytes 32 to 42 are the first descriptor's whole name area; writing eleven letters leaves no
    // terminator, and the reader must stop at the area's end.
    bytes.replace(32, 11, "ELEVENCHARS");
    WriteFile(dir.File("t.DBF"), bytes);
    EXPECT_EQ(OpenTable(dir.Path(), "t")->GetFieldName(0), "ELEVENCHARS");
}

// Each value is written with exactly the field's decimals, and the rounded counter shows whether
// fraction digits were dropped; an empty `stored` means the insert must fail and leave no record
// behind.
TEST(DBFNumbers, NumericFieldsGetExactlyTheirDecimals) {
    struct Case {
        int width, decimals;
        TVirtualValue value;
        std::string stored;  // empty: refused
        bool rounded;
    };
    // In the N(3,2) case "0.5" needs four characters as "0.50", so the leading zero is dropped to
    // fit ".50". In the N(8,3) case the currency 123456 is 12.3456, which rounds to 12.346. In the
    // N(5,2) case "123.4" would need six characters as "123.40" and is refused.
    const Case cases[] = {
        {14, 2, TVirtualValue::Text("966.1"), "        966.10", false},
        {20, 4, TVirtualValue::Integer(5000), "           5000.0000", false},
        {20, 4, TVirtualValue::Text("922337203685477.5807"), "922337203685477.5807", false},
        {20, 10, TVirtualValue::Float(-1.5e-10), "       -0.0000000002", true},
        {20, 0, TVirtualValue::Float(1e-300), "                   0", true},
        {10, 2, TVirtualValue::Float(3.14159), "      3.14", true},
        {10, 2, TVirtualValue::Text("-2.005"), "     -2.01", true},
        {3, 2, TVirtualValue::Text("0.5"), ".50", false},
        {5, 0, TVirtualValue::Float(12345.0), "12345", false},
        {8, 3, TVirtualValue::Currency({123456}), "  12.346", true},
        {20, 4, TVirtualValue::Text("-922337203685477.5808"), "", false},  // 21 characters
        {20, 10, TVirtualValue::Float(1e300), "", false},
        {5, 2, TVirtualValue::Text("123.4"), "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.AsText() + " in N(" + std::to_string(c.width) + "," + std::to_string(c.decimals) + ")");
        TempDir dir;
        auto table =
            CreateTable(dir.Path(), "t", TDBFFormat::dfdBaseIII, Members({Col("N", "Numeric", c.width, c.decimals)}));
        std::vector<TVirtualValue> row{c.value};
        const std::string error = ErrorOf([&] { table->InsertRecord(row); });
        // A refused value must leave the table empty, so a failing insert writes no partial
        // record.
        if (c.stored.empty()) {
            EXPECT_NE(error.find("does not fit the numeric field N of table"), std::string::npos) << error;
            EXPECT_EQ(table->GetRecordCount(), 0);
            continue;
        }
        ASSERT_EQ(error, "");
        EXPECT_EQ(FieldBytesOf(*table, 0), c.stored);
        // Rounded counts the fields of the last insert whose value lost digits; with one field it
        // is 0 or 1.
        EXPECT_EQ(table->LastRecordChanges().Rounded, c.rounded ? 1u : 0u);
    }
}

// A Visual FoxPro Currency field holds four decimals: a value with more is
// stored rounded and counted so, never rounded in silence.
TEST(DBFNumbers, CurrencyFieldsCountWhatTheyRound) {
    // Each case pairs a value with the expected signed 64-bit count of ten-thousandths and whether
    // rounding is reported.
    struct Case {
        TVirtualValue value;
        int64_t stored;  // in ten-thousandths
        bool rounded;
    };
    // -2.00005 is -20000.5 ten-thousandths and rounds away from zero to -20001. Trailing zeros, as
    // in "3.10000", are not counted as rounding. Float 0.1 is also not counted, even though the
    // double is not exactly one tenth.
    const Case cases[] = {
        {TVirtualValue::Text("12.5"), 125000, false},    {TVirtualValue::Text("1.23456"), 12346, true},
        {TVirtualValue::Text("-2.00005"), -20001, true}, {TVirtualValue::Text("3.10000"), 31000, false},
        {TVirtualValue::Float(0.1), 1000, false},        {TVirtualValue::Float(1.00005), 10001, true},
        {TVirtualValue::Integer(7), 70000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.AsText());
        TempDir dir;
        auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfVisualFoxPro, Members({Col("Y", "Currency")}));
        Insert(*table, {c.value});
        const std::string bytes = FieldBytesOf(*table, 0);
        ASSERT_EQ(bytes.size(), 8u);
        int64_t stored = 0;
        // The eight field bytes are read as a little-endian integer, starting from the most
        // significant byte 7; for 12.5 that gives 125000.
        for (int i = 7; i >= 0; --i) stored = stored * 256 + static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(table->LastRecordChanges().Rounded, c.rounded ? 1u : 0u);
    }
}

// Numeric and Float fields written here must read back in dbfread as the same numbers, shown with
// Python repr.
TEST(DBFNumbers, PeersReadTheNumbersAsWritten) {
    TempDir dir;
    auto table = CreateTable(
        dir.Path(), "t", TDBFFormat::dfVisualFoxPro,
        Members({Col("A", "Numeric", 14, 2, true), Col("B", "Numeric", 20, 4, true), Col("C", "Float", 20, 10, true)}));
    // -1.5e-10 in a field with 10 decimals is stored as -0.0000000002, as in the N(20,10) case
    // above, so dbfread reads -2e-10.
    Insert(*table, {TVirtualValue::Text("966.1"), TVirtualValue::Integer(5000), TVirtualValue::Float(-1.5e-10)});
    table->Close();
    auto peer = RunCommand(
        "/usr/bin/python3 -c \"import dbfread,sys; "
        "[print(repr(r['A']), repr(r['B']), repr(r['C'])) for r in dbfread.DBF(sys.argv[1])]\" " +
            ShellQuote(dir.File("t.DBF")),
        false);
    EXPECT_EQ(peer.output, "966.1 5000.0 -2e-10\n");
}

// In these dBASE VII binary fields an all-zero field means NULL, so zero and the zero day must be
// stored with other bytes.
TEST(DBFNulls, DBaseVIILongDoubleAndTimestampHoldNullApartFromZero) {
    TempDir dir;
    auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfdBaseVII,
                             Members({Col("I", "Integer"), Col("O", "Double"), Col("T", "Timestamp")}));
    // Default-constructed values are NULL for all three fields.
    Insert(*table, {TVirtualValue(), TVirtualValue(), TVirtualValue()});
    EXPECT_EQ(Hex(FieldBytesOf(*table, 0)), "00 00 00 00");
    EXPECT_EQ(Hex(FieldBytesOf(*table, 1)), "00 00 00 00 00 00 00 00");
    EXPECT_EQ(Hex(FieldBytesOf(*table, 2)), "00 00 00 00 00 00 00 00");
    // Zero, and the day 1899-12-30 whose day count from the usual epoch is 0.
    Insert(*table, {TVirtualValue::Integer(0), TVirtualValue::Float(0), TVirtualValue::Text("1899-12-30 00:00:00")});
    // Integer and double zero are stored with the top bit set, so their bytes are different from
    // the all-zero NULL form.
    EXPECT_EQ(Hex(FieldBytesOf(*table, 0)), "80 00 00 00");
    EXPECT_EQ(Hex(FieldBytesOf(*table, 1)), "80 00 00 00 00 00 00 00");
    EXPECT_NE(Hex(FieldBytesOf(*table, 2)), "00 00 00 00 00 00 00 00");
    Insert(*table,
           {TVirtualValue::Integer(-1), TVirtualValue::Float(-0.0), TVirtualValue::Text("0001-01-01 00:00:00")});
    // The double -0.0 is stored as 7F FF ... FF, which is different both from NULL and from the 80
    // 00 ... 00 form used for +0.0.
    EXPECT_EQ(Hex(FieldBytesOf(*table, 1)), "7F FF FF FF FF FF FF FF");
    table->Close();
    // Reading back the three rows shows NULL, zero and negative zero as three different results,
    // and dates before the usual epoch are also kept.
    EXPECT_EQ(ReadAll(*OpenTable(dir.Path(), "t")), "NULL|NULL|NULL\n0|0|1899-12-30\n-1|-0|0001-01-01\n");
    // A fresh open of the saved table receives INT32_MIN in field I; the error must name the value
    // and the field.
    const std::string error = ErrorOf([&] {
        auto t = OpenTable(dir.Path(), "t");
        Insert(*t, {TVirtualValue::Integer(INT32_MIN), TVirtualValue()});
    });
    EXPECT_NE(error.find("-2147483648 does not fit field I"), std::string::npos) << error;
}

// A DateTime or Timestamp must return the millisecond part of the day it was stored with, in both
// Visual FoxPro and dBASE VII.
TEST(DBFDateTimes, MillisecondsReadBackAsStoredUpToTheLastOfTheRange) {
    // Both fields store milliseconds; reading them back keeps them, also in
    // the last second of 9999-12-31, which rounded to whole seconds would be
    // a day past the range and the table unreadable.
    for (const auto& [format, type] :
         {std::pair{TDBFFormat::dfVisualFoxPro, "DateTime"}, std::pair{TDBFFormat::dfdBaseVII, "Timestamp"}}) {
        SCOPED_TRACE(type);
        TempDir dir;
        auto table = CreateTable(dir.Path(), "t", format, Members({Col("T", type)}));
        Insert(*table, {TVirtualValue::Text("2018-03-19 10:20:30.600")});
        Insert(*table, {TVirtualValue::Text("9999-12-31 23:59:59.997")});
        table->Close();
        auto again = OpenTable(dir.Path(), "t");
        std::vector<int64_t> msOfDay;
        for (again->First(); !again->Eof(); again->Next()) {
            ASSERT_TRUE(again->ReadRecord());
            const TVirtualValue value = again->GetFieldValue(0);
            // The value must come back as a TDateTimeValue; a null pointer here means some other
            // type was returned, and the assertion then prints that value's text.
            const auto* stamp = std::get_if<TDateTimeValue>(&value.Value);
            ASSERT_NE(stamp, nullptr) << value.AsText();
            int64_t days = 0, ms = 0;
            // SplitDateTime splits the stored day count into whole days and milliseconds of the
            // day. For example, 10:20:30.600 is 36000000 + 1200000 + 30600 = 37230600.
            SplitDateTime(stamp->Days, days, ms);
            msOfDay.push_back(ms);
        }
        // 86399997 is 86400000 - 3, the last stored millisecond value in the last second of
        // 9999-12-31.
        EXPECT_EQ(msOfDay, (std::vector<int64_t>{37230600, 86399997}));
    }
}

// Every Visual FoxPro column type here can be NULL and has its own bit in the null-flag field.
TEST(DBFNulls, VisualFoxProNullsOfEveryTypeSetTheirBit) {
    TempDir dir;
    const std::vector<TColumnInfo> columns{Col("C", "Char", 5), Col("V", "Varchar", 5), Col("Q", "Varbinary", 5),
                                           Col("M", "Memo"),    Col("W", "Blob", 4),    Col("T", "DateTime"),
                                           Col("I", "Integer"), Col("B", "Double"),     Col("Y", "Currency"),
                                           Col("D", "Date"),    Col("L", "Logical"),    Col("N", "Numeric", 8, 2)};
    auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfVisualFoxPro, Members(columns));
    // A vector of default values sets every column to NULL.
    std::vector<TVirtualValue> nulls(columns.size());
    table->InsertRecord(nulls);
    auto& fox = dynamic_cast<TDBFVisualFoxPro&>(*table);
    for (size_t i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(columns[i].Name);
        // NullBit gives each field its bit position; a value above zero means a bit was assigned
        // to that field.
        EXPECT_GT(fox.NullBit(int(i)), 0);
        EXPECT_TRUE(table->GetFieldNull(int(i)));
    }
    // Empty texts and byte strings are values, not NULL.
    std::vector<TVirtualValue> empties(columns.size());
    // Only C, V, Q and M get empty values; the other eight stay NULL, which gives the
    // "||||NULL..." line below.
    empties[0] = empties[1] = TVirtualValue::Text("");
    empties[2] = TVirtualValue::Binary(std::string());
    empties[3] = TVirtualValue::Text("");
    table->InsertRecord(empties);
    table->Close();
    // The object is released after Close so the next read opens the files again and does not reuse
    // this object's state.
    table.reset();
    const std::string expected =
        "NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL\n"
        "||||NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL\n";
    // The first record is all NULL; in the second, the four empty values read as empty texts.
    EXPECT_EQ(ReadAll(*OpenTable(dir.Path(), "t")), expected);
    // The record's flag bytes: twelve null bits and the length bits of V
    // and Q, all set (python3-dbf ignores these flags, so the bytes are
    // checked here).
    auto again = OpenTable(dir.Path(), "t");
    // The table is positioned on the all-NULL record before its flag bytes are read.
    again->SetRecno(0);
    ASSERT_TRUE(again->ReadRecord());
    // The index just past the twelve columns is the flag field. Fourteen set bits (twelve null
    // bits plus two length bits) give FF in the first byte and 3F, six low bits, in the second.
    EXPECT_EQ(Hex(FieldBytesOf(*again, int(columns.size()))), "FF 3F");
}

// A Visual FoxPro table whose descriptors give each field's position one
// byte too low (the first at 0), with no area after the descriptors: D, N,
// L and I fields, one record.
std::string LowPositionsTable() {
    // The descriptors below pass positions 0, 8, 20 and 21. Counted after the one-byte deletion
    // flag, the real positions are 1, 9, 21 and 22.
    std::string t(32, '\0');
    t[0] = 0x30;
    t[1] = 20;
    t[2] = 1;
    t[3] = 1;
    t[4] = 1;  // one record
    // The record length is the deletion flag plus the widths of D(8), N(12), L(1) and I(4): 26
    // bytes.
    const int fields = 4, recLen = 1 + 8 + 12 + 1 + 4;
    // The header length is the 32-byte header plus four 32-byte descriptors plus the one-byte end
    // mark: 161.
    t[8] = char(32 + 32 * fields + 1);  // header length without a backlink area
    t[10] = char(recLen);
    t[29] = 0x03;
    // Each descriptor holds the name at byte 0, the type at 11, the position at 12, the width at
    // 16 and the decimals at 17.
    auto field = [&](const char* name, char type, int position, int length, int decimals) {
        std::string d(32, '\0');
        d.replace(0, std::strlen(name), name);
        d[11] = type;
        d[12] = char(position);
        d[16] = char(length);
        d[17] = char(decimals);
        t += d;
    };
    field("DAY", 'D', 0, 8, 0);
    field("AMOUNT", 'N', 8, 12, 7);
    field("FLAG", 'L', 20, 1, 0);
    field("COUNT", 'I', 21, 4, 0);
    t += '\x0D';
    // The record is the deletion blank, "20240131", the 12-byte " 123.1230000" and "T", followed
    // by the four bytes of the integer.
    t += " 20240131 123.1230000T";
    // The four integer bytes, read as little-endian, give 123456.
    t += std::string("\x40\xE2\x01\x00", 4);  // 123456
    t += '\x1A';
    return t;
}

// A dBASE III table whose N(12,0) values are aligned left.
std::string LeftAlignedTable() {
    // There is one N(12,0) field with no position set in its descriptor, and two records.
    std::string t(32, '\0');
    t[0] = 0x03;
    t[1] = 100;
    t[2] = 1;
    t[3] = 1;
    t[4] = 2;  // two records
    // The header is 32 bytes, plus one descriptor and the end mark: 65.
    t[8] = char(32 + 32 + 1);
    // The record length is 13: the deletion flag plus 12 digit bytes.
    t[10] = 13;
    std::string d(32, '\0');
    d.replace(0, 2, "ID");
    d[11] = 'N';
    d[16] = 12;
    t += d;
    t += '\x0D';
    // Each record is the deletion blank followed by twelve characters, with the digits at the left
    // and blanks after them.
    t += " 11085340    ";
    t += " 42          ";
    t += '\x1A';
    return t;
}

// Both layouts are read by this table reader and by dbfread, and both must give the same formatted
// text.
TEST(DBFOtherWriters, OddLayoutsReadAsOtherReadersReadThem) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;  // also what dbfread gives
    };
    const Case cases[] = {
        {"Visual FoxPro, positions one too low", LowPositionsTable(), "2024-01-31|123.123|T|123456\n"},
        {"dBASE III, numbers aligned left", LeftAlignedTable(), "11085340\n42\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir.File("t.DBF"), c.bytes);
        auto table = OpenTable(dir.Path(), "t");
        std::string read;
        for (table->First(); !table->Eof(); table->Next()) {
            ASSERT_TRUE(table->ReadRecord());
            for (int i = 0; i < table->GetFieldCount(); ++i) {
                read += i ? "|" : "";
                ASSERT_FALSE(table->GetFieldNull(i));
                const TVirtualValue v = table->GetFieldValue(i);
                char number[32];
                // Numbers are formatted with "%.10g" and logicals as T or F, the same way the
                // Python lambda below formats them, so the two outputs can be compared directly.
                switch (table->GetFieldDbfType(i)) {
                    case 'N':
                    case 'I':
                        std::snprintf(number, sizeof number, "%.10g", std::stod(v.AsText()));
                        read += number;
                        break;
                    case 'L': read += v.AsBoolean() ? "T" : "F"; break;
                    default: read += v.AsText();
                }
            }
            read += "\n";
        }
        EXPECT_EQ(read, c.expected);
        // dbfread reads the same file, and its values are formatted with the same rules as above.
        auto peer = RunCommand(
            "/usr/bin/python3 -c \"import dbfread,sys; "
            "f=lambda v: ('T' if v else 'F') if isinstance(v,bool) else "
            "('%.10g' % v) if isinstance(v,(int,float)) else str(v); "
            "[print('|'.join(f(v) for v in r.values())) for r in dbfread.DBF(sys.argv[1])]\" " +
                ShellQuote(dir.File("t.DBF")),
            false);
        EXPECT_EQ(peer.output, c.expected);
    }
}

// Each case stores a valid table and then overwrites field F of the second record with bytes that
// cannot be read as that type; the error must give the table, the record number counted from 1,
// and the field.
TEST(DBFOtherWriters, ValuesThatCannotBeReadAreErrorsNamingTheirPlace) {
    struct Case {
        const char* type;
        int length;
        std::string stored;
        std::string what;
    };
    const Case cases[] = {
        {"Numeric", 6, "******", "\"******\" is not a number"},
        {"Numeric", 6, "12 34 ", "\"12 34 \" is not a number"},
        {"Date", 8, "2024x131", "\"2024x131\" is not a date (yyyymmdd)"},
        {"Logical", 1, "X", "\"X\" is not a logical value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        TempDir dir;
        auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfdBaseIII,
                                 Members({Col("K", "Char", 1), Col("F", c.type, c.length)}));
        // F is written as NULL, so the bytes that are then overwritten are plain filler.
        Insert(*table, {TVirtualValue::Text("a"), TVirtualValue()});
        Insert(*table, {TVirtualValue::Text("b"), TVirtualValue()});
        // This is the data start plus one record length plus F's offset, which is where F starts
        // in the second record.
        const int64_t at = table->DataOffset() + table->RecordLength() + table->GetFieldOffset(1);
        table->Close();
        std::string bytes = ReadFile(dir.File("t.DBF"));
        // Only as many bytes as the bad text has are replaced, so the field's other bytes stay as
        // they were.
        bytes.replace(size_t(at), c.stored.size(), c.stored);
        WriteFile(dir.File("t.DBF"), bytes);
        auto reopened = OpenTable(dir.Path(), "t");
        const std::string error = ErrorOf([&] { ReadAll(*reopened); });
        // The message must start with the table path, so the search must find it at position 0.
        EXPECT_EQ(error.find("Table \"" + dir.File("t.DBF") + "\", record 2, field F: the stored "), 0u) << error;
        EXPECT_NE(error.find(c.what), std::string::npos) << error;
    }
}

// Two headers that contradict themselves must be refused when the table is opened, with the table
// path and the exact reason.
TEST(DBFDamagedTables, LayoutsThatContradictThemselvesAreRefused) {
    TempDir dir;
    std::vector<TColumnInfo> columns;
    for (const char* name : {"A", "B", "C", "D", "E", "F"}) columns.push_back(Col(name, "Char", 4));
    auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfdBaseIII, Members(columns));
    Insert(*table, {TVirtualValue::Text("a")});
    table->Close();
    const std::string good = ReadFile(dir.File("t.DBF"));
    // 225 is 32 + 6 × 32 + 1: the header, six descriptors and the end mark; the record length is 1
    // + 6 × 4 = 25.
    ASSERT_EQ(uint8_t(good[8]), 225);
    std::string shortHeader = good;
    // 128 is 32 + 3 × 32, so the header length ends right after the third descriptor, before any
    // 0x0D mark.
    shortHeader[8] = char(128);
    std::string longFields = good;
    // Byte 16 of the first descriptor is A's width. With 9, the fields take 9 + 5 × 4 + 1 = 30
    // bytes.
    longFields[32 + 16] = 9;  // A: 9 bytes, the six fields need 30 in a 25-byte record
    const std::pair<std::string, std::string> cases[] = {
        {shortHeader, "its header length 128 ends inside the field descriptors (no end mark 0x0D before byte 128)"},
        {longFields, "its 6 fields take 30 bytes with the deletion flag, more than its record length 25"},
    };
    for (const auto& [bytes, message] : cases) {
        WriteFile(dir.File("t.DBF"), bytes);
        const std::string error = ErrorOf([&] { OpenTable(dir.Path(), "t"); });
        EXPECT_EQ(error, "Table \"" + dir.File("t.DBF") + "\" is damaged: " + message);
    }
}

// A field definition is refused when the table is created, and the message names the field and the
// limit it breaks.
TEST(DBFLimits, FieldDefinitionsOutsideTheFormatAreRefusedNamingTheLimit) {
    struct Case {
        TDBFFormat format;
        TColumnInfo column;
        const char* limit;
    };
    // The most decimals depends on the format and the width: 18 for a 20-byte dBASE VII field, 15
    // for a 20-byte dBASE III field, and 3 for a 4-byte field.
    const Case cases[] = {
        {TDBFFormat::dfdBaseIII, Col("N", "Numeric", 0), "a N field is 1 to 32 bytes wide"},
        {TDBFFormat::dfdBaseIII, Col("N", "Numeric", 33), "a N field is 1 to 32 bytes wide"},
        {TDBFFormat::dfVisualFoxPro, Col("C", "Char", 300), "a C field is 1 to 254 bytes wide"},
        {TDBFFormat::dfdBaseVII, Col("N", "Numeric", 20, 30), "a N field of 20 bytes holds at most 18 decimals"},
        {TDBFFormat::dfdBaseIII, Col("N", "Numeric", 20, 16), "a N field of 20 bytes holds at most 15 decimals"},
        {TDBFFormat::dfdBaseIII, Col("N", "Numeric", 4, 4), "a N field of 4 bytes holds at most 3 decimals"},
        {TDBFFormat::dfdBaseIII, Col("C", "Char", 10, 2), "only N and F fields have decimals"},
        {TDBFFormat::dfdBaseVII, Col("D", "Double", 10), "a O field is always 8 bytes wide"},
        {TDBFFormat::dfVisualFoxPro, Col("M", "Memo", 10), "a M field is always 4 bytes wide"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        TempDir dir;
        const std::string error = ErrorOf([&] { CreateTable(dir.Path(), "t", c.format, Members({c.column})); });
        EXPECT_NE(error.find("Field " + c.column.Name + " ("), std::string::npos) << error;
        EXPECT_NE(error.find(c.limit), std::string::npos) << error;
    }
    // Each format is tried with exactly its largest field count, which must succeed, and with one
    // field more, which must be refused.
    const std::pair<TDBFFormat, int> counts[] = {
        {TDBFFormat::dfdBaseIII, 128},  {TDBFFormat::dfdBaseIV, 255}, {TDBFFormat::dfdBaseV, 1024},
        {TDBFFormat::dfdBaseVII, 1024}, {TDBFFormat::dfFoxPro2, 255}, {TDBFFormat::dfVisualFoxPro, 255},
        {TDBFFormat::dfHiPerSix, 1024},
    };
    for (const auto& [format, most] : counts) {
        SCOPED_TRACE(DBFFormatName(format));
        for (int n : {most, most + 1}) {
            std::vector<TColumnInfo> columns;
            for (int i = 0; i < n; ++i) columns.push_back(Col("F" + std::to_string(i), "Char", 1));
            TempDir dir;
            const std::string error = ErrorOf([&] { CreateTable(dir.Path(), "t", format, Members(columns)); });
            // Success is an empty error text from ErrorOf.
            if (n == most) EXPECT_EQ(error, "");
            else EXPECT_NE(error.find("table holds at most " + std::to_string(most)), std::string::npos) << error;
        }
    }
}

// A new dBASE V memo file gets 512-byte blocks, and an existing file with another block size keeps
// that size when values are added.
TEST(DBFMemoFiles, NewDBaseIVMemoFilesUse512ByteBlocksAndOldOnesKeepTheirs) {
    TempDir dir;
    auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfdBaseV, Members({Col("M", "Memo")}));
    Insert(*table, {TVirtualValue::Text("first")});
    table->Close();
    std::string memo = ReadFile(dir.File("t.DBT"));
    // The header takes one 512-byte block and "first" takes one more: 1024 bytes.
    EXPECT_EQ(memo.size(), 1024u);  // header block and one value block
    // The two bytes at offset 20 give the block size, read as little-endian.
    EXPECT_EQ(LE16At(memo, 20), 512);
    // dbfread, which takes 512 for granted, reads it.
    auto peer = RunCommand(
        "/usr/bin/python3 -c \"import dbfread,sys; [print(r['M'].rstrip(chr(0))) for r in dbfread.DBF(sys.argv[1])]\" " +
            ShellQuote(dir.File("t.DBF")),
        false);
    EXPECT_EQ(peer.output, "first\n");
    // A file with 1024-byte blocks keeps them.
    std::string old(2048, '\0');
    old[0] = 2;
    old[18] = 2;
    old[19] = 1;
    old[21] = 4;  // 1024
    old.replace(1024, 8, std::string("\xFF\xFF\x08\x00\x0D\x00\x00\x00", 8));
    old.replace(1032, 5, "older");
    WriteFile(dir.File("t.DBT"), old);
    std::string dbf = ReadFile(dir.File("t.DBF"));
    auto reopened = OpenTable(dir.Path(), "t");
    // The block size comes from the memo file's header, not from what the format uses for new
    // files.
    EXPECT_EQ(reopened->MemoFile()->BlockSize(), 1024);
    EXPECT_EQ(ReadAll(*reopened), "older\n");
    Insert(*reopened, {TVirtualValue::Text("second")});
    reopened->Close();
    // "second" adds one 1024-byte block to the two that were already there: 3072 bytes.
    EXPECT_EQ(ReadFile(dir.File("t.DBT")).size(), 3072u);
}

// The next-free-block value in the header is not trusted past the end of the file, so a new value
// is appended at the end and not far beyond it.
TEST(DBFMemoFiles, ANextFreeBlockPastTheEndOfTheFileLeavesNoHole) {
    // The header's next free block says 1,000,000: the new value goes at the
    // file's end, not 500 MB (or 64 MB) further on, and every value reads back.
    for (TDBFFormat format : {TDBFFormat::dfdBaseIII, TDBFFormat::dfdBaseIV, TDBFFormat::dfFoxPro2}) {
        SCOPED_TRACE(DBFFormatName(format));
        TempDir dir;
        auto table = CreateTable(dir.Path(), "t", format, Members({Col("M", "Memo")}));
        Insert(*table, {TVirtualValue::Text("first")});
        table->Close();
        const std::string memo = dir.File(format == TDBFFormat::dfFoxPro2 ? "t.FPT" : "t.DBT");
        std::string bytes = ReadFile(memo);
        const size_t before = bytes.size();
        // 1,000,000 is written little-endian for the DBT files and big-endian for the FPT file.
        bytes.replace(
            0, 4,
            format == TDBFFormat::dfFoxPro2 ? std::string("\x00\x0F\x42\x40", 4) : std::string("\x40\x42\x0F\x00", 4));
        WriteFile(memo, bytes);
        auto reopened = OpenTable(dir.Path(), "t");
        Insert(*reopened, {TVirtualValue::Text("second")});
        reopened->Close();
        // An extra 4096 bytes is enough for "second" in any of these block sizes, but much smaller
        // than the jump the header asks for.
        EXPECT_LT(ReadFile(memo).size(), before + 4096);
        EXPECT_EQ(ReadAll(*OpenTable(dir.Path(), "t")), "first\nsecond\n");
    }
}

// Each case overwrites the memo reference of the second record and expects a damaged-memo error
// that names the table, the record, the field and the reason.
TEST(DBFMemoFiles, ReferencesThatAreNoBlockAreDamagedMemoErrors) {
    struct Case {
        TDBFFormat format;
        std::string reference;  // empty: block far past the end, in the format's own form
        std::string why;
    };
    // Offsets come from the block number times the block size: 900 × 512 = 460800, and 4096 × 64 =
    // 262144. The binary references are read little-endian, so 00 10 00 00 is block 4096.
    const Case cases[] = {
        {TDBFFormat::dfdBaseIII, "9999999999", "\"9999999999\" is not a block number"},
        {TDBFFormat::dfdBaseV, "        -5", "\"-5\" is not a block number"},
        {TDBFFormat::dfFoxPro2, "       abc", "\"abc\" is not a block number"},
        {TDBFFormat::dfdBaseIII, "       900", "block 900 (offset 460800) lies past the end of memo file"},
        {TDBFFormat::dfVisualFoxPro, std::string("\x00\x10\x00\x00", 4), "block 4096 (offset 262144) lies past"},
        {TDBFFormat::dfVisualFoxPro, std::string("\x03\x00\x00\x00", 4), "block 3 lies inside the header"},
        {TDBFFormat::dfHiPerSix, "xxxxxxxxxx", "does not start with the mark 01 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        auto table = CreateTable(dir.Path(), "t", c.format, Members({Col("K", "Char", 1), Col("M", "Memo")}));
        Insert(*table, {TVirtualValue::Text("a"), TVirtualValue::Text("first")});
        Insert(*table, {TVirtualValue::Text("b"), TVirtualValue::Text("second")});
        // This is the position of M's reference in the second record.
        const int64_t at = table->DataOffset() + table->RecordLength() + table->GetFieldOffset(1);
        table->Close();
        std::string bytes = ReadFile(dir.File("t.DBF"));
        // A reference shorter than the field overwrites only its first bytes.
        bytes.replace(size_t(at), c.reference.size(), c.reference);
        WriteFile(dir.File("t.DBF"), bytes);
        auto reopened = OpenTable(dir.Path(), "t");
        const std::string error = ErrorOf([&] { ReadAll(*reopened); });
        // The fixed prefix must start the message, and the reason must follow it.
        EXPECT_EQ(error.find("Damaged memo: table \"" + dir.File("t.DBF") + "\", record 2, field M: "), 0u) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace kalverin::test
