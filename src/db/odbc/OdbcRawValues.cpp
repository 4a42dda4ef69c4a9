/*
 * Decodes the raw bytes that the FreeTDS path fetches for fixed-size values. Money becomes a
 * scaled integer and four-decimal text, SQL_NUMERIC_STRUCT bytes become decimal text, and datetime
 * and smalldatetime become calendar and clock parts. Each function checks the byte length first
 * and returns false for any length its form does not have, leaving the output untouched. Digits128
 * prints magnitudes that do not fit in 64 bits.
 */
#include "db/odbc/OdbcRawValues.h"

#include <bit>
#include <charconv>
#include <cstring>

#include "base/CivilDate.h"

namespace kalverin {

namespace {

// 1900-01-01, the day 0 of datetime and smalldatetime, as days since 1970-01-01.
constexpr long long DateTimeEpochDay = -25567;
constexpr uint32_t TicksPerSecond = 300;

// The decimal digits of `value`, without leading zeros ("0" for zero), at
// `out`; returns their end. `out` has room for 39 digits.
char* Digits128(unsigned __int128 value, char* out) {
    // A value whose top 64 bits are zero is printed directly.
    if (static_cast<uint64_t>(value >> 64) == 0) return std::to_chars(out, out + 40, static_cast<uint64_t>(value)).ptr;
    // Two 64-bit halves of at most 19 decimal digits each below the head.
    constexpr uint64_t Tens19 = 10000000000000000000ull;
    // Splits the value into head × 10^19 + low, prints the head by recursion, then prints low
    // padded to 19 digits. Example: 2^64 gives head 1 and low 8446744073709551616, printed as "1"
    // then "8446744073709551616". A head still wider than 64 bits recurses once more.
    const uint64_t low = static_cast<uint64_t>(value % Tens19);
    value /= Tens19;
    char* end = Digits128(value, out);
    char low19[20];
    char* lowEnd = std::to_chars(low19, low19 + sizeof low19, low).ptr;
    const size_t lowCount = static_cast<size_t>(lowEnd - low19);
    std::memset(end, '0', 19 - lowCount);
    std::memcpy(end + (19 - lowCount), low19, lowCount);
    return end + 19;
}

}  // namespace

bool ScaledMoney(const char* bytes, long length, int64_t& scaled) {
    if (length == 8) {
        int32_t high = 0;
        uint32_t low = 0;
        std::memcpy(&high, bytes, sizeof high);
        std::memcpy(&low, bytes + 4, sizeof low);
        // High is passed through uint32_t so its sign is not extended before the shift. Example:
        // high -1 and low 0xFFFFD8F0 give -10000, which is -1.0000.
        scaled = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
        return true;
    }
    if (length == 4) {
        int32_t value = 0;
        std::memcpy(&value, bytes, sizeof value);
        scaled = value;
        return true;
    }
    return false;
}

void AppendMoneyText(std::string& out, int64_t scaled) {
    const bool negative = scaled < 0;
    // Negating as unsigned keeps the magnitude of INT64_MIN representable.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    size_t count = static_cast<size_t>(end - digits);
    if (negative) out += '-';
    // Amounts below one unit get "0." and zero padding, so 5 gives "0.0005". Otherwise the last
    // four digits follow the point, so 123456 gives "12.3456".
    if (count <= 4) {
        out += '0';
        out += '.';
        out.append(4 - count, '0');
        out.append(digits, count);
        return;
    }
    out.append(digits, count - 4);
    out += '.';
    out.append(end - 4, 4);
}

bool AppendNumericText(std::string& out, const char* bytes, long length) {
    if (length != NumericStructBytes) return false;
    // Byte 0 (precision) is not read. Byte 1 is the scale, byte 2 the sign, and bytes 3 to 18 the
    // magnitude.
    const int scale = static_cast<signed char>(bytes[1]);
    if (scale < 0 || scale > 38) return false;
    uint64_t low = 0, high = 0;
    static_assert(std::endian::native == std::endian::little, "the magnitude is read as two machine words");
    std::memcpy(&low, bytes + 3, sizeof low);
    std::memcpy(&high, bytes + 11, sizeof high);
    char digits[48];
    const char* end = high == 0 ? std::to_chars(digits, digits + sizeof digits, low).ptr
                                : Digits128((static_cast<unsigned __int128>(high) << 64) | low, digits);
    const size_t count = static_cast<size_t>(end - digits);
    // The text is built whole, then appended at once: sign, whole digits
    // (or "0."), zeros the fraction needs ahead of the digits, the rest.
    char text[96];
    char* at = text;
    // A sign byte of 0 means negative; any other value prints as positive.
    if (bytes[2] == 0) *at++ = '-';
    const size_t decimals = static_cast<size_t>(scale);
    if (decimals == 0) {
        std::memcpy(at, digits, count);
        at += count;
    } else if (count <= decimals) {
        *at++ = '0';
        *at++ = '.';
        std::memset(at, '0', decimals - count);
        at += decimals - count;
        std::memcpy(at, digits, count);
        at += count;
    } else {
        std::memcpy(at, digits, count - decimals);
        at += count - decimals;
        *at++ = '.';
        std::memcpy(at, end - decimals, decimals);
        at += decimals;
    }
    out.append(text, static_cast<size_t>(at - text));
    return true;
}

bool LegacyDateTimeParts(const char* bytes, long length, TCellTimeStamp& out) {
    long long days = 0;
    uint32_t seconds = 0;
    int nanoseconds = 0;
    if (length == 8) {
        int32_t dayCount = 0;
        uint32_t ticks = 0;
        std::memcpy(&dayCount, bytes, sizeof dayCount);
        std::memcpy(&ticks, bytes + 4, sizeof ticks);
        days = dayCount;
        seconds = ticks / TicksPerSecond;
        // A tick is 3 1/3 ms; SQL Server shows it rounded to the millisecond.
        nanoseconds = static_cast<int>((ticks % TicksPerSecond * 10 + 1) / 3) * 1000000;
    } else if (length == 4) {
        uint16_t dayCount = 0, minutes = 0;
        std::memcpy(&dayCount, bytes, sizeof dayCount);
        std::memcpy(&minutes, bytes + 2, sizeof minutes);
        days = dayCount;
        seconds = uint32_t{minutes} * 60;
    } else {
        return false;
    }
    // Day 0 maps to 1900-01-01 through the 1970-based day number. Example: 1080000 ticks are 3600
    // seconds, so 01:00:00.
    const TCivilDate date = DateOfEpochDay(DateTimeEpochDay + days);
    // Resetting first leaves every part not set below at its default.
    out = {};
    out.Year = date.Year;
    out.Month = date.Month;
    out.Day = date.Day;
    out.Hour = static_cast<int>(seconds / 3600);
    out.Minute = static_cast<int>(seconds / 60 % 60);
    out.Second = static_cast<int>(seconds % 60);
    out.Nanoseconds = nanoseconds;
    return true;
}

}  // namespace kalverin
