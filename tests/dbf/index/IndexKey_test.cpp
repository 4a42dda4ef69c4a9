// Key encoding and key comparison of the index files.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "base/Error.h"
#include "dbf/index/DBFExpression.h"
#include "dbf/index/IndexKey.h"
#include "IndexTestUtil.h"

namespace kalverin {
namespace {

using test::Hex;

// MakeMdxNumericKey must give these exact 12 bytes for each text, so differently written forms of
// one value (trailing zeros, leading zeros, a negative zero, exponent notation) come out as one
// key, and the round trips below check that MdxNumericKeyText reads the bytes back as text.
TEST(MdxNumericKey, NormalisedForms) {
    struct Case {
        const char* text;
        const char* hex;
    };
    const Case cases[] = {
        {"0.5", "34 05 50 00 00 00 00 00 00 00 00 00"},  // no digit before the point, 1 decimal
        {"10", "36 01 10 00 00 00 00 00 00 00 00 00"},   // two digits before the point, trailing zero dropped
        {"1", "35 01 10 00 00 00 00 00 00 00 00 00"},
        {"-3.25", "35 89 32 50 00 00 00 00 00 00 00 00"},   // sign bit, 2 decimals
        {"0.05", "33 09 50 00 00 00 00 00 00 00 00 00"},    // leading fraction zero moves the exponent
        {"007.10", "35 05 71 00 00 00 00 00 00 00 00 00"},  // leading and trailing zeros do not count
        {"0", "34 01 00 00 00 00 00 00 00 00 00 00"},       // the form of a number without digits
        {"", "34 01 00 00 00 00 00 00 00 00 00 00"},
        {"-0.0", "34 01 00 00 00 00 00 00 00 00 00 00"},
        {"12345678901234567890123", "4B 01 12 34 56 78 90 12 34 56 78 90"},  // rounded to 20 digits
        {"1e3", "38 01 10 00 00 00 00 00 00 00 00 00"},
    };
    // Hex prints the key as spaced uppercase byte pairs, so a failure shows which byte differs;
    // streaming c.text names the failing case.
    for (const Case& c : cases) EXPECT_EQ(Hex(MakeMdxNumericKey(c.text)), c.hex) << c.text;
    EXPECT_EQ(MdxNumericKeyText(MakeMdxNumericKey("-3.25")), "-3.25");
    EXPECT_EQ(MdxNumericKeyText(MakeMdxNumericKey("0.05")), "0.05");
    // "1200" coming back whole shows that zeros dropped from the stored digits are restored from
    // the exponent when the key is read.
    EXPECT_EQ(MdxNumericKeyText(MakeMdxNumericKey("1200")), "1200");
    // A number followed by other characters must throw instead of keying on its leading digits.
    EXPECT_THROW(MakeMdxNumericKey("12abc"), EKalverinError);
}

// Every pair of the list is compared, each element with itself too, so CompareIndexKeys must
// return exactly -1, 0 or 1 in list order, not just any value of the right sign.
TEST(MdxNumericKey, SortsNumerically) {
    // The list crosses zero, runs across the decimal point and reaches a 20-digit value, so the
    // comparison must take in the sign, the exponent and the digits together.
    const char* ascending[] = {"-1e10", "-123456.789", "-10",  "-9.99", "-0.5", "-0.05",
                               "0",     "0.0001",      "0.05", "0.5",   "0.51", "1",
                               "9.99",  "10",          "10.5", "99",    "100",  "12345678901234567890"};
    for (size_t i = 0; i < std::size(ascending); ++i) {
        for (size_t j = 0; j < std::size(ascending); ++j) {
            int c = CompareIndexKeys(TIndexFlavor::MdxV3, 'N', MakeMdxNumericKey(ascending[i]),
                                     MakeMdxNumericKey(ascending[j]));
            int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(c, expected) << ascending[i] << " vs " << ascending[j];
        }
    }
    // Keys written by another program without normalising still compare by value.
    std::string unnormalised = MakeMdxNumericKey("0.5");
    unnormalised[0] = 0x35;  // 0.05 written as exponent 1 with a leading zero digit
    unnormalised[2] = 0x05;
    // The edited key is compared under MdxV2 with a key made by the same encoder, so this flavor
    // must compare by value too, not by raw bytes.
    EXPECT_EQ(CompareIndexKeys(TIndexFlavor::MdxV2, 'N', unnormalised, MakeMdxNumericKey("0.5")), 0);
}

// Each case fixes the flavor, the key type, the key length and nullability, because the same value
// is encoded differently by each of them; the table covers text padding and cutting, null forms,
// integer, double, date, currency and varchar keys, and the null-prefix form of CDX.
TEST(IndexKeyData, EncodingsByFormatAndType) {
    struct Case {
        TIndexFlavor flavor;
        char type;
        int length;
        bool nullable;
        TVirtualValue value;
        const char* hex;
    };
    const Case cases[] = {
        {TIndexFlavor::MdxV3, 'C', 5, false, TVirtualValue::Text("ab"), "61 62 20 20 20"},
        {TIndexFlavor::MdxV3, 'C', 3, false, TVirtualValue::Text("abcdef"), "61 62 63"},
        {TIndexFlavor::MdxV3, 'C', 3, false, TVirtualValue::Null(), "20 20 20"},
        {TIndexFlavor::MdxV3, 'C', 2, false, TVirtualValue::Text("\xC3\xA9"), "E9 20"},  // é in code page 1252
        {TIndexFlavor::MdxV3, 'N', 12, false, TVirtualValue::Integer(10), "36 01 10 00 00 00 00 00 00 00 00 00"},
        {TIndexFlavor::MdxV3, 'N', 12, false, TVirtualValue::Float(-0.5), "34 85 50 00 00 00 00 00 00 00 00 00"},
        {TIndexFlavor::MdxV3, 'N', 12, false, TVirtualValue::Null(), "34 01 00 00 00 00 00 00 00 00 00 00"},
        {TIndexFlavor::MdxV3, 'I', 4, false, TVirtualValue::Integer(1), "80 00 00 01"},
        {TIndexFlavor::MdxV3, 'I', 4, false, TVirtualValue::Integer(-1), "7F FF FF FF"},
        {TIndexFlavor::MdxV3, 'I', 4, false, TVirtualValue::Integer(0), "80 00 00 00"},
        {TIndexFlavor::MdxV3, '+', 4, false, TVirtualValue::Integer(5), "80 00 00 05"},
        {TIndexFlavor::MdxV3, 'O', 8, false, TVirtualValue::Float(1.0), "BF F0 00 00 00 00 00 00"},
        {TIndexFlavor::MdxV3, 'O', 8, false, TVirtualValue::Float(-1.0), "40 0F FF FF FF FF FF FF"},
        // 2000-01-01 is Julian day 2451545, as a little-endian double.
        {TIndexFlavor::MdxV2, 'D', 8, false, TVirtualValue::Text("2000-01-01"), "00 00 00 80 2C B4 42 41"},
        {TIndexFlavor::MdxV2, 'D', 8, false, TVirtualValue::Text("20000101"), "00 00 00 80 2C B4 42 41"},
        {TIndexFlavor::MdxV2, 'D', 8, false, TVirtualValue::Null(), "00 00 00 00 00 00 00 00"},
        {TIndexFlavor::Cdx, 'I', 4, false, TVirtualValue::Integer(1), "80 00 00 01"},
        {TIndexFlavor::Cdx, 'I', 4, false, TVirtualValue::Integer(-2), "7F FF FF FE"},
        {TIndexFlavor::Cdx, 'N', 8, false, TVirtualValue::Float(1.0), "BF F0 00 00 00 00 00 00"},
        {TIndexFlavor::Cdx, 'N', 8, false, TVirtualValue::Null(), "00 00 00 00 00 00 00 00"},
        {TIndexFlavor::Cdx, 'D', 8, false, TVirtualValue::Text("2000-01-01"), "C1 42 B4 2C 80 00 00 00"},
        {TIndexFlavor::Cdx, 'Y', 8, false, TVirtualValue::Currency({12345}), "80 00 00 00 00 00 30 39"},
        {TIndexFlavor::Cdx, 'V', 4, false, TVirtualValue::Text("ab"), "61 62 00 00"},
        {TIndexFlavor::Cdx, 'C', 4, true, TVirtualValue::Text("ab"), "80 61 62 20"},
        {TIndexFlavor::Cdx, 'C', 4, true, TVirtualValue::Null(), "00 00 00 00"},
        {TIndexFlavor::Cdx, 'I', 5, true, TVirtualValue::Integer(1), "80 80 00 00 01"},
    };
    for (const Case& c : cases) {
        // The failure message names the key type and the value's text, since many cases share one
        // type.
        EXPECT_EQ(Hex(GetIndexKeyData(c.flavor, c.type, c.length, c.nullable, c.value)), c.hex)
            << c.type << " " << c.value.AsText();
    }
    // A binary value has no numeric form, so an N key built from it must throw.
    EXPECT_THROW(GetIndexKeyData(TIndexFlavor::MdxV3, 'N', 12, false, TVirtualValue::Binary(std::string("x"))),
                 EKalverinError);
}

// A fixed seed makes every run draw the same 2000 pairs, so a failure can be reproduced.
TEST(IndexKeyData, OrderOfEncodedKeysFollowsValues) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> dist(-100000, 100000);
    for (int round = 0; round < 2000; ++round) {
        int a = dist(rng), b = dist(rng);
        int expected = a < b ? -1 : (a > b ? 1 : 0);
        // Each tuple is one flavor, key type and key length; the encoded keys of every combination
        // must compare the way the two integers do.
        for (auto [flavor, type, len] :
             {std::tuple{TIndexFlavor::MdxV3, 'I', 4}, std::tuple{TIndexFlavor::Cdx, 'I', 4},
              std::tuple{TIndexFlavor::MdxV3, 'N', 12}, std::tuple{TIndexFlavor::Cdx, 'N', 8},
              std::tuple{TIndexFlavor::MdxV3, 'O', 8}}) {
            std::string ka = GetIndexKeyData(flavor, type, len, false, TVirtualValue::Integer(a));
            std::string kb = GetIndexKeyData(flavor, type, len, false, TVirtualValue::Integer(b));
            // ASSERT stops the test at the first wrong order instead of reporting every later
            // round.
            ASSERT_EQ(CompareIndexKeys(flavor, type, ka, kb), expected) << type << " " << a << " " << b;
        }
    }
}

// StoredKeyFormFor says whether a key can be built straight from the field's stored bytes, as a
// copy or a fixed transformation; K::None sends the key through the value's own encoding instead.
TEST(StoredKey, OnlyPlainCopiesAndFixedTransformationsSkipTheValue) {
    struct Case {
        TIndexFlavor flavor;
        char fieldType;
        int fieldLength;
        char keyType;
        int keyLength;
        bool nullable;
        TStoredKeyForm form;
    };
    using F = TIndexFlavor;
    using K = TStoredKeyForm;
    const Case cases[] = {
        {F::MdxV2, 'C', 20, 'C', 20, false, K::Text},
        {F::MdxV3, 'C', 20, 'C', 20, false, K::Text},
        {F::Cdx, 'C', 20, 'C', 21, true, K::Text},
        {F::MdxV3, 'I', 4, 'I', 4, false, K::MdxInteger},
        {F::MdxV3, '+', 4, '+', 4, false, K::MdxAutoInc},
        {F::Cdx, 'I', 4, 'I', 4, false, K::CdxInteger},
        {F::Cdx, 'I', 4, 'I', 5, true, K::CdxInteger},
        {F::MdxV3, 'N', 10, 'N', 12, false, K::None},  // numbers are re-encoded
        {F::Cdx, 'D', 8, 'D', 8, false, K::None},
        {F::Cdx, 'G', 4, 'I', 4, false, K::None},     // a memo field's integer key
        {F::Cdx, 'I', 8, 'I', 4, false, K::None},     // a field of an odd length
        {F::MdxV3, 'C', 20, 'C', 21, true, K::None},  // no null prefix outside CDX
    };
    for (const Case& c : cases) {
        // The fields are name, type, length, decimals and nullability; the same nullable flag is
        // passed to StoredKeyFormFor below.
        TIndexFieldInfo field{"F", c.fieldType, c.fieldLength, 0, c.nullable};
        EXPECT_EQ(StoredKeyFormFor(c.flavor, field, c.keyType, c.keyLength, c.nullable), c.form)
            << c.fieldType << " " << c.keyType << " " << c.keyLength;
    }
    // Bytes that do not fit the form leave the key to the value.
    std::string key;
    // Two bytes do not fill a 4-byte integer field, so the form cannot apply and the caller must
    // encode the value.
    EXPECT_FALSE(MakeStoredKey(TStoredKeyForm::CdxInteger, 4, false, "\x01\x02", false, key));
    // The None form never builds a key from bytes, whatever their length.
    EXPECT_FALSE(MakeStoredKey(TStoredKeyForm::None, 4, false, "abcd", false, key));
    ASSERT_TRUE(
        MakeStoredKey(TStoredKeyForm::CdxInteger, 5, true, std::string_view("\xFE\xFF\xFF\xFF", 4), false, key));
    // A key taken from the field's bytes must equal, byte for byte, the key encoded from the value
    // -2, null prefix included, or the two paths would sort the same record differently.
    EXPECT_EQ(Hex(key), Hex(GetIndexKeyData(TIndexFlavor::Cdx, 'I', 5, true, TVirtualValue::Integer(-2))));
}

// The key type follows the field type but depends on the flavor: the same field maps to different
// key types in MDX and CDX files.
TEST(IndexKeyType, ByFormat) {
    EXPECT_EQ(IndexKeyTypeFor(TIndexFlavor::MdxV3, 'F'), 'N');
    EXPECT_EQ(IndexKeyTypeFor(TIndexFlavor::MdxV3, '+'), '+');
    EXPECT_EQ(IndexKeyTypeFor(TIndexFlavor::Cdx, 'W'), 'I');
    // A numeric key's length is fixed by the flavor, not by the field width of 10, while a
    // character key keeps its field length.
    EXPECT_EQ(IndexKeyLengthFor(TIndexFlavor::MdxV2, 'N', 10), 12);
    EXPECT_EQ(IndexKeyLengthFor(TIndexFlavor::Cdx, 'N', 10), 8);
    EXPECT_EQ(IndexKeyLengthFor(TIndexFlavor::Cdx, 'C', 17), 17);
    // FAIL inside the try marks a missing throw; the catch checks the exact message, so rewording
    // it breaks this test.
    try {
        IndexKeyTypeFor(TIndexFlavor::MdxV2, 'I');
        FAIL();
    } catch (const EKalverinError& e) {
        EXPECT_STREQ(e.what(), "Unknown index type for field type I");
    }
    // A memo field has no CDX key type.
    EXPECT_THROW(IndexKeyTypeFor(TIndexFlavor::Cdx, 'M'), EKalverinError);
    try {
        // An O key compared under MdxV2 must be refused with a message that names the only format
        // that has this type.
        CompareIndexKeys(TIndexFlavor::MdxV2, 'O', "a", "b");
        FAIL();
    } catch (const EKalverinError& e) {
        EXPECT_STREQ(e.what(), "dfdBaseVII only type O");
    }
    EXPECT_THROW(CompareIndexKeys(TIndexFlavor::MdxV3, 'M', "a", "b"), EKalverinError);
}

// Parse matches field names without regard to case and allows blanks inside the parentheses;
// FieldNo is the position of the field in the list it was given.
TEST(IndexExpression, ParsesAndApplies) {
    std::vector<std::string> fields = {"ID", "NAME"};
    auto e = TDBFExpressionValue::Parse("upper( name )", fields);
    EXPECT_EQ(e.DbfExpression, TDBFExpression::deUPPER);
    EXPECT_EQ(e.FieldNo, 1);
    // UPPER changes only letters, so the trailing blank stays.
    EXPECT_EQ(e.ApplyText("abc "), "ABC ");
    // SUBSTR counts from 1: three characters from position 2 of "abcdef" give "bcd".
    EXPECT_EQ(TDBFExpressionValue::Parse("SUBSTR(NAME, 2, 3)", fields).ApplyText("abcdef"), "bcd");
    EXPECT_EQ(TDBFExpressionValue::Parse("LEFT(NAME,2)", fields).ApplyText("abcdef"), "ab");
    EXPECT_EQ(TDBFExpressionValue::Parse("RIGHT(NAME,2)", fields).ApplyText("abcdef"), "ef");
    // ALLTRIM removes blanks at both ends.
    EXPECT_EQ(TDBFExpressionValue::Parse("ALLTRIM(NAME)", fields).ApplyText("  ab  "), "ab");
    EXPECT_EQ(TDBFExpressionValue::Parse("id", fields).FieldNo, 0);
    struct Bad {
        const char* text;
        const char* message;
    };
    // Each bad text must throw with exactly this message: an unknown field, an unknown function
    // and too many arguments.
    const Bad bad[] = {{"PRICE", "Unknown expression FieldName PRICE"},
                       {"FOO(NAME)", "Unknown expression value FOO(NAME)"},
                       {"SUBSTR(NAME,1,2,3)", "Expression values index 2 too high"}};
    for (const Bad& b : bad) {
        try {
            TDBFExpressionValue::Parse(b.text, fields);
            // ADD_FAILURE lets the loop go on, so every bad text that fails to throw is reported,
            // not just the first one.
            ADD_FAILURE() << b.text;
        } catch (const EKalverinError& ex) {
            EXPECT_STREQ(ex.what(), b.message);
        }
    }
    // A key built through an expression.
    TDBFExpressionValue upper = TDBFExpressionValue::Parse("UPPER(NAME)", fields);
    // With an expression, the key is the text after UPPER, padded with blanks to the key length of
    // 4.
    EXPECT_EQ(GetIndexKeyData(TIndexFlavor::MdxV3, 'C', 4, false, TVirtualValue::Text("ab"), &upper), "AB  ");
}

}  // namespace
}  // namespace kalverin
