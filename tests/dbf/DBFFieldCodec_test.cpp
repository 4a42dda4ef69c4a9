// Field encodings: the bytes each type stores, what reads back, null rules
// and the descriptions handed to the row engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "DBFTestUtil.h"
#include "TestSupport.h"
#include "base/Error.h"
#include "dbf/codec/DBFDateTime.h"
#include "dbf/formats/DBFVisualFoxPro.h"

namespace kalverin::test {
namespace {

// Encodes one value into a fresh one-field table and returns the field bytes.
std::string Encode(TDBFFormat format, const TColumnInfo& column, TVirtualValue value,
                   std::unique_ptr<TDBFDBase>* keep = nullptr) {
    // The directory and the counter are static, so every call makes a new table file ("e1", "e2",
    // ...) in one directory that outlives the call; a table handed out through keep still has its
    // file on disk.
    static TempDir dir;
    static int n = 0;
    auto table = CreateTable(dir.Path(), "e" + std::to_string(++n), format, Members({column}));
    Insert(*table, {value});
    std::string bytes = FieldBytesOf(*table, 0);
    // Without keep the table is destroyed on return; with it the caller can read the stored value
    // back from the same open table.
    if (keep) *keep = std::move(table);
    return bytes;
}

// dBase VII stores Integer as big-endian with the top bit flipped (1 gives 80 00 00 01, -1 gives
// 7F FF FF FF), so all-zero bytes are left free to mean NULL. Double flips only the sign bit of a
// positive value (1.0 gives BF F0 ...) and every bit of a negative one (-1.0 gives 40 0F FF ...).
TEST(DBFFieldCodec, DBaseVIIBinaryTypes) {
    struct Case {
        const char* type;
        TVirtualValue value;
        std::string bytes;
    };
    // The Timestamp case has no expected bytes, so the loop only checks its read-back; its exact
    // bytes are built and compared after the loop.
    const Case cases[] = {
        {"Integer", TVirtualValue::Integer(0), Bytes({0x80, 0, 0, 0})},  // four zero bytes are NULL
        {"Integer", TVirtualValue::Integer(1), Bytes({0x80, 0, 0, 1})},
        {"Integer", TVirtualValue::Integer(-1), Bytes({0x7F, 0xFF, 0xFF, 0xFF})},
        {"Integer", TVirtualValue::Text("258"), Bytes({0x80, 0, 1, 2})},
        {"Integer", TVirtualValue(), Bytes({0, 0, 0, 0})},
        {"Double", TVirtualValue::Float(1.0), Bytes({0xBF, 0xF0, 0, 0, 0, 0, 0, 0})},
        {"Double", TVirtualValue::Float(-1.0), Bytes({0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"Double", TVirtualValue(), std::string(8, '\0')},
        // 2018-03-19 is day 736772 counting 0001-01-01 as 1; 10:20:30 is 37 230 000 ms.
        {"Timestamp", TVirtualValue::Text("2018-03-19 10:20:30"), std::string()},
        {"Timestamp", TVirtualValue(), std::string(8, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value.AsText());
        std::unique_ptr<TDBFDBase> table;
        std::string bytes = Encode(TDBFFormat::dfdBaseVII, Col("F", c.type), c.value, &table);
        // An empty expected string means the bytes are checked elsewhere.
        if (!c.bytes.empty()) {
            EXPECT_EQ(Hex(bytes), Hex(c.bytes));
        }
        // Only values that hold something are read back; for the text "258" written into an
        // Integer field the read-back text is "258" as well.
        if (c.value.ContainsValue()) {
            std::string text = c.value.AsText();
            EXPECT_EQ(table->GetFieldValue(0).AsText(), text == "258" ? "258" : text);
        }
    }
    // 736772 days times 86 400 000 ms, plus 37 230 000 ms, gives 63 657 138 030 000 ms.
    double ms = 736772.0 * 86400000.0 + 37230000.0;
    uint64_t bits;
    // The expected bytes are the double's raw bits, most significant byte first, with no bit
    // flipped, unlike the Double field above.
    std::memcpy(&bits, &ms, 8);
    std::string expected;
    for (int i = 7; i >= 0; --i) expected += char(bits >> (8 * i));
    EXPECT_EQ(Hex(Encode(TDBFFormat::dfdBaseVII, Col("F", "Timestamp"), TVirtualValue::Text("2018-03-19 10:20:30"))),
              Hex(expected));
    // With the top bit flipped, -2147483648 (0x80000000) would encode as 00 00 00 00, the NULL
    // pattern, so the value must be refused rather than stored.
    try {
        Encode(TDBFFormat::dfdBaseVII, Col("F", "Integer"), TVirtualValue::Integer(-2147483648LL));
        FAIL();
    } catch (const EKalverinError& e) {
        // rfind with position 0 returns 0 only when the message starts with the given text, so
        // this is a prefix test.
        EXPECT_EQ(e.Message().rfind("Integer value $80000000 not allowed: -2147483648 does not fit field F", 0), 0u)
            << e.Message();
    }
}

// Visual FoxPro stores values little-endian. DateTime is a 4-byte day number (0x00258255 =
// 2458197) followed by 4-byte milliseconds (0x023815B0 = 37230000).
TEST(DBFFieldCodec, VisualFoxProBinaryTypes) {
    EXPECT_EQ(Hex(Encode(TDBFFormat::dfVisualFoxPro, Col("T", "DateTime"), TVirtualValue::Text("2018-03-19 10:20:30"))),
              Hex(Bytes({0x55, 0x82, 0x25, 0x00, 0xB0, 0x15, 0x38, 0x02})));  // 2458197 and 37230000
    // Currency is the value times 10 000 as a 64-bit integer: 12.3456 gives 123456 = 0x01E240, and
    // -1 gives -10000, written F0 D8 FF ...
    EXPECT_EQ(Hex(Encode(TDBFFormat::dfVisualFoxPro, Col("Y", "Currency"), TVirtualValue::Text("12.3456"))),
              Hex(Bytes({0x40, 0xE2, 0x01, 0, 0, 0, 0, 0})));
    EXPECT_EQ(Hex(Encode(TDBFFormat::dfVisualFoxPro, Col("Y", "Currency"), TVirtualValue::Float(-1))),
              Hex(Bytes({0xF0, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})));
    EXPECT_EQ(Hex(Encode(TDBFFormat::dfVisualFoxPro, Col("I", "Integer"), TVirtualValue::Integer(-2))),
              Hex(Bytes({0xFE, 0xFF, 0xFF, 0xFF})));
    // Double here is the plain little-endian IEEE value, with no bit flipped.
    EXPECT_EQ(Hex(Encode(TDBFFormat::dfVisualFoxPro, Col("B", "Double"), TVirtualValue::Float(1.0))),
              Hex(Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F})));

    std::unique_ptr<TDBFDBase> table;
    // "abc" in Varchar(10) is padded with six spaces, and the field's last byte holds the length
    // 3.
    std::string v = Encode(TDBFFormat::dfVisualFoxPro, Col("V", "Varchar", 10), TVirtualValue::Text("abc"), &table);
    auto& vfp = dynamic_cast<TDBFVisualFoxPro&>(*table);
    EXPECT_EQ(Hex(v), Hex("abc      " + Bytes({3})));
    // The field's length and null flags live in the hidden field 1: bit value 1 marks "length byte
    // used" and bit value 2 marks NULL.
    EXPECT_EQ(vfp.LengthBit(0), 1);
    EXPECT_EQ(vfp.NullBit(0), 2);
    EXPECT_EQ(uint8_t(FieldBytesOf(vfp, 1)[0]), 0x01);  // has-length bit set, not null
    // A value that fills all ten bytes needs no length byte, so the flag byte is 0.
    std::vector<TVirtualValue> ten{TVirtualValue::Text("abcdefghij")};
    table->InsertRecord(ten);
    EXPECT_EQ(FieldBytesOf(vfp, 0), "abcdefghij");
    EXPECT_EQ(uint8_t(FieldBytesOf(vfp, 1)[0]), 0x00);
    std::vector<TVirtualValue> none{TVirtualValue()};
    table->InsertRecord(none);
    // A NULL sets both bits, 1 + 2 = 3, and reads back as empty text.
    EXPECT_EQ(uint8_t(FieldBytesOf(vfp, 1)[0]), 0x03);  // absent: length bit and null bit
    EXPECT_EQ(table->GetFieldValue(0).AsText(), "");
    // Record numbers start at 0, and ReadRecord loads the record chosen by SetRecno before
    // GetFieldValue reads it.
    table->SetRecno(0);
    ASSERT_TRUE(table->ReadRecord());
    EXPECT_EQ(table->GetFieldValue(0).AsText(), "abc");
    // The hidden flag field reads back as a binary value.
    EXPECT_EQ(table->GetFieldValue(1).Kind, vkBinary);
}

// Numeric text is right-aligned and rounded to the scale: " 12.5 " is trimmed and rounded to "13",
// and 12345.6 becomes 12346. The double nearest 1234567890123456789 prints with its shortest
// round-tripping digits, "1234567890123456800", padded to 20.
TEST(DBFFieldCodec, NumericText) {
    struct Case {
        int length, scale;
        TVirtualValue value;
        std::string stored;
    };
    const Case cases[] = {
        {10, 2, TVirtualValue::Float(3.14159), "      3.14"},
        {10, 2, TVirtualValue::Float(3.0), "      3.00"},
        {5, 0, TVirtualValue::Text(" 12.5 "), "   13"},
        {5, 0, TVirtualValue::Float(12345.6), "12346"},
        {6, 0, TVirtualValue::Integer(-12345), "-12345"},
        {20, 0, TVirtualValue::Float(1e19), "10000000000000000000"},
        // The fewest digits that read back as the same double, not 15 of them.
        {20, 0, TVirtualValue::Float(1234567890123456789.0), " 1234567890123456800"},
        {10, 2, TVirtualValue::Float(1e-7), "      0.00"},
        {8, 0, TVirtualValue::Integer(-42), "     -42"},
        {20, 4, TVirtualValue::Text("1234567890.1234"), "     1234567890.1234"},
        {3, 0, TVirtualValue::Float(0.0000001), "  0"},
        {4, 0, TVirtualValue(), "    "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.AsText());
        EXPECT_EQ(Encode(TDBFFormat::dfdBaseIII, Col("N", "Numeric", c.length, c.scale), c.value), c.stored);
    }
    // Too large for width 2, or not a number at all: both throw.
    for (auto value : {TVirtualValue::Float(1e30), TVirtualValue::Text("12x")}) {
        SCOPED_TRACE(value.AsText());
        EXPECT_THROW(Encode(TDBFFormat::dfdBaseIII, Col("N", "Numeric", 2), value), EKalverinError);
    }
    // A number whose integer digits (and sign) do not fit is refused, never
    // stored in a shorter exponent form ("1E11", "-1E5", "1.2E5").
    struct Refused {
        int length, scale;
        TVirtualValue value;
        std::string message;
    };
    // 99999.7 in N(5,0) rounds to 100000, six digits, so it is refused even though its integer
    // part has five digits; -123456 needs seven places with the sign.
    const Refused refused[] = {
        {5, 0, TVirtualValue::Text("99999999999"), "Value 99999999999 does not fit the numeric field AMOUNT of table "},
        {6, 0, TVirtualValue::Integer(-123456), "Value -123456 does not fit the numeric field AMOUNT of table "},
        {10, 2, TVirtualValue::Float(1e308), "Value 1e+308 does not fit the numeric field AMOUNT of table "},
        {5, 0, TVirtualValue::Float(123456.7), "Value 123456.7 does not fit the numeric field AMOUNT of table "},
        {5, 0, TVirtualValue::Float(99999.7), "Value 99999.7 does not fit the numeric field AMOUNT of table "},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.value.AsText());
        // Each case gets its own directory, so the table name "money" can be reused.
        TempDir dir;
        auto table = CreateTable(dir.Path(), "money", TDBFFormat::dfdBaseIII,
                                 Members({Col("AMOUNT", "Numeric", c.length, c.scale)}));
        try {
            Insert(*table, {c.value});
            ADD_FAILURE() << "stored as " << FieldBytesOf(*table, 0);
        } catch (const EKalverinError& e) {
            EXPECT_EQ(e.Message().rfind(c.message, 0), 0u) << e.Message();
            // Besides the value, the message names the file and the field's declared size, here as
            // N(length,scale).
            EXPECT_NE(e.Message().find("money.DBF\" (N(" + std::to_string(c.length) + "," + std::to_string(c.scale) +
                                       ")): written with "),
                      std::string::npos)
                << e.Message();
        }
        // A refused value leaves no partial record behind.
        EXPECT_EQ(table->GetRecordCount(), 0);
    }
}

TEST(DBFFieldCodec, TextDateAndLogical) {
    struct Case {
        const char* type;
        int length;
        TVirtualValue value;
        std::string stored;
    };
    // Text is stored one byte per character in a single-byte code page (ü, ß and € each take one
    // byte). Characters it lacks, as in "日本", become '?', and short text is padded with spaces.
    const Case cases[] = {
        {"Char", 6, TVirtualValue::Text("Grüße€"),
         "Gr\xFC\xDF"
         "e\x80"},
        {"Char", 3, TVirtualValue::Text("abcdef"), "abc"},
        {"Char", 4, TVirtualValue::Text("日本"), "??  "},
        {"Char", 4, TVirtualValue::Integer(12), "12  "},
        {"Date", -1, TVirtualValue::Text("2018-03-19"), "20180319"},
        {"Date", -1, TVirtualValue::Text("2018-03-19 10:20:30"), "20180319"},
        {"Date", -1, TVirtualValue::Text("2018-3-5"), "20180305"},
        {"Date", -1, TVirtualValue::Text("20000229"), "20000229"},
        {"Date", -1, TVirtualValue::Text("2018-03-19T10:20:30"), "20180319"},
        {"Date", -1, TVirtualValue::Text("  "), "        "},
        {"Date", -1, TVirtualValue::DateTime(DaysFromCivil(1999, 12, 31)), "19991231"},
        {"Date", -1, TVirtualValue(), "        "},
        {"Logical", -1, TVirtualValue::Boolean(true), "T"},
        {"Logical", -1, TVirtualValue::Text("false"), "F"},
        {"Logical", -1, TVirtualValue(), " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value.AsText());
        EXPECT_EQ(Encode(TDBFFormat::dfdBaseIII, Col("F", c.type, c.length), c.value), c.stored);
    }
    // A short date after a full one: no bytes of the earlier record remain.
    TempDir dir;
    // The second insert is shorter text that still writes all eight bytes, so nothing of
    // "20180319" is left in the current record.
    auto table = CreateTable(dir.Path(), "d", TDBFFormat::dfdBaseIII, Members({Col("D", "Date")}));
    Insert(*table, {TVirtualValue::Text("2018-03-19")});
    Insert(*table, {TVirtualValue::Text("2018-3-5")});
    EXPECT_EQ(FieldBytesOf(*table, 0), "20180305");
}

// Dates that name no real day are refused, never stored raw (which would
// read back as NULL or as another day); the date and date-time fields of
// every format agree.
TEST(DBFFieldCodec, DatesAreStoredOrRefused) {
    // Each entry fails for a different reason: a day, month or hour out of range, year zero or
    // negative, 29 February in a non-leap year, too few digits, non-digits, or a five-digit year.
    const char* invalid[] = {"2021-02-30",  "2021-13-01",          "0000-00-00", "abc",
                             "-0001-01-01", "2019-02-29",          "99",         "2021-00-10",
                             "20211301",    "2021-06-15 25:00:00", "10000-01-01"};
    struct Field {
        TDBFFormat format;
        const char* type;
    };
    const Field fields[] = {{TDBFFormat::dfdBaseIII, "Date"},
                            {TDBFFormat::dfdBaseVII, "Timestamp"},
                            {TDBFFormat::dfVisualFoxPro, "DateTime"},
                            {TDBFFormat::dfVisualFoxPro, "Date"}};
    // Every pair of format and date type must refuse all of them with the same message prefix and
    // name the field.
    for (const auto& f : fields) {
        TempDir dir;
        auto table = CreateTable(dir.Path(), "d", f.format, Members({Col("WHEN", f.type)}));
        for (const char* text : invalid) {
            SCOPED_TRACE(std::string(f.type) + " " + text);
            try {
                Insert(*table, {TVirtualValue::Text(text)});
                ADD_FAILURE() << "stored as " << Hex(FieldBytesOf(*table, 0));
            } catch (const EKalverinError& e) {
                EXPECT_EQ(e.Message().rfind("'" + std::string(text) + "' is not a valid date", 0), 0u) << e.Message();
                EXPECT_NE(e.Message().find("(field WHEN of table "), std::string::npos) << e.Message();
            }
        }
        // Out-of-range date-time values handed in as such fail the same way.
        for (double days : {-1e300, 1e12, std::nan("")}) {
            EXPECT_THROW(Insert(*table, {TVirtualValue::DateTime(days)}), EKalverinError) << days;
        }
        // No refusal may have added a record.
        EXPECT_EQ(table->GetRecordCount(), 0) << f.type;
        // A leap day is accepted, and it reads back with no time part in all four field types.
        Insert(*table, {TVirtualValue::Text("2020-02-29")});
        EXPECT_EQ(table->GetFieldValue(0).AsText(), "2020-02-29") << f.type;
    }
}

TEST(DBFFieldCodec, NullRulesAndReadBack) {
    TempDir dir;
    auto table =
        CreateTable(dir.Path(), "n", TDBFFormat::dfdBaseIII,
                    Members({Col("C", "Char", 3), Col("N", "Numeric", 4), Col("D", "Date"), Col("L", "Logical")}));
    // In dBase III a NULL is stored as blanks, so all four fields read as null. The blank Numeric
    // still gives the value 0, and the blank Date gives 1899-12-30.
    Insert(*table, {TVirtualValue(), TVirtualValue(), TVirtualValue(), TVirtualValue()});
    Insert(*table, {TVirtualValue::Text("x"), TVirtualValue::Integer(7), TVirtualValue::Text("2001-02-03"),
                    TVirtualValue::Boolean(false)});
    table->SetRecno(0);
    ASSERT_TRUE(table->ReadRecord());
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(table->GetFieldNull(i)) << i;
    EXPECT_EQ(table->GetFieldValue(1).AsText(), "0");           // blank N reads as 0
    EXPECT_EQ(table->GetFieldValue(2).AsText(), "1899-12-30");  // blank D reads as the zero date
    table->SetRecno(1);
    ASSERT_TRUE(table->ReadRecord());
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(table->GetFieldNull(i)) << i;
    EXPECT_EQ(table->GetFieldValue(0).AsText(), "x");
    EXPECT_EQ(table->GetFieldValue(1).AsText(), "7");
    EXPECT_EQ(table->GetFieldValue(2).AsText(), "2001-02-03");
    // Logical false reads back as "0".
    EXPECT_EQ(table->GetFieldValue(3).AsText(), "0");

    auto vfp = CreateTable(dir.Path(), "v", TDBFFormat::dfVisualFoxPro,
                           Members({Col("C", "Char", 3), Col("I", "Integer", -1, -1, true), Col("T", "DateTime")}));
    Insert(*vfp, {TVirtualValue(), TVirtualValue(), TVirtualValue()});
    EXPECT_TRUE(vfp->GetFieldNull(0));
    EXPECT_FALSE(vfp->GetFieldNull(1));  // NOT NULL: no null bit
    EXPECT_TRUE(vfp->GetFieldNull(2));
    // Empty text in a Visual FoxPro Char is not NULL, because nullness comes from the flag bit and
    // not from blanks.
    Insert(*vfp, {TVirtualValue::Text(""), TVirtualValue::Integer(5), TVirtualValue::Text("2020-02-29 23:59:59")});
    EXPECT_FALSE(vfp->GetFieldNull(0));
    EXPECT_EQ(vfp->GetFieldValue(2).AsText(), "2020-02-29 23:59:59");
}

TEST(DBFFieldCodec, AutoincrementValuesAreGeneratedAndKept) {
    TempDir dir;
    auto vii =
        CreateTable(dir.Path(), "a", TDBFFormat::dfdBaseVII, Members({Col("ID", "Autoinc"), Col("S", "Char", 2)}));
    // The 99 passed in is ignored: each insert writes the generated value, 1, 2, then 3, back into
    // the row vector.
    for (int i = 0; i < 3; ++i) {
        std::vector<TVirtualValue> row{TVirtualValue::Integer(99), TVirtualValue::Text("x")};
        vii->InsertRecord(row);
        EXPECT_EQ(row[0].AsText(), std::to_string(i + 1));
    }
    // The generated value uses the same flipped-top-bit encoding as Integer.
    EXPECT_EQ(Hex(FieldBytesOf(*vii, 0)), Hex(Bytes({0x80, 0, 0, 3})));
    std::vector<TVirtualValue> edit{TVirtualValue::Integer(50), TVirtualValue::Text("y")};
    vii->SetRecno(0);
    // EditRecord passes 50, but the stored value stays 1.
    vii->EditRecord(edit);
    EXPECT_EQ(vii->GetFieldValue(0).AsText(), "1");  // an update leaves the field alone
    vii->Close();
    // After Close, the little-endian 32-bit value at byte 110 of the file holds the next value, 4.
    EXPECT_EQ(LE32At(ReadFile(dir.File("a.DBF")), 68 + 42), 4u);

    // In Visual FoxPro an Autoinc column becomes type 'I' with flags 0x0C, and the next value, 3,
    // is at byte 51 after Close.
    auto vfp = CreateTable(dir.Path(), "b", TDBFFormat::dfVisualFoxPro, Members({Col("ID", "Autoinc")}));
    std::vector<TVirtualValue> row{TVirtualValue()};
    vfp->InsertRecord(row);
    vfp->InsertRecord(row);
    EXPECT_EQ(row[0].AsText(), "2");
    EXPECT_EQ(vfp->GetFieldDbfType(0), 'I');
    EXPECT_EQ(vfp->GetFieldFlags(0), 0x0C);
    EXPECT_TRUE(vfp->DescribeField(0).IsAutoIncrement);
    vfp->Close();
    EXPECT_EQ(LE32At(ReadFile(dir.File("b.DBF")), 32 + 19), 3u);
}

TEST(DBFFieldCodec, DescriptionsForTheRowEngine) {
    struct Case {
        TDBFFormat format;
        TColumnInfo column;
        std::string type;
        int length;
        bool required;
    };
    // dBase columns are always required. Visual FoxPro columns are required only when declared NOT
    // NULL, as with the Double case. A Numeric with no size is described as BIGINT of length 20.
    const Case cases[] = {
        {TDBFFormat::dfdBaseIII, Col("A", "Char", 7), "CHAR", 7, true},
        {TDBFFormat::dfdBaseIII, Col("A", "Numeric", 12, 2), "NUMERIC", 12, true},
        {TDBFFormat::dfdBaseIII, Col("A", "Numeric"), "BIGINT", 20, true},
        {TDBFFormat::dfdBaseIII, Col("A", "Memo"), "TEXT", 0, true},
        {TDBFFormat::dfdBaseV, Col("A", "Double"), "FLOAT", 0, true},
        {TDBFFormat::dfdBaseV, Col("A", "General"), "BLOB", 0, true},
        {TDBFFormat::dfdBaseVII, Col("A", "Integer"), "INTEGER", 0, true},
        {TDBFFormat::dfdBaseVII, Col("A", "Timestamp"), "DATETIME", 0, true},
        {TDBFFormat::dfdBaseVII, Col("A", "Binary"), "BLOB", 0, true},
        {TDBFFormat::dfVisualFoxPro, Col("A", "Varchar", 30), "VARCHAR", 30, false},
        {TDBFFormat::dfVisualFoxPro, Col("A", "Double", -1, -1, true), "FLOAT", 0, true},
        {TDBFFormat::dfVisualFoxPro, Col("A", "Currency"), "MONEY", 0, false},
        {TDBFFormat::dfVisualFoxPro, Col("A", "Logical"), "BOOLEAN", 0, false},
        {TDBFFormat::dfVisualFoxPro, Col("A", "Date"), "DATE", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column.DataType + " in " + DBFFormatName(c.format));
        TempDir dir;
        auto table = CreateTable(dir.Path(), "t", c.format, Members({c.column}));
        auto d = table->DescribeField(0);
        EXPECT_EQ(d.Name, "A");
        EXPECT_EQ(d.DataType, c.type);
        EXPECT_EQ(d.Length, c.length);
        EXPECT_EQ(d.IsRequired, c.required);
        EXPECT_FALSE(d.IsHidden);
    }
    // A Visual FoxPro table with a nullable column has one more field, the hidden _NullFlags,
    // described as VARBYTES.
    TempDir dir;
    auto vfp = CreateTable(dir.Path(), "t", TDBFFormat::dfVisualFoxPro, Members({Col("A", "Char", 3)}));
    auto flags = vfp->DescribeField(1);
    EXPECT_EQ(flags.Name, "_NullFlags");
    EXPECT_EQ(flags.DataType, "VARBYTES");
    EXPECT_TRUE(flags.IsHidden);
}

}  // namespace
}  // namespace kalverin::test

#include <random>

#include "dbf/codec/DBFNumberText.h"

namespace kalverin::test {
namespace {

// The quick paths of FitNumberText give exactly the printf-based general
// format, for whole numbers, short decimals and arbitrary doubles.
TEST(DBFFieldCodec, NumberTextQuickPathsMatchGeneralFormat) {
    // A fixed seed makes the 40 000 random values the same on every run: ratios, and amounts in
    // hundredths up to ten billion, both signs.
    std::mt19937_64 random(7);
    std::vector<double> values{
        0.1,  0.5,   1.25,  -7.25,   123.45,    999999.99, 0.00001, 0.000123, 1e14, 123456789012345.0,
        -0.3, 2.675, 1.005, 3.14159, 1.0 / 3.0, 1e-5,      99.995};
    for (int i = 0; i < 20000; ++i) {
        double mantissa = static_cast<double>(random() % 100000000) / static_cast<double>(1 + random() % 100000);
        values.push_back(i % 2 ? mantissa : -mantissa);
        values.push_back(static_cast<double>(static_cast<int64_t>(random() % 2000000000000LL) - 1000000000000LL) /
                         100.0);
    }
    for (double v : values) {
        for (int width : {4, 8, 12, 20}) {
            // The reference is the general format at up to 15 significant digits, with the
            // precision lowered one step at a time until the text fits the width or the precision
            // reaches 1.
            std::string expected = GeneralFormat(v, std::min(width, 15));
            for (int p = std::min(width, 15); static_cast<int>(expected.size()) > width && p > 1;)
                expected = GeneralFormat(v, --p);
            std::string got;
            // A value that FitNumberText reports it cannot fit is not compared.
            if (!FitNumberText(v, width, got)) continue;
            if (static_cast<int>(expected.size()) > width) continue;  // no form fits: handled elsewhere
            // Numbers of 1 or more keep all their integer digits instead of
            // the exponent form ("1000", not "1E3"): checked in NumericText.
            if (expected.find('E') != std::string::npos && std::fabs(v) >= 1) continue;
            ASSERT_EQ(got, expected) << v << " width " << width;
        }
    }
}

}  // namespace
}  // namespace kalverin::test

namespace kalverin::test {
namespace {

// With code page 1251, the Char value, the memo and the field name itself are stored as single
// bytes of that page. Reopening with the same page decodes all three back.
TEST(DBFFieldCodec, TextUsesTheConnectionCodePage) {
    TempDir dir;
    auto table = MakeDBFTable(dir.Path(), "ru", TDBFFormat::dfFoxPro2, 1251);
    table->CreateTable(Members({Col("Имя", "Char", 6), Col("M", "Memo")}));
    Insert(*table, {TVirtualValue::Text("Привет"), TVirtualValue::Text("Мир")});
    EXPECT_EQ(Hex(FieldBytesOf(*table, 0)), Hex("\xCF\xF0\xE8\xE2\xE5\xF2"));
    table->Close();
    // Only the first three bytes of the field name are compared, at offset 32 of the file.
    EXPECT_EQ(ReadFile(dir.File("ru.DBF")).substr(32, 3), "\xC8\xEC\xFF");  // the field name in 1251 too
    table = MakeDBFTable(dir.Path(), "ru", TDBFFormat::dfFoxPro2, 1251);
    table->Open();
    EXPECT_EQ(table->GetFieldName(0), "Имя");
    table->First();
    ASSERT_TRUE(table->ReadRecord());
    EXPECT_EQ(table->GetFieldValue(0).AsText(), "Привет");
    EXPECT_EQ(table->GetFieldValue(1).AsText(), "Мир");
}

// A table told not to name its changed values counts them all the same and
// stores the same bytes; a refused value is still named.
TEST(DBFFieldCodec, ChangedValuesAreCountedWithoutTheirNames) {
    TempDir dir;
    auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfVisualFoxPro,
                             Members({Col("N", "Numeric", 8, 2), Col("C", "Char", 3), Col("Y", "Currency")}));
    // 1.125 in N(8,2) rounds to 1.13, "abcdef" in C(3) is cut to "abc", and Currency rounds
    // 1.23456 to four places: two rounded values and one cut.
    const std::vector<TVirtualValue> row = {TVirtualValue::Float(1.125), TVirtualValue::Text("abcdef"),
                                            TVirtualValue::Text("1.23456")};
    Insert(*table, row);
    // The stored bytes are kept so the unnamed insert below can be compared with them.
    const std::string named = table->RecordBuffer();
    ASSERT_EQ(table->LastRecordChanges().Samples.size(), 3u);

    // With naming off the counts remain but no samples are kept, and the bytes written are the
    // same.
    table->SetNameValueChanges(false);
    Insert(*table, row);
    EXPECT_EQ(table->RecordBuffer(), named);
    const TDBFValueChanges& changes = table->LastRecordChanges();
    EXPECT_EQ(changes.Rounded, 2u);
    EXPECT_EQ(changes.Cut, 1u);
    EXPECT_TRUE(changes.Samples.empty());

    // With refusing on, the first changed value, field N rounded to "1.13", is named in the
    // refusal, and no third record is written.
    table->SetRefuseValueChanges(true);
    std::vector<TVirtualValue> refused = row;
    EXPECT_THROW(table->InsertRecord(refused), EDBFValueChange);
    EXPECT_EQ(table->LastRefusal().Field, "N");
    EXPECT_EQ(table->LastRefusal().After, "1.13");
    EXPECT_EQ(table->GetRecordCount(), 2);
}

}  // namespace
}  // namespace kalverin::test
