/*
 * Encodes result columns read from SQLite into SQL Server's TDS wire form. The constructor runs
 * once per result column and picks a wire form, a type byte and a byte length from the column's
 * SQL type, its nullability and the client's protocol level. WriteMetadata then writes the
 * column's metadata, and WriteValue writes each row's cell from a stepped sqlite3_stmt. WriteValue
 * handles non-null sql_variant and CLR values itself and hands everything else to the templated
 * WriteValueTo, which WriteVariant also reuses on a scratch statement to encode a variant's base
 * value into a separate buffer. Text conversions go through a thread-local scratch string, so a
 * view of it lasts only until the next conversion on that thread.
 */
#include "ValueEncoder.h"

#include "ClrValues.h"
#include "SqlVariant.h"
#include "WireBuffer.h"
#include "base/CodePage.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kalverin::tds {

namespace {

// Five collation bytes written into the metadata of every character column (char, nchar, text,
// ntext, their max forms and the date-as-text form) and into a variant's char or nchar properties,
// so all text shares one collation.
const uint8_t kCollation[5] = {0x09, 0x04, 0xD0, 0x00, 0x34};  // SQL_Latin1_General_CP1_CI_AS

// Parts of a parsed date/time text. Parts the text lacks keep these defaults, so a time alone gets
// the default year, month and day.
struct TDateTimeParts {
    int year = 1900, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    long long frac = 0;  // in units of 100 ns
    int offset = 0;      // minutes east of UTC
};

// Reads at most n decimal digits at p and moves p past them. It stops at the first non-digit or at
// end and gives 0 when no digit was read, so "7:05" read with n=2 yields 7 and leaves p at the
// colon.
int Digits(const char*& p, const char* end, int n) {
    int v = 0, k = 0;
    while (p < end && k < n && *p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0'), ++k;
    return v;
}

// Reads "YYYY-MM-DD", "hh:mm[:ss[.fffffff]]" or both, with an optional
// offset "+hh:mm" / "-hh:mm" / "Z".
bool ParseDateTime(std::string_view s, TDateTimeParts& r) {
    // Offsets are checked before any read. A date needs at least 10 characters with dashes at
    // offsets 4 and 7, and a time at least 5 with a colon at offset 2. Text that has neither gives
    // false and leaves the defaults.
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end && *p == ' ') ++p;
    const bool hasDate = end - p >= 10 && p[4] == '-' && p[7] == '-';
    if (hasDate) {
        r.year = Digits(p, end, 4);
        ++p;
        r.month = Digits(p, end, 2);
        ++p;
        r.day = Digits(p, end, 2);
        if (p < end && (*p == ' ' || *p == 'T')) ++p;
    } else if (!(end - p >= 5 && p[2] == ':')) {
        return false;
    }
    if (end - p >= 5 && p[2] == ':') {
        r.hour = Digits(p, end, 2);
        ++p;
        r.minute = Digits(p, end, 2);
        if (p < end && *p == ':') {
            ++p;
            r.second = Digits(p, end, 2);
            if (p < end && *p == '.') {
                ++p;
                long long f = 0;
                int k = 0;
                // Keeps the first seven fraction digits and drops the rest without rounding, then
                // pads shorter fractions with zeros, so ".5" gives 5000000 and ".123456789" gives
                // 1234567.
                while (p < end && *p >= '0' && *p <= '9') {
                    if (k < 7) f = f * 10 + (*p - '0'), ++k;
                    ++p;
                }
                while (k < 7) f *= 10, ++k;
                r.frac = f;
            }
        }
    }
    while (p < end && *p == ' ') ++p;
    // Only a leading + or - is read as an offset, so "+05:30" gives 330 and "-05:30" gives -330.
    // Anything else, Z included, leaves the offset at 0.
    if (p < end && (*p == '+' || *p == '-')) {
        const int sign = *p == '-' ? -1 : 1;
        ++p;
        const int h = Digits(p, end, 2);
        if (p < end && *p == ':') ++p;
        const int m = Digits(p, end, 2);
        r.offset = sign * (h * 60 + m);
    }
    // Only the month and day ranges are checked. Year, time fields and day-in-month, such as 31 in
    // a 30-day month, pass as read.
    return r.month >= 1 && r.month <= 12 && r.day >= 1 && r.day <= 31;
}

// Powers of ten for moving between 100 ns units, which are seven fractional digits, and a scale of
// 0 to 7.
const long long kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
// Powers of ten up to 10^17, used to scale a double by a decimal scale below 18.
const long long kPow10Wide[] = {1LL,
                                10LL,
                                100LL,
                                1000LL,
                                10000LL,
                                100000LL,
                                1000000LL,
                                10000000LL,
                                100000000LL,
                                1000000000LL,
                                10000000000LL,
                                100000000000LL,
                                1000000000000LL,
                                10000000000000LL,
                                100000000000000LL,
                                1000000000000000LL,
                                10000000000000000LL,
                                100000000000000000LL};

// Bytes of a time value at a given scale: 3 for scale 0–2, 4 for 3–4 and 5 for 5–7. At scale 7 the
// largest value, 86399 × 10^7 + 9999999 = 863999999999, still fits in 5 bytes because it is below
// 2^40.
int TimeLength(int scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

// The text is fetched before the byte count, which is the order SQLite needs for the count to
// match the converted text. The count excludes the terminator.
std::string_view ColumnText(sqlite3_stmt* stmt, int i) {
    const unsigned char* p = sqlite3_column_text(stmt, i);
    return {reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt, i))};
}

// Blob pointer first, then its byte count. An empty blob may give a null pointer with size 0.
std::string_view ColumnBytes(sqlite3_stmt* stmt, int i) {
    const void* p = sqlite3_column_blob(stmt, i);
    return {static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt, i))};
}

// Scales a decimal text to an integer of `scale` fractional digits, rounding
// half away from zero.
unsigned __int128 ScaledInteger(std::string_view text, int scale, bool& negative) {
    // Digits are collected into one integer, and the first `scale` fractional digits are appended
    // after the integer part.
    unsigned __int128 v = 0;
    negative = false;
    size_t p = 0;
    while (p < text.size() && text[p] == ' ') ++p;
    if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') v = v * 10 + static_cast<unsigned>(text[p++] - '0');
    int fracDigits = 0;
    bool roundUp = false;
    if (p < text.size() && text[p] == '.') {
        ++p;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
            if (fracDigits < scale) {
                v = v * 10 + static_cast<unsigned>(text[p] - '0');
                ++fracDigits;
            } else if (fracDigits == scale) {
                // Only the first digit past `scale` decides rounding. At scale 2, "12.345" builds
                // 1234, sees 5 and gives 1235, while "12.3449" gives 1234.
                roundUp = text[p] >= '5';
                ++fracDigits;
            }
            ++p;
        }
    }
    // Pads with zeros up to `scale` fractional digits, so "7" at scale 2 gives 700.
    for (int k = fracDigits; k < scale; ++k) v *= 10;
    // At scale 2, "1.5e3" first builds 150 and stops at 'e'. It then goes through strtod instead:
    // 1500 × 100 gives 150000.
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        // Exponent forms come from doubles; go through the double instead.
        double d = std::strtod(std::string(text).c_str(), nullptr);
        negative = d < 0;
        d = std::fabs(d) * std::pow(10.0, scale);
        return static_cast<unsigned __int128>(std::llround(d));
    }
    if (roundUp) ++v;
    // A zero result clears the sign, so "-0.001" at scale 2 is not sent as a negative zero.
    if (v == 0) negative = false;
    return v;
}

// A stored number scaled to an integer of `scale` fractional digits:
// integers and doubles straight from SQLite, texts as written.
unsigned __int128 ScaledNumber(sqlite3_stmt* stmt, int i, int storedType, int scale, bool& negative) {
    // Negated through __int128, so even the smallest long long has a magnitude. At scale 4, -5
    // gives 50000 with negative set.
    if (storedType == SQLITE_INTEGER) {
        const long long v = sqlite3_column_int64(stmt, i);
        negative = v < 0;
        unsigned __int128 u =
            negative ? static_cast<unsigned __int128>(-static_cast<__int128>(v)) : static_cast<unsigned __int128>(v);
        for (int k = 0; k < scale; ++k) u *= 10;
        return u;
    }
    if (storedType == SQLITE_FLOAT) {
        const double d = sqlite3_column_double(stmt, i);
        // Index 0 for a scale of 18 or more only keeps the read in bounds; such a scale always
        // takes the text path below.
        const double scaled = std::fabs(d) * static_cast<double>(kPow10Wide[scale < 18 ? scale : 0]);
        // Below 4e15 the scaled double is under 2^53, where llround lands on an exact integer. A
        // product such as 1.23 × 100 that comes out a hair off 123 still gives 123.
        if (scale < 18 && scaled < 4e15) {
            // Nearest integer: the value was written with at most `scale`
            // digits and this finds them again without formatting text.
            negative = d < 0;
            const unsigned __int128 u = static_cast<unsigned __int128>(std::llround(scaled));
            if (u == 0) negative = false;
            return u;
        }
        // Larger values are printed with exactly `scale` fractional digits, already rounded by
        // snprintf, and parsed back. ScaledInteger then never sees a digit past the scale and does
        // no rounding of its own.
        char buf[512];
        std::snprintf(buf, sizeof buf, "%.*f", scale, d);
        return ScaledInteger(buf, scale, negative);
    }
    // Texts, and any other stored type, are read from the digits as written, so "0.1" stays
    // exactly 0.1 at any scale.
    return ScaledInteger(ColumnText(stmt, i), scale, negative);
}

// Writes seconds × 10^scale plus the fraction cut to `scale` digits, low byte first, in
// TimeLength(scale) bytes. At scale 3, 12:00:00.5 gives 43200 × 1000 + 5000000 / 10^4 = 43200500.
// The division truncates, so callers round the fraction to the scale first.
template <class TOut>
void PutTime(TOut& out, long long secondsOfDay, long long frac, int scale) {
    unsigned long long v =
        static_cast<unsigned long long>(secondsOfDay) * static_cast<unsigned long long>(kPow10[scale]) +
        static_cast<unsigned long long>(frac / kPow10[7 - scale]);
    const int len = TimeLength(scale);
    for (int k = 0; k < len; ++k) out.U8(static_cast<uint8_t>(v >> (8 * k)));
}

// A day count as three little-endian bytes, the width of a date on the wire.
template <class TOut>
void PutDate(TOut& out, long long days) {
    out.U8(static_cast<uint8_t>(days));
    out.U8(static_cast<uint8_t>(days >> 8));
    out.U8(static_cast<uint8_t>(days >> 16));
}

// Renders the parts as the text sent to clients that get date/time types as nvarchar. A date gives
// only the date, a time only the time, and the other types both, joined by a space.
std::string FormatDateText(const TDateTimeParts& d, ESqlType type, int scale) {
    char buf[64];
    std::string out;
    if (type != ESqlType::Time) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
        out = buf;
        if (type == ESqlType::Date) return out;
        out += ' ';
    }
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", d.hour, d.minute, d.second);
    out += buf;
    // The fraction is cut to `scale` digits, not rounded, so 1234567 at scale 3 gives ".123".
    if (scale > 0) {
        std::snprintf(buf, sizeof buf, ".%07lld", d.frac);
        out += std::string(buf).substr(0, static_cast<size_t>(scale) + 1);
    }
    if (type == ESqlType::DateTimeOffset) {
        const int a = d.offset < 0 ? -d.offset : d.offset;
        // The offset goes out as a sign and hh:mm, so -330 gives " -05:30".
        std::snprintf(buf, sizeof buf, " %c%02d:%02d", d.offset < 0 ? '-' : '+', a / 60, a % 60);
        out += buf;
    }
    return out;
}

// One string per thread, reused by every code page and UTF-16 conversion below. Each use
// overwrites it, so any view of it is good only until the next conversion on that thread.
thread_local std::string tScratch;

bool IsAscii(std::string_view s) {
    const char* p = s.data();
    const char* end = p + s.size();
    // Tests eight bytes per step. Any byte with its high bit set makes the masked word nonzero,
    // and the tail is checked byte by byte. An empty text counts as ASCII.
    for (; end - p >= 8; p += 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (w & 0x8080808080808080ULL) return false;
    }
    for (; p < end; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    return true;
}

}  // namespace

// Days from 1970-01-01 to a Gregorian date. It counts years that start in March, so the leap day
// falls at the end of the year.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // January and February belong to the previous March-based year.
    y -= m <= 2;
    // Eras are 400 years of 146097 days each. The -399 makes the division round down for negative
    // years.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day within the March-based year: (153 × month index + 2) / 5 gives the days before each
    // month, with March as index 0.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the count of days from this era origin to 1970-01-01. For 1970-01-01, y becomes
    // 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 × 146097 + 135080 − 719468 = 0. Callers
    // here subtract two results, so only differences matter to them.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Non-null fixed-size types get the fixed forms, whose values have no length prefix. Nullable ones
// get the N forms, whose values start with a length byte. length_ is a value's byte length: bytes
// for char and binary, twice the character count for nchar, and for decimal the sign byte plus the
// magnitude bytes.
TValueEncoder::TValueEncoder(const TResultColumn& column, uint8_t level) : column_(column) {
    const TSqlType& t = column.type;
    nullable_ = column.nullable;
    const bool n = nullable_;
    switch (t.id) {
        case ESqlType::TinyInt:
            wire_ = n ? EWire::IntN : EWire::Int1;
            typeByte_ = n ? 0x26 : 0x30;
            length_ = 1;
            break;
        case ESqlType::SmallInt:
            wire_ = n ? EWire::IntN : EWire::Int2;
            typeByte_ = n ? 0x26 : 0x34;
            length_ = 2;
            break;
        case ESqlType::Int:
            wire_ = n ? EWire::IntN : EWire::Int4;
            typeByte_ = n ? 0x26 : 0x38;
            length_ = 4;
            break;
        case ESqlType::BigInt:
            wire_ = n ? EWire::IntN : EWire::Int8;
            typeByte_ = n ? 0x26 : 0x7F;
            length_ = 8;
            break;
        case ESqlType::Bit:
            wire_ = n ? EWire::BitN : EWire::Bit;
            typeByte_ = n ? 0x68 : 0x32;
            length_ = 1;
            break;
        case ESqlType::Float:
            wire_ = n ? EWire::FltN : EWire::Flt8;
            typeByte_ = n ? 0x6D : 0x3E;
            length_ = 8;
            break;
        case ESqlType::Real:
            wire_ = n ? EWire::FltN : EWire::Flt4;
            typeByte_ = n ? 0x6D : 0x3B;
            length_ = 4;
            break;
        case ESqlType::Money:
            wire_ = n ? EWire::MoneyN : EWire::Money;
            typeByte_ = n ? 0x6E : 0x3C;
            length_ = 8;
            break;
        case ESqlType::SmallMoney:
            wire_ = n ? EWire::MoneyN : EWire::Money4;
            typeByte_ = n ? 0x6E : 0x7A;
            length_ = 4;
            break;
        case ESqlType::DateTime:
            wire_ = n ? EWire::DateTimeN : EWire::DateTime;
            typeByte_ = n ? 0x6F : 0x3D;
            length_ = 8;
            break;
        case ESqlType::SmallDateTime:
            wire_ = n ? EWire::DateTimeN : EWire::DateTime4;
            typeByte_ = n ? 0x6F : 0x3A;
            length_ = 4;
            break;
        case ESqlType::Decimal:
        case ESqlType::Numeric:
            wire_ = EWire::Decimal;
            typeByte_ = t.id == ESqlType::Decimal ? 0x6A : 0x6C;
            // Decimal has only the length-prefixed form, so the encoder treats it as nullable
            // whatever the column says.
            length_ = t.MaxLengthBytes();
            nullable_ = true;
            break;
        case ESqlType::Char:
        case ESqlType::VarChar:
            if (t.IsMax()) {
                // From level 0x72 a max type is sent in the partially length-prefixed (PLP) form.
                // Older clients get varchar(max) as text.
                wire_ = level >= 0x72 ? EWire::PlpChar : EWire::Text;
                typeByte_ = level >= 0x72 ? 0xA7 : 0x23;
            } else {
                wire_ = EWire::Char;
                typeByte_ = t.id == ESqlType::Char ? 0xAF : 0xA7;
                length_ = t.length;
                // Only char(n) is padded to its full length; varchar sends the bytes it has.
                fixedPad_ = t.id == ESqlType::Char;
            }
            break;
        case ESqlType::NChar:
        case ESqlType::NVarChar:
            if (t.IsMax()) {
                wire_ = level >= 0x72 ? EWire::PlpNChar : EWire::NText;
                typeByte_ = level >= 0x72 ? 0xE7 : 0x63;
            } else {
                wire_ = EWire::NChar;
                typeByte_ = t.id == ESqlType::NChar ? 0xEF : 0xE7;
                // nchar(n) holds n UTF-16 code units of two bytes each.
                length_ = t.length * 2;
                fixedPad_ = t.id == ESqlType::NChar;
            }
            break;
        case ESqlType::Text:
            wire_ = EWire::Text;
            typeByte_ = 0x23;
            break;
        case ESqlType::NText:
            wire_ = EWire::NText;
            typeByte_ = 0x63;
            break;
        case ESqlType::Image:
            wire_ = EWire::Image;
            typeByte_ = 0x22;
            break;
        case ESqlType::Xml:
            wire_ = level >= 0x72 ? EWire::PlpXml : EWire::NText;
            typeByte_ = level >= 0x72 ? 0xF1 : 0x63;
            break;
        case ESqlType::Binary:
        case ESqlType::VarBinary:
            if (t.IsMax()) {
                wire_ = level >= 0x72 ? EWire::PlpBinary : EWire::Image;
                typeByte_ = level >= 0x72 ? 0xA5 : 0x22;
            } else {
                wire_ = EWire::Binary;
                typeByte_ = t.id == ESqlType::Binary ? 0xAD : 0xA5;
                length_ = t.length;
                fixedPad_ = t.id == ESqlType::Binary;
            }
            break;
        case ESqlType::UniqueIdentifier:
            wire_ = EWire::Guid;
            typeByte_ = 0x24;
            length_ = 16;
            nullable_ = true;
            break;
        case ESqlType::Variant:
            wire_ = EWire::Variant;
            typeByte_ = 0x62;
            // The maximum value length this column writes into its metadata.
            length_ = 8016;
            nullable_ = true;
            break;
        case ESqlType::Udt:
            // Clients before 7.2 know no CLR types: they get the bytes as image.
            wire_ = level >= 0x72 ? EWire::Udt : EWire::Image;
            typeByte_ = level >= 0x72 ? 0xF0 : 0x22;
            nullable_ = true;
            break;
        case ESqlType::Date:
        case ESqlType::Time:
        case ESqlType::DateTime2:
        case ESqlType::DateTimeOffset:
            nullable_ = true;
            // Clients below 0x73 get these types as nvarchar text of a fixed width. The widths are
            // 10 characters for YYYY-MM-DD, 16 for hh:mm:ss.fffffff, 27 for both with a space and
            // 34 with " +hh:mm" added, each doubled for UTF-16.
            if (level < 0x73) {
                wire_ = EWire::DateText;
                typeByte_ = 0xE7;
                length_ = (t.id == ESqlType::Date        ? 10
                           : t.id == ESqlType::Time      ? 16
                           : t.id == ESqlType::DateTime2 ? 27
                                                         : 34) *
                          2;
            } else {
                wire_ = t.id == ESqlType::Date        ? EWire::Date
                        : t.id == ESqlType::Time      ? EWire::Time
                        : t.id == ESqlType::DateTime2 ? EWire::DateTime2
                                                      : EWire::DateTimeOffset;
                typeByte_ = t.id == ESqlType::Date        ? 0x28
                            : t.id == ESqlType::Time      ? 0x29
                            : t.id == ESqlType::DateTime2 ? 0x2A
                                                          : 0x2B;
            }
            break;
    }
    // Each variable-length form has a NULL marker of its own, so these are treated as nullable
    // whatever the column's flag.
    if (wire_ == EWire::Text || wire_ == EWire::NText || wire_ == EWire::Image || wire_ == EWire::PlpChar ||
        wire_ == EWire::PlpNChar || wire_ == EWire::PlpBinary || wire_ == EWire::PlpXml || wire_ == EWire::Char ||
        wire_ == EWire::NChar || wire_ == EWire::Binary || wire_ == EWire::DateText)
        nullable_ = true;
}

// Writes one column's entry in the column metadata: user type, flags, type byte, type-specific
// info, then the name. The flags come from column_.nullable, not nullable_, so a NOT NULL decimal
// is still announced as NOT NULL.
void TValueEncoder::WriteMetadata(TTdsOutput& out, uint8_t level) const {
    // The user type is 0 but for timestamp (rowversion) columns, which SQL
    // Server marks with 0x50.
    const uint32_t userType = column_.type.rowVersion ? 0x50 : 0;
    if (level >= 0x72) out.U32(userType);
    else out.U16(static_cast<uint16_t>(userType));
    // 0x08 is set on every column. 0x01 marks a nullable column and 0x10 an identity column.
    uint16_t flags = (column_.nullable ? 0x01 : 0x00) | 0x08;
    if (column_.identity) flags |= 0x10;
    out.U16(flags);
    out.U8(typeByte_);
    switch (wire_) {
        case EWire::IntN:
        case EWire::BitN:
        case EWire::FltN:
        case EWire::MoneyN:
        case EWire::DateTimeN:
        // One byte holding the value length, which each row's value repeats.
        case EWire::Guid: out.U8(static_cast<uint8_t>(length_)); break;
        // The byte length with the sign byte included, then precision and scale.
        case EWire::Decimal:
            out.U8(static_cast<uint8_t>(length_));
            out.U8(static_cast<uint8_t>(column_.type.precision));
            out.U8(static_cast<uint8_t>(column_.type.scale));
            break;
        case EWire::Char:
            out.U16(static_cast<uint16_t>(length_));
            out.Put(kCollation, 5);
            break;
        case EWire::NChar:
        // The date-as-text form has the same info as nvarchar: a byte length and the collation.
        case EWire::DateText:
            out.U16(static_cast<uint16_t>(length_));
            out.Put(kCollation, 5);
            break;
        case EWire::PlpChar:
        case EWire::PlpNChar:
            // 0xFFFF in place of a maximum length marks a max type, whose values go out in PLP
            // form.
            out.U16(0xFFFF);
            out.Put(kCollation, 5);
            break;
        case EWire::PlpBinary: out.U16(0xFFFF); break;
        case EWire::PlpXml: out.U8(0); break;
        case EWire::Variant: out.U32(static_cast<uint32_t>(length_)); break;
        case EWire::Udt: {
            // The largest value (none for the spatial and other CLR types),
            // then where the type lives and the .NET type that reads it.
            const TSqlType& t = column_.type;
            // A max-size CLR type writes 0xFFFF; the others write their byte size.
            out.U16(t.IsMax() ? 0xFFFF : static_cast<uint16_t>(t.MaxLengthBytes()));
            TWireBuffer b;
            b.BVarChar(column_.database);
            b.BVarChar(t.udtSchema);
            b.BVarChar(t.udtName);
            b.UsVarChar(t.assemblyQualifiedName);
            out.Bytes(b.data);
            break;
        }
        case EWire::Binary: out.U16(static_cast<uint16_t>(length_)); break;
        case EWire::Text:
        case EWire::NText:
        case EWire::Image: {
            // ntext writes 0x7FFFFFFE and text and image write 0x7FFFFFFF. Only text and ntext
            // carry a collation.
            out.U32(wire_ == EWire::NText ? 0x7FFFFFFE : 0x7FFFFFFF);
            if (wire_ != EWire::Image) out.Put(kCollation, 5);
            // The table name: from 7.2 on as a count of parts, then each part.
            TWireBuffer b;
            // A column with no table is sent under the table name "t". Levels below 0x72 get the
            // name without the part count.
            b.UsVarChar(column_.table.empty() ? "t" : column_.table);
            if (level >= 0x72) out.U8(1);
            out.Bytes(b.data);
            break;
        }
        case EWire::Time:
        case EWire::DateTime2:
        case EWire::DateTimeOffset: out.U8(static_cast<uint8_t>(column_.type.scale)); break;
        default: break;
    }
    // The column name goes last, as a string with a one-byte length.
    TWireBuffer name;
    name.BVarChar(column_.name);
    out.Bytes(name.data);
}

// Writes one cell of the current row of `stmt`, where `storedType` is the SQLite type of column i
// and SQLITE_NULL selects the form's NULL marker. Non-null variant and CLR values are written here
// because they need more than the stored column; everything else goes to WriteValueTo.
void TValueEncoder::WriteValue(TTdsOutput& out, sqlite3_stmt* stmt, int i, int storedType) const {
    if (storedType != SQLITE_NULL && wire_ == EWire::Variant) return WriteVariant(out, stmt, i);
    // Below 0x72 a CLR column has the Image form. IsUdt still routes it here, so its stored text
    // is turned into the type's bytes by ClrValueBytes.
    if (storedType != SQLITE_NULL && (wire_ == EWire::Udt || (wire_ == EWire::Image && column_.type.IsUdt()))) {
        const std::string bytes = ClrValueBytes(column_.type.udt, ColumnText(stmt, i));
        // As image: a length byte of 16 and the same 24 fixed bytes used for every text, ntext and
        // image value, then the 4-byte value length.
        if (wire_ == EWire::Image) {
            static const char ptr[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
            out.U8(16);
            out.Put(ptr, 24);
            out.U32(static_cast<uint32_t>(bytes.size()));
        } else {
            // As a CLR type the value is PLP: the total length, one chunk with its own length if
            // there is data, then the zero-length chunk that ends it.
            out.U64(bytes.size());
            if (!bytes.empty()) out.U32(static_cast<uint32_t>(bytes.size()));
        }
        out.Bytes(bytes);
        if (wire_ == EWire::Udt) out.U32(0);
        return;
    }
    WriteValueTo(out, stmt, i, storedType);
}

void TValueEncoder::WriteVariant(TTdsOutput& out, sqlite3_stmt* stmt, int i) const {
    TSqlValue stored;
    // The stored variant is read back by its SQLite type, and SplitVariant separates it into a
    // base type and a base value.
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER: stored = TSqlValue::Int(sqlite3_column_int64(stmt, i)); break;
        case SQLITE_FLOAT: stored = TSqlValue::Float(sqlite3_column_double(stmt, i)); break;
        case SQLITE_BLOB: stored = TSqlValue::Bin(std::string(ColumnBytes(stmt, i))); break;
        default: stored = TSqlValue::Str(std::string(ColumnText(stmt, i))); break;
    }
    const TVariantValue v = SplitVariant(stored);
    // The base value goes through the base type's own encoder, from a
    // statement that selects just that value.
    struct TScratch {
        sqlite3* db = nullptr;
        sqlite3_stmt* select = nullptr;
        TScratch() {
            sqlite3_open(":memory:", &db);
            sqlite3_prepare_v2(db, "SELECT ?1", -1, &select, nullptr);
        }
        ~TScratch() {
            sqlite3_finalize(select);
            sqlite3_close(db);
        }
    };
    // One in-memory database with one prepared "SELECT ?1" per thread, opened on first use and
    // closed when the thread ends. The reset before each bind lets the same statement serve every
    // variant cell.
    thread_local TScratch scratch;
    sqlite3_stmt* one = scratch.select;
    sqlite3_reset(one);
    switch (v.value.kind) {
        case TSqlValue::EKind::Integer: sqlite3_bind_int64(one, 1, v.value.integer); break;
        case TSqlValue::EKind::Real: sqlite3_bind_double(one, 1, v.value.real); break;
        case TSqlValue::EKind::Blob:
            sqlite3_bind_blob(one, 1, v.value.bytes.data(), static_cast<int>(v.value.bytes.size()), SQLITE_TRANSIENT);
            break;
        default:
            sqlite3_bind_text(one, 1, v.value.bytes.data(), static_cast<int>(v.value.bytes.size()), SQLITE_TRANSIENT);
            break;
    }
    // After one step, column 0 holds the base value with the bound SQLite type, and WriteValueTo
    // reads it like any result column.
    sqlite3_step(one);
    TResultColumn baseColumn;
    baseColumn.type = v.base;
    baseColumn.nullable = false;
    // A non-null encoder at level 0x74 gives the base its fixed or binary form, never the
    // date-as-text form. An int becomes Int4 with no length byte.
    const TValueEncoder base(baseColumn, 0x74);
    TWireBuffer data;
    base.WriteValueTo(data, one, 0, sqlite3_column_type(one, 0));
    // The base value without its own length, which the variant's gives.
    size_t skip = 0;
    TWireBuffer props;
    // Drops the length prefix of forms that have one and writes the type's properties in its
    // place. Decimal gets precision and scale, the time types get scale, binary its maximum
    // length, and char and nchar the collation plus maximum length. Forms with no prefix, such as
    // int, are copied whole.
    switch (base.wire_) {
        case EWire::Decimal:
            skip = 1;
            props.U8(static_cast<uint8_t>(v.base.precision));
            props.U8(static_cast<uint8_t>(v.base.scale));
            break;
        case EWire::Guid:
        case EWire::Date: skip = 1; break;
        case EWire::Time:
        case EWire::DateTime2:
        case EWire::DateTimeOffset:
            skip = 1;
            props.U8(static_cast<uint8_t>(v.base.scale));
            break;
        case EWire::Binary:
            skip = 2;
            props.U16(static_cast<uint16_t>(base.length_));
            break;
        case EWire::Char:
        case EWire::NChar:
            skip = 2;
            props.Raw(kCollation, 5);
            props.U16(static_cast<uint16_t>(base.length_));
            break;
        default: break;
    }
    const std::string_view value = std::string_view(data.data).substr(skip);
    // Layout: total length, base type byte, properties length, properties, then the value. An int
    // base gives 2 + 0 + 4 = 6, then 0x38, 0 and the four value bytes.
    out.U32(static_cast<uint32_t>(2 + props.Size() + value.size()));
    out.U8(base.typeByte_);
    out.U8(static_cast<uint8_t>(props.Size()));
    out.Bytes(props.data);
    out.Bytes(value);
}

// Templated over the output so that WriteVariant can encode into a TWireBuffer as well as into the
// packet. It writes NULL markers for every form and non-null values for every form except variant
// and CLR, which WriteValue writes.
template <class TOut>
void TValueEncoder::WriteValueTo(TOut& out, sqlite3_stmt* stmt, int i, int storedType) const {
    const bool isNull = storedType == SQLITE_NULL;
    if (isNull) {
        switch (wire_) {
            case EWire::Variant: out.U32(0); return;
            case EWire::Udt: out.U64(0xFFFFFFFFFFFFFFFFULL); return;
            case EWire::Char:
            case EWire::NChar:
            case EWire::Binary:
            // Short variable forms mark NULL with 0xFFFF where the length would go. The PLP forms
            // and CLR values mark it with an all-ones total length.
            case EWire::DateText: out.U16(0xFFFF); return;
            case EWire::PlpChar:
            case EWire::PlpNChar:
            case EWire::PlpBinary:
            case EWire::PlpXml: out.U64(0xFFFFFFFFFFFFFFFFULL); return;
            case EWire::Text:
            case EWire::NText:
            case EWire::Image:
            default:
                // Every other nullable type writes a zero length. Fixed types
                // only arrive here when a NOT NULL column yields NULL (outer
                // query forms); the zero keeps the stream readable.
                out.U8(0);
                return;
        }
    }
    switch (wire_) {
        // The fixed forms write the stored int64 cut to the column's width.
        case EWire::Int1: out.U8(static_cast<uint8_t>(sqlite3_column_int64(stmt, i))); return;
        case EWire::Int2: out.U16(static_cast<uint16_t>(sqlite3_column_int64(stmt, i))); return;
        case EWire::Int4: out.U32(static_cast<uint32_t>(sqlite3_column_int64(stmt, i))); return;
        case EWire::Int8: out.U64(static_cast<uint64_t>(sqlite3_column_int64(stmt, i))); return;
        case EWire::IntN: {
            const long long v = sqlite3_column_int64(stmt, i);
            // The length byte, then the first length_ bytes of the long long, which are its low
            // bytes on a little-endian machine.
            out.U8(static_cast<uint8_t>(length_));
            out.Put(&v, static_cast<size_t>(length_));
            return;
        }
        case EWire::Bit: out.U8(sqlite3_column_int64(stmt, i) != 0); return;
        case EWire::BitN:
            out.U8(1);
            out.U8(sqlite3_column_int64(stmt, i) != 0);
            return;
        case EWire::Flt8:
        case EWire::Flt4:
        // The width decides the precision: 8-byte columns send the double as is, and 4-byte ones
        // narrow it to float.
        case EWire::FltN: {
            const double d = sqlite3_column_double(stmt, i);
            if (wire_ == EWire::FltN) out.U8(static_cast<uint8_t>(length_));
            if (length_ == 8) out.Put(&d, 8);
            else {
                const float f = static_cast<float>(d);
                out.Put(&f, 4);
            }
            return;
        }
        case EWire::Money:
        case EWire::Money4:
        case EWire::MoneyN: {
            bool neg = false;
            // Money is an integer of ten-thousandths, so 12.3456 becomes 123456 and -1 becomes
            // -10000.
            const unsigned __int128 u = ScaledNumber(stmt, i, storedType, 4, neg);
            // Negated as unsigned: the smallest money value has no positive twin.
            const unsigned long long magnitude = static_cast<unsigned long long>(u);
            const long long v = static_cast<long long>(neg ? 0 - magnitude : magnitude);
            if (wire_ == EWire::MoneyN) out.U8(static_cast<uint8_t>(length_));
            // 8-byte money goes out high 32 bits first, then low 32 bits, so -10000 sends
            // 0xFFFFFFFF and then 0xFFFFD8F0. Smallmoney sends only the low 32 bits.
            if (length_ == 8) {
                out.U32(static_cast<uint32_t>(static_cast<unsigned long long>(v) >> 32));
                out.U32(static_cast<uint32_t>(v));
            } else {
                out.U32(static_cast<uint32_t>(v));
            }
            return;
        }
        case EWire::Decimal: {
            bool neg = false;
            unsigned __int128 u = ScaledNumber(stmt, i, storedType, column_.type.scale, neg);
            out.U8(static_cast<uint8_t>(length_));
            // The sign byte is 1 for positive or zero and 0 for negative. At scale 2, -3.14 gives
            // magnitude 314, sent as 0x00, then 0x3A, 0x01 and zeros up to length_ − 1 bytes.
            out.U8(neg ? 0 : 1);
            for (int k = 0; k < length_ - 1; ++k) {
                out.U8(static_cast<uint8_t>(u));
                u >>= 8;
            }
            return;
        }
        case EWire::DateTime:
        case EWire::DateTime4:
        case EWire::DateTimeN: {
            TDateTimeParts d;
            ParseDateTime(ColumnText(stmt, i), d);
            // Datetime counts days from 1900-01-01. The 8-byte form counts the time in ticks of
            // 1/300 s.
            long long days = DaysFromCivil(d.year, static_cast<unsigned>(d.month), static_cast<unsigned>(d.day)) -
                             DaysFromCivil(1900, 1, 1);
            const long long secs = d.hour * 3600LL + d.minute * 60LL + d.second;
            if (wire_ == EWire::DateTimeN) out.U8(static_cast<uint8_t>(length_));
            if (length_ == 8) {
                // The fraction, in 100 ns units, is rounded to the nearest tick, so .5 s gives
                // (1500000000 + 5000000) / 10^7 = 150. At 23:59:59.999 the ticks reach 300 ×
                // 86400, so the value becomes 0 ticks of the next day.
                long long ticks = secs * 300 + (d.frac * 300 + 5000000) / 10000000;
                if (ticks >= 300LL * 86400) ticks -= 300LL * 86400, ++days;
                out.U32(static_cast<uint32_t>(days));
                out.U32(static_cast<uint32_t>(ticks));
            } else {
                // Smalldatetime keeps whole minutes and rounds up from 29.998 s, which is
                // 299980000 in 100 ns units. 23:59:30 becomes minute 1440 and moves to minute 0 of
                // the next day.
                long long minutes =
                    d.hour * 60LL + d.minute + ((d.second * 10000000LL + d.frac) >= 299980000LL ? 1 : 0);
                if (minutes >= 1440) minutes -= 1440, ++days;
                out.U16(static_cast<uint16_t>(days));
                out.U16(static_cast<uint16_t>(minutes));
            }
            return;
        }
        case EWire::Date:
        case EWire::Time:
        case EWire::DateTime2:
        case EWire::DateTimeOffset: {
            TDateTimeParts d;
            ParseDateTime(ColumnText(stmt, i), d);
            const int scale = column_.type.scale;
            // These types count days from 0001-01-01.
            long long days = DaysFromCivil(d.year, static_cast<unsigned>(d.month), static_cast<unsigned>(d.day)) -
                             DaysFromCivil(1, 1, 1);
            long long secs = d.hour * 3600LL + d.minute * 60LL + d.second;
            // Round the fraction to the column's scale.
            long long frac = d.frac;
            if (scale < 7) {
                const long long unit = kPow10[7 - scale];
                // At scale 3 the unit is 10000, so 1234567 becomes 1230000. At scale 0, 9999999
                // rounds to 10^7, which carries into the seconds and may carry into the day.
                frac = (frac + unit / 2) / unit * unit;
                if (frac >= 10000000) frac -= 10000000, ++secs;
                if (secs >= 86400) secs -= 86400, ++days;
            }
            // A date is a length byte of 3 and the three day bytes, with no time part.
            if (wire_ == EWire::Date) {
                out.U8(3);
                PutDate(out, days);
                return;
            }
            if (wire_ == EWire::DateTimeOffset) {
                // Date and time go out in UTC, with the offset beside them.
                long long total = days * 86400 + secs - d.offset * 60LL;
                days = total / 86400;
                secs = total % 86400;
                if (secs < 0) secs += 86400, --days;
            }
            const int tl = TimeLength(scale);
            // The length byte counts the time bytes, plus 3 date bytes for datetime2, or 3 date
            // bytes and 2 offset bytes for datetimeoffset.
            out.U8(static_cast<uint8_t>(wire_ == EWire::Time ? tl : wire_ == EWire::DateTime2 ? tl + 3 : tl + 5));
            PutTime(out, secs, frac, scale);
            if (wire_ == EWire::Time) return;
            PutDate(out, days);
            // The offset in minutes as a signed 16-bit value, so -330 goes out as 0xFEB6.
            if (wire_ == EWire::DateTimeOffset) out.U16(static_cast<uint16_t>(static_cast<int16_t>(d.offset)));
            return;
        }
        case EWire::DateText: {
            TDateTimeParts d;
            ParseDateTime(ColumnText(stmt, i), d);
            // Reformats the parsed parts, so any accepted input comes out in the fixed layout. It
            // is then sent as UTF-16 with its byte length.
            const std::string text = FormatDateText(d, column_.type.id, column_.type.scale);
            tScratch.clear();
            AppendUtf16(tScratch, text);
            out.U16(static_cast<uint16_t>(tScratch.size()));
            out.Bytes(tScratch);
            return;
        }
        case EWire::Guid: {
            uint8_t g[16] = {};
            // A 16-byte blob is taken as wire bytes that are already in order.
            if (storedType == SQLITE_BLOB && sqlite3_column_bytes(stmt, i) == 16) {
                std::memcpy(g, sqlite3_column_blob(stmt, i), 16);
            } else {
                const std::string_view s = ColumnText(stmt, i);
                uint8_t raw[16] = {};
                int n = 0;
                // Reads up to 32 hex digits and skips dashes, braces and any other character;
                // digits that are missing stay zero. Each pair of digits fills one byte, high
                // nibble first.
                for (size_t k = 0; k < s.size() && n < 32; ++k) {
                    const char c = s[k];
                    int v = c >= '0' && c <= '9'   ? c - '0'
                            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                   : -1;
                    if (v < 0) continue;
                    raw[n / 2] = static_cast<uint8_t>(raw[n / 2] | (n % 2 ? v : v << 4));
                    ++n;
                }
                // The first three groups go little-endian.
                const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
                // Text 00112233-4455-6677-8899-aabbccddeeff therefore goes out as 33 22 11 00 55
                // 44 77 66 88 99 aa bb cc dd ee ff.
                for (int k = 0; k < 16; ++k) g[k] = raw[order[k]];
            }
            out.U8(16);
            out.Put(g, 16);
            return;
        }
        case EWire::Char:
        case EWire::Text:
        case EWire::PlpChar: {
            const std::string_view s = ColumnText(stmt, i);
            std::string_view bytes = s;
            // Non-ASCII UTF-8 is converted to code page 1252, the collation's code page, inside
            // tScratch. Pure ASCII is sent as stored, with no copy.
            if (!IsAscii(s)) {
                static const auto cp = TCodePage::Get(1252);
                tScratch = cp->FromUtf8(s);
                bytes = tScratch;
            }
            size_t len = bytes.size();
            // char and varchar are cut to length_ bytes, and char(n) is then padded with spaces to
            // exactly length_.
            if (wire_ == EWire::Char) {
                if (len > static_cast<size_t>(length_)) len = static_cast<size_t>(length_);
                const size_t pad = fixedPad_ ? static_cast<size_t>(length_) - len : 0;
                out.U16(static_cast<uint16_t>(len + pad));
                out.Put(bytes.data(), len);
                for (size_t k = 0; k < pad; ++k) out.U8(' ');
            } else if (wire_ == EWire::Text) {
                // Text values are prefixed the same way as image values in WriteValue: 16, the 24
                // fixed bytes, then the 4-byte length.
                static const char ptr[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
                out.U8(16);
                out.Put(ptr, 24);
                out.U32(static_cast<uint32_t>(len));
                out.Put(bytes.data(), len);
            } else {
                // PLP: total length, one chunk when there is data, then the closing zero chunk. An
                // empty string sends a 0 total and then a 0 chunk.
                out.U64(len);
                if (len) {
                    out.U32(static_cast<uint32_t>(len));
                    out.Put(bytes.data(), len);
                }
                out.U32(0);
            }
            return;
        }
        case EWire::NChar:
        case EWire::NText:
        case EWire::PlpNChar:
        case EWire::PlpXml: {
            const std::string_view text = ColumnText(stmt, i);
            // The fast path applies only when nothing needs padding or cutting. ASCII widens to
            // exactly two bytes per character, so the length is known before any conversion.
            if (wire_ == EWire::NChar && !fixedPad_ && text.size() * 2 <= static_cast<size_t>(length_) &&
                IsAscii(text)) {
                // Most texts are ASCII: widen them straight into the packet.
                out.U16(static_cast<uint16_t>(text.size() * 2));
                out.PutAsciiAsUtf16(text);
                return;
            }
            tScratch.clear();
            AppendUtf16(tScratch, text);
            size_t len = tScratch.size();
            if (wire_ == EWire::NChar) {
                if (len > static_cast<size_t>(length_)) len = static_cast<size_t>(length_);
                const size_t pad = fixedPad_ ? static_cast<size_t>(length_) - len : 0;
                out.U16(static_cast<uint16_t>(len + pad));
                out.Put(tScratch.data(), len);
                // pad is a byte count, so pad / 2 two-byte spaces fill nchar(n) to exactly length_
                // bytes.
                for (size_t k = 0; k < pad / 2; ++k) out.U16(' ');
            } else if (wire_ == EWire::NText) {
                static const char ptr[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
                out.U8(16);
                out.Put(ptr, 24);
                out.U32(static_cast<uint32_t>(len));
                out.Put(tScratch.data(), len);
            } else {
                out.U64(len);
                if (len) {
                    out.U32(static_cast<uint32_t>(len));
                    out.Put(tScratch.data(), len);
                }
                out.U32(0);
            }
            return;
        }
        case EWire::Variant:
        case EWire::Udt: return;  // written by WriteValue
        case EWire::Binary:
        case EWire::Image:
        case EWire::PlpBinary: {
            const std::string_view b = ColumnBytes(stmt, i);
            size_t len = b.size();
            if (wire_ == EWire::Binary) {
                // Binary is cut to length_ bytes, and binary(n) is padded with zero bytes to
                // exactly length_.
                if (len > static_cast<size_t>(length_)) len = static_cast<size_t>(length_);
                const size_t pad = fixedPad_ ? static_cast<size_t>(length_) - len : 0;
                out.U16(static_cast<uint16_t>(len + pad));
                out.Put(b.data(), len);
                for (size_t k = 0; k < pad; ++k) out.U8(0);
            } else if (wire_ == EWire::Image) {
                static const char ptr[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
                out.U8(16);
                out.Put(ptr, 24);
                out.U32(static_cast<uint32_t>(len));
                out.Put(b.data(), len);
            } else {
                // varbinary(max) from level 0x72 goes out as PLP with at most one data chunk and
                // the closing zero chunk.
                out.U64(len);
                if (len) {
                    out.U32(static_cast<uint32_t>(len));
                    out.Put(b.data(), len);
                }
                out.U32(0);
            }
            return;
        }
    }
}

}  // namespace kalverin::tds
