/*
 * Classifies field types and turns field values and typed cells into text. All date-time output
 * goes through FormatTimeStampInto. It first tries a printf-free fast path for whole-second dates,
 * times and date-times, and otherwise uses snprintf and then appends the fraction and zone.
 * CellToText renders each cell kind so that it matches FieldValueToText. MakeParamName and
 * ExpandDateTimePlaceholders build parameter names and substitute the current local time into
 * text.
 */
#include "db/DBUtils.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/TextUtil.h"
#include "db/UniQuery.h"
#include "dbf/codec/Cell.h"

namespace kalverin {

using enum TFieldType;

bool IsBinaryBlobType(TFieldType t) { return t == ftVarBytes || t == ftBlob || t == ftGraphic || t == ftOraBlob; }
bool IsMemoType(TFieldType t) { return t == ftMemo || t == ftFmtMemo || t == ftOraClob || t == ftWideMemo; }
bool IsBlobType(TFieldType t) { return IsBinaryBlobType(t) || IsMemoType(t); }
bool IsDateTimeType(TFieldType t) {
    return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp || t == ftTimeStampOffset;
}
bool IsNumericType(TFieldType t) {
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftFloat || t == ftCurrency || t == ftBCD ||
           t == ftAutoInc || t == ftLargeint || t == ftShortint;
}
bool IsVarcharWithLength(const std::string& typeText) {
    return typeText.find("varchar") != std::string::npos && typeText.find('(') != std::string::npos &&
           typeText.find(')') != std::string::npos;
}

namespace {

// Writes `value` as exactly `width` digits; false when it does not fit.
bool PutDigits(char*& at, int value, int width) {
    // Digits are written right to left. A value left over after `width` digits means it did not
    // fit: 12345 with width 4 writes "2345" and returns false. `at` advances either way.
    if (value < 0) return false;
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    at += width;
    return value == 0;
}

// Dates, times and date-times whose parts fit their widths, written without
// printf: a reader formats one per date cell. False leaves `out` alone.
bool FormatPlainTimeStamp(TFieldType type, const TCellTimeStamp& ts, std::string& out) {
    // Twenty-four bytes hold the longest result, "yyyy-mm-dd hh:nn:ss", which is 19 characters.
    char buffer[24];
    char* at = buffer;
    bool fits = true;
    if (type == ftDate || type == ftDateTime) {
        // Each part is written even after an earlier one failed, because PutDigits is evaluated
        // before "&& fits"; the separators therefore stay in place.
        fits = PutDigits(at, ts.Year, 4);
        *at++ = '-';
        fits = PutDigits(at, ts.Month, 2) && fits;
        *at++ = '-';
        fits = PutDigits(at, ts.Day, 2) && fits;
        if (type == ftDateTime) *at++ = ' ';
    }
    if (type == ftTime || type == ftDateTime) {
        fits = PutDigits(at, ts.Hour, 2) && fits;
        *at++ = ':';
        fits = PutDigits(at, ts.Minute, 2) && fits;
        *at++ = ':';
        fits = PutDigits(at, ts.Second, 2) && fits;
    }
    // On failure `out` is untouched and the caller falls back to snprintf.
    if (fits) out.assign(buffer, at);
    return fits;
}

// ".1234567": the fraction of a second to the nanosecond, trailing zeros
// left out; nothing for a whole second.
void AppendFraction(std::string& out, int nanoseconds) {
    // Out-of-range values add nothing. 123400000 prints ".123400000", and the trim loop shortens
    // it to ".1234". Ten characters means the dot plus nine digits, and the loop stops at a
    // nonzero digit before reaching the dot.
    if (nanoseconds <= 0 || nanoseconds > 999999999) return;
    char digits[16];
    std::snprintf(digits, sizeof digits, ".%09d", nanoseconds);
    size_t length = 10;
    while (digits[length - 1] == '0') --length;
    out.append(digits, length);
}

// " +02:00", " -05:30", " -00:30": the zone offset with one sign for both parts.
void AppendOffset(std::string& out, int hours, int minutes) {
    char text[16];
    // A negative sign in either part marks the whole offset: hours 0 and minutes -30 give "
    // -00:30". Taking % 100 keeps each part to two digits.
    const bool negative = hours < 0 || minutes < 0;
    std::snprintf(text, sizeof text, " %c%02d:%02d", negative ? '-' : '+', std::abs(hours) % 100,
                  std::abs(minutes) % 100);
    out += text;
}

void FormatTimeStampInto(TFieldType type, const TCellTimeStamp& ts, std::string& out) {
    // The fast path is only for whole seconds of these three types; ftTimeStamp and
    // ftTimeStampOffset always take snprintf.
    if ((type == ftDate || type == ftTime || type == ftDateTime) && ts.Nanoseconds == 0 &&
        FormatPlainTimeStamp(type, ts, out))
        return;
    char buffer[80];
    switch (type) {
        case ftDate: std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", ts.Year, ts.Month, ts.Day); break;
        case ftTime: std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", ts.Hour, ts.Minute, ts.Second); break;
        case ftDateTime:
        case ftTimeStampOffset:
            std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", ts.Year, ts.Month, ts.Day, ts.Hour,
                          ts.Minute, ts.Second);
            break;
        case ftTimeStamp:
            // The fraction here is the whole milliseconds, Nanoseconds / 1000000, printed without
            // padding. The early return skips the fraction and zone steps below.
            std::snprintf(buffer, sizeof buffer, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d.%d", ts.Year, ts.Month, ts.Day, ts.Hour,
                          ts.Minute, ts.Second, ts.Nanoseconds / 1000000);
            out = buffer;
            return;
        // Any type outside the date-time ones gives empty text.
        default: out.clear(); return;
    }
    out = buffer;
    // Times and date-times keep their fraction of a second in full, and a
    // datetimeoffset its zone, so that a field with room for them loses nothing.
    if (type != ftDate) AppendFraction(out, ts.Nanoseconds);
    if (type == ftTimeStampOffset) AppendOffset(out, ts.OffsetHours, ts.OffsetMinutes);
}

}  // namespace

std::string FormatTimeStampText(TFieldType type, const TSQLTimeStamp& ts) {
    std::string text;
    FormatTimeStampInto(type, CellTimeStampOf(ts), text);
    return text;
}

void FieldValueToText(const TUniField& field, std::string& out) {
    const TFieldType type = field.DataType();
    if (IsDateTimeType(type)) {
        // A null date-time gives empty text before any timestamp is read.
        if (field.IsNull()) {
            out.clear();
            return;
        }
        FormatTimeStampInto(type, CellTimeStampOf(field.AsSQLTimeStamp()), out);
        return;
    }
    // Every other type takes the field's own text.
    field.GetText(out);
}

void AppendUpperHex(std::string& out, std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    const size_t start = out.size();
    // The output is resized once and then filled in place, high nibble first, so byte 0xAF becomes
    // "AF".
    out.resize(start + bytes.size() * 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[start + 2 * i] = digits[b >> 4];
        out[start + 2 * i + 1] = digits[b & 15];
    }
}

// ftDateTime, ftTimeStamp and any type not listed map to DateTime.
TCellTime CellTimeOf(TFieldType type) {
    switch (type) {
        case ftDate: return TCellTime::Date;
        case ftTime: return TCellTime::Time;
        case ftTimeStampOffset: return TCellTime::DateTimeOffset;
        default: return TCellTime::DateTime;
    }
}

void CellToText(const TCell& cell, std::string& out) {
    char buffer[40];
    switch (cell.Kind) {
        case TCellKind::Null: out.clear(); return;
        case TCellKind::Integer:
            // Forty characters hold any integer's decimal digits, sign included.
            out.assign(buffer, std::to_chars(buffer, buffer + sizeof buffer, cell.Integer).ptr);
            return;
        case TCellKind::Double: {
            // The shortest text that reads back as the same value: every bit
            // of a float survives, and a real (single precision) shows as SQL
            // Server shows it (1.85, not the double nearest to it).
            const auto end = cell.Single
                                 ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(cell.Double)).ptr
                                 : std::to_chars(buffer, buffer + sizeof buffer, cell.Double).ptr;
            out.assign(buffer, end);
            return;
        }
        // Any nonzero Integer is "True".
        case TCellKind::Boolean: out = cell.Integer ? "True" : "False"; return;
        case TCellKind::TimeStamp: {
            // The array is indexed by the numeric value of cell.Time.
            static const TFieldType types[] = {ftDate, ftTime, ftDateTime, ftTimeStampOffset};
            FormatTimeStampInto(types[static_cast<int>(cell.Time)], cell.TimeStamp, out);
            return;
        }
        case TCellKind::Bytes:
            out.clear();
            // Bytes are held in cell.Text and are written out as hexadecimal.
            AppendUpperHex(out, cell.Text);
            return;
        case TCellKind::Decimal:
        case TCellKind::Text: out = cell.Text; return;
    }
    // Reached only when Kind matches none of the cases above.
    out.clear();
}

std::string CellToText(const TCell& cell) {
    std::string out;
    CellToText(cell, out);
    return out;
}

std::string FieldValueToText(const TUniField& field) {
    std::string out;
    FieldValueToText(field, out);
    return out;
}

std::string MakeParamName(const std::string& columnName) {
    // These characters become "_" and CR and LF are dropped. The name is then cut at the first
    // "/", so "Qty/Unit" gives p_Qty_0. The cut to 28 UTF-8 characters counts "p_", so the result
    // has at most 30 characters.
    static const std::string replaced = " .-:*`\"\\@?%&~|()[]<>";
    std::string name;
    for (char c : columnName) {
        if (c == '\n' || c == '\r') continue;
        name += replaced.find(c) != std::string::npos ? '_' : c;
    }
    const size_t slash = name.find('/');
    if (slash != std::string::npos) name.resize(slash);
    name = "p_" + name;
    if (Utf8Length(name) > 28) name = Utf8Left(name, 28);
    return name + "_0";
}

std::string ExpandDateTimePlaceholders(const std::string& text) {
    // Text without "#" is returned without reading the clock.
    if (text.find('#') == std::string::npos) return text;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    auto two = [](int v) {
        char b[16];
        std::snprintf(b, sizeof b, "%02d", v);
        return std::string(b);
    };
    // The year is not padded, while the other parts always have two digits.
    const std::pair<const char*, std::string> parts[] = {{"#yyyy#", std::to_string(local.tm_year + 1900)},
                                                         {"#mm#", two(local.tm_mon + 1)},
                                                         {"#dd#", two(local.tm_mday)},
                                                         {"#hh#", two(local.tm_hour)},
                                                         {"#mi#", two(local.tm_min)},
                                                         {"#ss#", two(local.tm_sec)}};
    std::string result = text;
    for (const auto& [placeholder, value] : parts) {
        const std::string key = placeholder;
        // The search resumes after the inserted value, so replaced text is never scanned again.
        for (size_t pos = FindText(result, key); pos != std::string::npos;
             pos = FindText(result, key, pos + value.size()))
            result.replace(pos, key.size(), value);
    }
    return result;
}

}  // namespace kalverin
