#include "session/VerifyRows.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

#include "base/CivilDate.h"
#include "base/TextUtil.h"
#include "db/DBUtils.h"
#include "dbf/codec/Cell.h"
#include "dbf/codec/DBFNumberText.h"

namespace kalverin {

using enum TFieldType;

TCompareKind CompareKindOf(TFieldType source, TFieldType dest, int scale) {
    if (dest == ftBoolean) return TCompareKind::Boolean;
    if (dest == ftDate) return TCompareKind::Date;
    if (dest == ftDateTime || dest == ftTimeStamp) return TCompareKind::DateTime;
    if (IsBinaryBlobType(dest) || dest == ftBytes) return TCompareKind::Bytes;
    if (IsNumericType(dest) || dest == ftFMTBcd || dest == ftExtended || dest == ftSingle) {
        const bool floating = source == ftFloat || source == ftSingle || source == ftExtended;
        if (!floating) return TCompareKind::Number;
        // A field of binary doubles keeps the double; a field of digits rounds it.
        return dest == ftFloat && scale <= 0 ? TCompareKind::DoubleNumber : TCompareKind::RoundedNumber;
    }
    if (source == ftGuid) return TCompareKind::Guid;
    return TCompareKind::Text;
}

namespace {

// The first byte of a form: what kind of value follows.
constexpr char kNull = '\x01', kValue = '\x02', kDoubleBits = '\x03', kMilliseconds = '\x04';

// A form begun anew in a string that keeps its room row after row.
void StartForm(char kind, std::string& out) {
    out.clear();
    out.push_back(kind);
}

// Eight bytes of `bits` after a form's kind (only compared and read back
// in this process, so in the machine's own order).
void AppendBits(uint64_t bits, std::string& out) {
    char bytes[sizeof bits];
    std::memcpy(bytes, &bits, sizeof bits);
    out.append(bytes, sizeof bytes);
}

uint64_t BitsOf(const std::string& form) {
    uint64_t bits = 0;
    std::memcpy(&bits, form.data() + 1, sizeof bits);
    return bits;
}

// A date-time's form: milliseconds since 1970 as eight bytes.
void SetMillisecondsForm(long long milliseconds, std::string& out) {
    StartForm(kMilliseconds, out);
    AppendBits(static_cast<uint64_t>(milliseconds), out);
}

// "yyyy-mm-dd hh:mm:ss.fff" of milliseconds since 1970.
std::string MillisecondsText(long long milliseconds) {
    long long days = milliseconds / 86400000, ms = milliseconds % 86400000;
    if (ms < 0) {
        ms += 86400000;
        --days;
    }
    const TCivilDate date = DateOfEpochDay(days);
    char time[16];
    std::snprintf(time, sizeof time, " %02d:%02d:%02d.%03d", static_cast<int>(ms / 3600000),
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
    return CivilDateText(date.Year, date.Month, date.Day) + time;
}

// "12.50" -> "12.5", "-0.0" -> "0", "007" -> "7"; texts that are not plain
// decimals are kept as they are.
void AppendNormalDecimal(std::string_view text, std::string& out) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    const size_t start = out.size();
    bool negative = false;
    size_t at = 0;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    size_t wholeStart = at;
    while (wholeStart < text.size() && text[wholeStart] == '0') ++wholeStart;
    size_t point = wholeStart;
    while (point < text.size() && text[point] >= '0' && text[point] <= '9') ++point;
    size_t end = text.size();
    if (point < end && text[point] != '.') {
        out.append(text);
        return;
    }
    for (size_t i = point + 1; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            out.append(text);
            return;
        }
    }
    while (end > point + 1 && text[end - 1] == '0') --end;
    if (end == point + 1) end = point;  // nothing left after the point
    if (negative) out += '-';
    if (wholeStart == point) out += '0';
    out.append(text.substr(wholeStart, end - wholeStart));
    if (out.compare(start, std::string::npos, "-0") == 0) out.erase(start, 1);
}

// A floating value as its field keeps it (both sides alike): rounded to the
// field's decimals, or, in a field of binary doubles, the double itself.
void AppendFloatValue(double value, int scale, bool exact, std::string& out) {
    if (exact) {
        // The double's bits, which equal exactly when the values do (and
        // tell 0 from -0, as their shortest texts do); shown as that text.
        // `out` holds the value's kind alone here.
        out.back() = kDoubleBits;
        AppendBits(std::bit_cast<uint64_t>(value), out);
        return;
    }
    // Rounded as the store rounds it: the double's shortest digits, half
    // away from zero (scaling the double itself would round some values
    // differently, 56295.857142857145 to ...572 at ten decimals).
    std::string fixed;
    bool rounded = false;
    FixedDecimalText(DecimalDigitsOfDouble(value, 0), 1000, std::max(scale, 0), fixed, rounded);
    AppendNormalDecimal(fixed, out);
}

// The same for a value given as text; a text that is no number is kept.
void AppendFloatNumber(std::string_view text, int scale, bool exact, std::string& out) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || (!exact && !std::isfinite(value))) {
        out.append(text);
        return;
    }
    AppendFloatValue(value, scale, exact, out);
}

// Milliseconds since 1970: date-time fields keep the millisecond, and a
// finer fraction is cut, as the store cuts it when it reads the value.
long long EpochMilliseconds(const TSQLTimeStamp& ts) {
    const long long day = DaysSinceEpoch(ts.Year, ts.Month, ts.Day);
    const long long seconds = day * 86400LL + ts.Hour * 3600LL + ts.Minute * 60LL + ts.Second;
    return seconds * 1000LL + ts.Nanoseconds / 1000000;
}

}  // namespace

namespace {

// A number's compare form from a typed cell: integers and doubles need no
// text to be read again, decimals come as their digits. False for a cell
// this cannot read (a double in a column of exact numbers, or no number).
bool AppendNumberForm(TCell& cell, const TColumnPair& column, std::string& out) {
    char buffer[64];
    if (cell.Kind == TCellKind::Integer && column.Kind == TCompareKind::Number) {
        out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, cell.Integer).ptr);
        return true;
    }
    if (cell.Kind == TCellKind::Double && !cell.Single && std::isfinite(cell.Double) &&
        column.Kind != TCompareKind::Number) {
        AppendFloatValue(cell.Double, column.Scale, column.Kind == TCompareKind::DoubleNumber, out);
        return true;
    }
    if (cell.Kind != TCellKind::Text && cell.Kind != TCellKind::Decimal) return false;
    if (column.Kind == TCompareKind::Number) AppendNormalDecimal(cell.Text, out);
    else AppendFloatNumber(cell.Text, column.Scale, column.Kind == TCompareKind::DoubleNumber, out);
    return true;
}

// A text's compare form: trailing blanks cut, a GUID without braces in
// capitals.
void AppendTextForm(std::string& text, const TColumnPair& column, std::string& out) {
    size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ') --end;
    text.resize(end);
    if (column.Kind == TCompareKind::Guid) {
        if (text.size() >= 2 && text.front() == '{' && text.back() == '}') text = text.substr(1, text.size() - 2);
        text = UpperAscii(text);
    }
    out += text;
}

// A value's compare form from its cell as the driver types it (the store
// reads its fields so, the source's cursor its buffers, without making
// text); the same form the text of the value gives. False for a value this
// does not read typed: the text way then gives its form.
bool TypedCompareForm(TUniField& field, const TColumnPair& column, TCell& cell, std::string& out) {
    field.GetCell(cell);
    const TFieldType type = field.DataType();
    const bool blankIsNull =
        column.Kind == TCompareKind::Text || column.Kind == TCompareKind::Guid || column.Kind == TCompareKind::Bytes;
    if (cell.IsNull()) {
        StartForm(blankIsNull ? kValue : kNull, out);
        return true;
    }
    StartForm(kValue, out);
    switch (column.Kind) {
        case TCompareKind::Bytes:
            if (cell.Kind != TCellKind::Bytes) return false;
            out += cell.Text;
            return true;
        case TCompareKind::Boolean:
            if (cell.Kind != TCellKind::Boolean && cell.Kind != TCellKind::Integer) return false;
            out += cell.Integer != 0 ? "T" : "F";
            return true;
        case TCompareKind::Date:
            if (cell.Kind != TCellKind::TimeStamp || !IsDateTimeType(type)) return false;
            out += CivilDateText(cell.TimeStamp.Year, cell.TimeStamp.Month, cell.TimeStamp.Day);
            return true;
        case TCompareKind::DateTime:
            if (cell.Kind != TCellKind::TimeStamp || !IsDateTimeType(type)) return false;
            SetMillisecondsForm(EpochMilliseconds(SQLTimeStampOf(cell.TimeStamp)), out);
            return true;
        case TCompareKind::Number:
        case TCompareKind::RoundedNumber:
        case TCompareKind::DoubleNumber:
            if (cell.Kind == TCellKind::Text) return false;
            return AppendNumberForm(cell, column, out);
        case TCompareKind::Text:
        case TCompareKind::Guid:
            if (cell.Kind != TCellKind::Text || IsDateTimeType(type)) return false;
            AppendTextForm(cell.Text, column, out);
            return true;
    }
    return false;
}

}  // namespace

void CompareForm(TUniField& field, const TColumnPair& column, bool source, TCell& cell, std::string& out) {
    // A source value is read as text where a NULLIF text may make it NULL.
    if ((!source || column.NullIf.empty()) && TypedCompareForm(field, column, cell, out)) return;
    const bool blankIsNull =
        column.Kind == TCompareKind::Text || column.Kind == TCompareKind::Guid || column.Kind == TCompareKind::Bytes;
    if (field.IsNull() || (source && !column.NullIf.empty() && SameText(FieldValueToText(field), column.NullIf))) {
        StartForm(blankIsNull ? kValue : kNull, out);
        return;
    }
    StartForm(kValue, out);
    const TFieldType type = field.DataType();
    switch (column.Kind) {
        case TCompareKind::Bytes: out += field.AsBytes(); return;
        case TCompareKind::Boolean: {
            field.GetCell(cell);
            const bool typed = cell.Kind == TCellKind::Boolean || cell.Kind == TCellKind::Integer;
            out += (typed ? cell.Integer != 0 : field.AsBoolean()) ? "T" : "F";
            return;
        }
        case TCompareKind::Date:
            if (IsDateTimeType(type)) {
                const TSQLTimeStamp ts = field.AsSQLTimeStamp();
                out += CivilDateText(ts.Year, ts.Month, ts.Day);
                return;
            }
            break;
        case TCompareKind::DateTime:
            if (IsDateTimeType(type)) {
                SetMillisecondsForm(EpochMilliseconds(field.AsSQLTimeStamp()), out);
                return;
            }
            break;
        case TCompareKind::Number:
        case TCompareKind::RoundedNumber:
        case TCompareKind::DoubleNumber: {
            // The cell as the reader typed it; a value it holds in no form
            // read here comes as its text.
            field.GetCell(cell);
            if (cell.Kind != TCellKind::Text && cell.Kind != TCellKind::Decimal && AppendNumberForm(cell, column, out))
                return;
            if (cell.Kind != TCellKind::Text && cell.Kind != TCellKind::Decimal) {
                cell.Kind = TCellKind::Text;
                field.GetText(cell.Text);
            }
            AppendNumberForm(cell, column, out);
            return;
        }
        default: break;
    }
    thread_local std::string text;
    FieldValueToText(field, text);
    AppendTextForm(text, column, out);
}

std::string ShownForm(const std::string& form) {
    if (form == std::string(1, kNull)) return "NULL";
    if (form.size() == 9 && form[0] == kDoubleBits) {
        char buffer[32];
        const double value = std::bit_cast<double>(BitsOf(form));
        return "'" + std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr) + "'";
    }
    if (form.size() == 9 && form[0] == kMilliseconds)
        return "'" + MillisecondsText(static_cast<long long>(BitsOf(form))) + "'";
    std::string text = form.substr(1);
    bool printable = true;
    for (unsigned char c : text) printable = printable && (c >= 0x20 || c == '\t');
    if (!printable) text = "(" + std::to_string(text.size()) + " bytes)";
    if (Utf8Length(text) > 60) text = Utf8Left(text, 57) + "...";
    return "'" + text + "'";
}

namespace {

constexpr uint64_t kDigestMultiplier = 0x9E3779B97F4A7C15ULL;

// Mixes eight bytes into a running digest.
[[gnu::always_inline]] inline uint64_t MixWord(uint64_t digest, uint64_t word) {
    digest = (digest ^ word) * kDigestMultiplier;
    return digest ^ (digest >> 32);
}

// Mixes a form into a running digest: its length, then its bytes eight at a
// time (forms are short; a general-purpose string hash costs more than the
// rest of a value's check).
[[gnu::always_inline]] inline uint64_t MixForm(uint64_t digest, const std::string& form) {
    const char* bytes = form.data();
    size_t left = form.size();
    digest = MixWord(digest, left);
    for (; left >= 8; left -= 8, bytes += 8) {
        uint64_t word;
        std::memcpy(&word, bytes, 8);
        digest = MixWord(digest, word);
    }
    if (left == 0) return digest;
    uint64_t word = 0;
    int shift = 0;
    if (left >= 4) {
        uint32_t part;
        std::memcpy(&part, bytes, 4);
        word = part;
        shift = 32;
        bytes += 4;
        left -= 4;
    }
    if (left >= 2) {
        uint16_t part;
        std::memcpy(&part, bytes, 2);
        word |= static_cast<uint64_t>(part) << shift;
        shift += 16;
        bytes += 2;
        left -= 2;
    }
    if (left > 0) word |= static_cast<uint64_t>(static_cast<uint8_t>(*bytes)) << shift;
    return MixWord(digest, word);
}

// splitmix64's finish: every bit of the digest depends on every bit mixed in.
uint64_t FinishDigest(uint64_t x) {
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

}  // namespace

uint64_t FormDigest(const std::string& form) { return FinishDigest(MixForm(0, form)); }

uint64_t RowDigest(const std::vector<std::string>& row) {
    uint64_t digest = row.size();
    for (const std::string& form : row) digest = MixForm(digest, form);
    return FinishDigest(digest);
}

uint64_t AddRowDigest(const std::vector<std::string>& row, std::vector<uint64_t>& columnDigests) {
    uint64_t rowDigest = 0;
    for (size_t i = 0; i < row.size(); ++i) {
        const uint64_t digest = FormDigest(row[i]);
        columnDigests[i] += digest;
        rowDigest = (rowDigest ^ digest) * 0x100000001B3ULL + i;
    }
    // Mixed again, so that sums of rows' digests do not cancel.
    return FinishDigest(rowDigest);
}

TRowsDigest DigestRows(TRowStream& stream, const std::vector<TColumnPair>& columns,
                       const std::function<void()>& throwIfStopped) {
    TRowsDigest sums;
    std::vector<std::string> row;
    for (;;) {
        throwIfStopped();
        if (!stream.Read(columns, row)) return sums;
        ++sums.Count;
        sums.Rows += RowDigest(row);
    }
}

}  // namespace kalverin
