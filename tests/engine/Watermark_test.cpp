// The SQL text a remembered watermark becomes: only ever a value of the
// column's type (a value that is anything else is refused, never pasted into
// the statement), date-times cast at the column's own precision; and which
// column types can serve as a watermark at all.

#include <gtest/gtest.h>

#include "base/Error.h"
#include "engine/Watermark.h"

using namespace kalverin;

// Each case feeds a watermark type and a text to WatermarkLiteral, then either compares the SQL it
// returns or expects EKalverinError; the second test checks which kind WatermarkTypeOf gives for a
// field type and scale. Integer texts come back unchanged, even past the 64-bit range (38 digits),
// while "4.5", "" and "1 or 1=1" are refused. Binary text comes back upper-cased behind 0x;
// "0x07D1" and the three-digit "7D1" are refused. Dates and date-times are wrapped in CAST(N'...'
// AS type), and a default-constructed type refuses even "1".
TEST(Watermark, LiteralsAreValuesOfTheColumnsTypeOrRefused) {
    // The second value of each type is the precision: datetime3 and datetime7 differ only there,
    // and the CAST target shows it as datetime2(3) or datetime2(7).
    const TWatermarkType integer{TWatermarkKind::Integer, 0}, binary{TWatermarkKind::Binary, 0},
        date{TWatermarkKind::Date, 0}, datetime3{TWatermarkKind::DateTime, 3}, datetime7{TWatermarkKind::DateTime, 7},
        offset7{TWatermarkKind::DateTimeOffset, 7};
    struct Case {
        TWatermarkType type;
        const char* value;
        const char* literal;  // nullptr: refused
    };
    const Case cases[] = {
        {integer, "42", "42"},
        {integer, "-9223372036854775808", "-9223372036854775808"},
        {integer, "12345678901234567890123456789012345678", "12345678901234567890123456789012345678"},
        {integer, "1 or 1=1", nullptr},
        {integer, "", nullptr},
        {integer, "4.5", nullptr},
        {binary, "00000000000007d1", "0x00000000000007D1"},
        {binary, "0x07D1", nullptr},
        {binary, "7D1", nullptr},
        {binary, "07D1;drop table x", nullptr},
        {date, "2026-03-01", "CAST(N'2026-03-01' AS date)"},
        {date, "2026-03-01 00:00:00", nullptr},
        {datetime3, "2026-01-01 10:00:00.003", "CAST(N'2026-01-01 10:00:00.003' AS datetime2(3))"},
        {datetime3, "2026-01-01 10:00:00", "CAST(N'2026-01-01 10:00:00' AS datetime2(3))"},
        // More digits than the column holds would not be the column's value.
        {datetime3, "2026-01-01 10:00:00.0034", nullptr},
        {datetime7, "2026-01-01 10:00:00.1234567", "CAST(N'2026-01-01 10:00:00.1234567' AS datetime2(7))"},
        {datetime7, "2026-01-01 10:00:00.", nullptr},
        {datetime7, "2026-01-01 10:00:00' or '1'='1", nullptr},
        {offset7, "2026-01-01 10:00:00.1234567 +02:00",
         "CAST(N'2026-01-01 10:00:00.1234567 +02:00' AS datetimeoffset(7))"},
        {offset7, "2026-01-01 10:00:00.1234567", nullptr},
        {TWatermarkType{}, "1", nullptr},
    };
    // Every row of the table is checked, so adding a case needs no new code, only a type, a text
    // and the expected literal or nullptr.
    for (const Case& c : cases) {
        // The trace names the type and the text, so a failing row can be told apart from the
        // others in the table.
        SCOPED_TRACE(c.type.Name() + " " + c.value);
        if (c.literal) {
            EXPECT_EQ(WatermarkLiteral(c.type, c.value), c.literal);
        } else {
            // The refusal must be this error type; any other exception, or a returned literal,
            // fails the case.
            EXPECT_THROW(WatermarkLiteral(c.type, c.value), EKalverinError);
        }
    }
}

TEST(Watermark, ColumnsThatGrowServeAndOthersDoNot) {
    struct Case {
        TFieldType type;
        int scale;
        TWatermarkKind kind;
    };
    // ftBCD serves as Integer only at scale 0; at scale 2 it gives None, as do strings, floats,
    // GUIDs and booleans.
    const Case cases[] = {
        {TFieldType::ftInteger, 0, TWatermarkKind::Integer},
        {TFieldType::ftLargeint, 0, TWatermarkKind::Integer},
        {TFieldType::ftBCD, 0, TWatermarkKind::Integer},
        {TFieldType::ftBCD, 2, TWatermarkKind::None},
        {TFieldType::ftBytes, 0, TWatermarkKind::Binary},
        {TFieldType::ftDate, 0, TWatermarkKind::Date},
        {TFieldType::ftDateTime, 7, TWatermarkKind::DateTime},
        {TFieldType::ftTimeStampOffset, 7, TWatermarkKind::DateTimeOffset},
        {TFieldType::ftString, 0, TWatermarkKind::None},
        {TFieldType::ftFloat, 0, TWatermarkKind::None},
        {TFieldType::ftGuid, 0, TWatermarkKind::None},
        {TFieldType::ftBoolean, 0, TWatermarkKind::None},
    };
    for (const Case& c : cases) {
        const TWatermarkType type = WatermarkTypeOf(c.type, c.scale);
        // On failure the field type is printed as its enum number, next to the scale.
        EXPECT_EQ(type.Kind, c.kind) << static_cast<int>(c.type) << " scale " << c.scale;
    }
    // The scale of a date-time field becomes the precision in the type's Name(), the same
    // datetime2(3) the literal cases cast to.
    EXPECT_EQ(WatermarkTypeOf(TFieldType::ftDateTime, 3).Name(), "datetime2(3)");
}
