/*
 * Reads date and time text into TDateTimeValue fields, checks them against the calendar, rounds
 * them and writes them back as the store's text. Parsing moves one cursor `p` through the text
 * using two small digit readers: first a date, then an optional time, then an optional offset.
 * Rounding turns the time of day into 100-ns ticks and changes that count. Normalise then spreads
 * the ticks back over the day, hour, minute, second and fraction, so a carry past midnight moves
 * the date. Day numbers count from 0001-01-01 through DaysFromCivil and CivilFromDays.
 */
#include "SqlDateTime.h"

#include "RpcRequest.h"
#include "ValueEncoder.h"

#include <cstdio>

namespace kalverin::tds {

namespace {

constexpr long long kTicksPerSecond = 10000000;
// One day is 864,000,000,000 ticks of 100 ns, which fits easily in a long long.
constexpr long long kTicksPerDay = 86400 * kTicksPerSecond;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `n` digits at `p`.
bool Fixed(std::string_view s, size_t& p, size_t n, int& out) {
    // `p` moves only after all `n` digits have been read, so on failure it still points where
    // reading began.
    if (p + n > s.size()) return false;
    int v = 0;
    for (size_t k = 0; k < n; ++k) {
        if (!IsDigit(s[p + k])) return false;
        v = v * 10 + (s[p + k] - '0');
    }
    out = v;
    p += n;
    return true;
}

// Reads one or two digits at `p`.
bool Short(std::string_view s, size_t& p, int& out) {
    // Reads at most two digits and moves `p` past them, so "123" gives 12 and leaves the 3 for the
    // caller.
    if (p >= s.size() || !IsDigit(s[p])) return false;
    out = s[p++] - '0';
    if (p < s.size() && IsDigit(s[p])) out = out * 10 + (s[p++] - '0');
    return true;
}

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2024 and 2000 are leap years, 1900 is not. The caller must pass a month from
    // 1 to 12, because it indexes kDays.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

bool ReadDate(std::string_view s, size_t& p, TDateTimeValue& v) {
    const size_t start = p;
    // Four leading digits select the year-first forms. The second separator must match the first,
    // so "2024-02/29" fails, while one-digit parts such as "2024-2-9" pass.
    if (Fixed(s, p, 4, v.year)) {
        if (p < s.size() && (s[p] == '-' || s[p] == '/')) {
            const char sep = s[p++];
            if (!Short(s, p, v.month) || p >= s.size() || s[p] != sep) return false;
            ++p;
            return Short(s, p, v.day);
        }
        // YYYYMMDD
        p = start;
        // The cursor goes back to the start and the eight digits are read as 4+2+2: "20240229"
        // gives 2024, 02, 29.
        return Fixed(s, p, 4, v.year) && Fixed(s, p, 2, v.month) && Fixed(s, p, 2, v.day);
    }
    // Fewer than four leading digits means month first, for example "2/29/2024".
    p = start;
    // MM/DD/YYYY, the us_english order.
    if (!Short(s, p, v.month) || p >= s.size() || s[p] != '/') return false;
    ++p;
    if (!Short(s, p, v.day) || p >= s.size() || s[p] != '/') return false;
    ++p;
    return Fixed(s, p, 4, v.year);
}

bool ReadTime(std::string_view s, size_t& p, TDateTimeValue& v) {
    if (!Short(s, p, v.hour) || p >= s.size() || s[p] != ':') return false;
    ++p;
    if (!Short(s, p, v.minute)) return false;
    if (p < s.size() && s[p] == ':') {
        ++p;
        if (!Short(s, p, v.second)) return false;
        if (p < s.size() && s[p] == '.') {
            ++p;
            long long f = 0;
            int digits = 0;
            while (p < s.size() && IsDigit(s[p])) {
                // Only the first seven digits count and any further digits are read past.
                // ".12345678" keeps 1234567, so the value is truncated, not rounded.
                if (digits < 7) f = f * 10 + (s[p] - '0'), ++digits;
                else if (digits > 7) return false;
                ++p;
            }
            if (digits == 0) return false;
            while (digits < 7) f *= 10, ++digits;
            v.frac = f;
        }
    }
    return true;
}

void Normalise(TDateTimeValue& v, long long ticksOfDay) {
    // Any tick count, even one outside a single day, is folded into whole days. A count of -1
    // gives 23:59:59.9999999 of the previous day.
    long long days = v.DayNumber();
    while (ticksOfDay >= kTicksPerDay) ticksOfDay -= kTicksPerDay, ++days;
    while (ticksOfDay < 0) ticksOfDay += kTicksPerDay, --days;
    v.SetDayNumber(days);
    const long long secs = ticksOfDay / kTicksPerSecond;
    v.frac = ticksOfDay % kTicksPerSecond;
    v.hour = static_cast<int>(secs / 3600);
    v.minute = static_cast<int>(secs / 60 % 60);
    v.second = static_cast<int>(secs % 60);
}

long long TicksOfDay(const TDateTimeValue& v) {
    return (v.hour * 3600LL + v.minute * 60LL + v.second) * kTicksPerSecond + v.frac;
}

std::string FractionText(long long frac) {
    if (frac == 0) return "";
    char buf[16];
    // The zero padding keeps the fraction's place value: frac 1200000 prints ".1200000" and
    // trimming gives ".12". A zero fraction returns early, so no bare dot is written.
    std::snprintf(buf, sizeof buf, ".%07lld", frac);
    std::string out = buf;
    while (out.back() == '0') out.pop_back();
    return out;
}

}  // namespace

long long TDateTimeValue::DayNumber() const {
    // Subtracting the count for 0001-01-01 makes that date day 0.
    return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - DaysFromCivil(1, 1, 1);
}

void TDateTimeValue::SetDayNumber(long long days) { CivilFromDays(days, year, month, day); }

long long TDateTimeValue::UtcTicks() const {
    // The offset is minutes east of UTC, so subtracting it moves 12:00 +02:00 to 10:00 UTC.
    return DayNumber() * kTicksPerDay + TicksOfDay(*this) - offset * 60LL * kTicksPerSecond;
}

std::optional<TDateTimeValue> ParseDateTimeText(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    TDateTimeValue v;
    size_t p = 0;
    // A colon at index 1 or 2 ("9:30", "13:45") means the text has no date and starts with the
    // time.
    const bool timeFirst = s.size() >= 3 && (s[1] == ':' || s[2] == ':');
    if (!timeFirst) {
        if (!ReadDate(s, p, v)) return std::nullopt;
        v.hasDate = true;
        if (p < s.size() && (s[p] == ' ' || s[p] == 'T')) {
            ++p;
            while (p < s.size() && s[p] == ' ') ++p;
        }
    }
    // After a date the time is optional: "2024-02-29" alone is accepted with hasTime false and the
    // time fields left at 00:00:00.
    if (p < s.size() && IsDigit(s[p])) {
        if (!ReadTime(s, p, v)) return std::nullopt;
        v.hasTime = true;
    }
    while (p < s.size() && s[p] == ' ') ++p;
    if (p < s.size() && (s[p] == 'Z' || s[p] == 'z')) {
        v.hasOffset = true;
        ++p;
    } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
        const int sign = s[p++] == '-' ? -1 : 1;
        int h = 0, m = 0;
        if (!Short(s, p, h) || p >= s.size() || s[p] != ':') return std::nullopt;
        ++p;
        // Offsets beyond 14 hours either way are refused, so "+14:01" fails and "-14:00" passes.
        if (!Fixed(s, p, 2, m) || m > 59 || h * 60 + m > 14 * 60) return std::nullopt;
        v.hasOffset = true;
        v.offset = sign * (h * 60 + m);
    }
    // Any text left unread, or text with neither a date nor a time, makes the whole parse fail.
    if (p != s.size() || (!v.hasDate && !v.hasTime)) return std::nullopt;
    // The month is checked before DaysInMonth is called, so the `||` chain never indexes past
    // kDays.
    if (v.year < 1 || v.year > 9999 || v.month < 1 || v.month > 12 || v.day < 1 ||
        v.day > DaysInMonth(v.year, v.month) || v.hour > 23 || v.minute > 59 || v.second > 59)
        return std::nullopt;
    return v;
}

void RoundFraction(TDateTimeValue& v, int digits) {
    if (digits >= 7) return;
    long long unit = 1;
    for (int k = digits; k < 7; ++k) unit *= 10;
    // Rounds half up to a multiple of `unit`. With 3 digits the unit is 10000, so frac 1234567
    // becomes 1230000. With 0 digits 9999999 becomes 10000000, and Normalise carries that into the
    // next second.
    const long long rounded = (v.frac + unit / 2) / unit * unit;
    Normalise(v, TicksOfDay(v) - v.frac + rounded);
}

void RoundToDateTimeTicks(TDateTimeValue& v) {
    // 1/300 s steps: the fraction in 100-ns units over 33333.33.
    const long long steps = (v.frac * 3 + 50000) / 100000;
    const long long ms = (steps * 10 + 1) / 3;
    Normalise(v, TicksOfDay(v) - v.frac + ms * 10000);
}

void RoundToMinute(TDateTimeValue& v) {
    const long long ticks = TicksOfDay(v);
    const long long minute = 60 * kTicksPerSecond;
    long long down = ticks / minute * minute;
    // 29999 × 10000 ticks is 29.999 s, so 12:00:29.999 rounds to 12:01 and 12:00:29.998 rounds to
    // 12:00.
    if (ticks - down >= 29999 * 10000LL) down += minute;
    Normalise(v, down);
}

std::string DateText(const TDateTimeValue& v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.year, v.month, v.day);
    return buf;
}

std::string TimeText(const TDateTimeValue& v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", v.hour, v.minute, v.second);
    return buf + FractionText(v.frac);
}

std::string DateTimeText(const TDateTimeValue& v) { return DateText(v) + " " + TimeText(v); }

std::string DateTimeOffsetText(const TDateTimeValue& v) {
    // Prints the magnitude with an explicit sign: offset -330 gives " -05:30" and offset 0 gives "
    // +00:00".
    const int a = v.offset < 0 ? -v.offset : v.offset;
    char buf[16];
    std::snprintf(buf, sizeof buf, " %c%02d:%02d", v.offset < 0 ? '-' : '+', a / 60, a % 60);
    return DateTimeText(v) + buf;
}

}  // namespace kalverin::tds
