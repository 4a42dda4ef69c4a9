/*
 * Encodes and decodes the C, N, F, D, L and O fields of the record held in FCurrentRecordBuffer,
 * finding each field through FOffsets, FLengths and FTypes. Each Set method first clears the
 * field's bytes (to blanks, or zeros for O) and then writes the value, so an absent value leaves a
 * clear field. A value stored changed (cut, rounded or outside the code page) goes through
 * OnlyCounted and NoteValueChange: it is only counted, kept with its texts in FRecordChanges, or
 * thrown as EDBFValueChange when changes are refused. The Get methods read the bytes back, and
 * UnreadableValue throws on bytes that hold no value. FieldBytes does no bounds check, so the
 * buffer must already hold a whole record.
 */
#include "dbf/codec/DBFRecordCodec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/CodePage.h"
#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/codec/DBFBytes.h"
#include "dbf/codec/DBFDateTime.h"
#include "dbf/codec/DBFNumberText.h"

namespace kalverin {

namespace {
// Decimal text of an integer for messages; record numbers are shown counting from 1 by adding 1 to
// FCurrentRecNo first.
std::string Num(int64_t v) { return std::to_string(v); }
}  // namespace

// The file name is kept only for messages; the layout vectors stay empty until the table fills
// them from its descriptors.
TDBFRecordCodec::TDBFRecordCodec(std::string fileName, std::shared_ptr<const TCodePage> codePage)
    : FFileName(std::move(fileName)), FCodePage(std::move(codePage)) {}

// ---------------------------------------------------------------- text

int TDBFRecordCodec::CodePage() const { return FCodePage->Number(); }

std::string TDBFRecordCodec::ToAnsi(const std::string& utf8) const { return FCodePage->FromUtf8(utf8); }
std::string TDBFRecordCodec::FromAnsi(std::string_view ansi) const { return FCodePage->ToUtf8(ansi); }

// Every message names a field this way, with the file name in quotes after the field name.
std::string TDBFRecordCodec::FieldLabel(int field) const {
    return GetFieldName(field) + " of table \"" + FFileName + "\"";
}

void TDBFRecordCodec::UnknownType(char letter) const {
    throw EKalverinError(FormatMessage("Unknown type %s", {std::string(1, letter)}));
}

// Copies all FLengths[field] bytes, trailing blanks and NULs included.
std::string TDBFRecordCodec::FieldText(int field) const {
    return std::string(reinterpret_cast<const char*>(FieldBytes(field)), FLengths[field]);
}

// Only bytes above the space count as content, so NULs and control bytes count as blank just like
// spaces.
bool TDBFRecordCodec::IsBlank(int field) const {
    const uint8_t* p = FieldBytes(field);
    for (int i = 0; i < FLengths[field]; ++i)
        if (p[i] > ' ') return false;
    return true;
}

// ASCII skips the UTF-8 check and the replacement count, since it converts the same in every code
// page.
std::string TDBFRecordCodec::TextToAnsi(int field, const std::string& utf8) {
    if (IsPlainAscii(utf8)) return ToAnsi(utf8);
    const size_t bad = InvalidUtf8Offset(utf8);
    // Invalid UTF-8 fails with the first bad byte in hex and its offset, before any conversion.
    if (bad != std::string::npos) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(utf8[bad]));
        throw EKalverinError("The value for field " + FieldLabel(field) + " is not valid UTF-8 text (byte " + hex +
                             " at offset " + Num(bad) + ")");
    }
    size_t replaced = 0;
    std::string ansi = FCodePage->FromUtf8(utf8, replaced);
    // OnlyCounted runs first, so the ToUtf8 round trip that shows the replaced characters is built
    // only when the change is named or refused.
    if (replaced && !OnlyCounted(TDBFChangeKind::OutsideCodePage))
        NoteValueChange(field, TDBFChangeKind::OutsideCodePage, utf8, FCodePage->ToUtf8(ansi),
                        "characters outside code page ", FCodePage->Number(), "");
    return ansi;
}

// A cut is reported only when a byte other than a blank lies at or past `width`: "ABC  " into a
// width of 3 loses only blanks and is no change. The binary types Q, G and P are shown by their
// byte count rather than as text.
size_t TDBFRecordCodec::CopyCounted(int field, uint8_t* p, size_t width, const std::string& bytes) {
    const size_t n = std::min(bytes.size(), width);
    if (bytes.size() > width && bytes.find_first_not_of(' ', width) != std::string::npos &&
        !OnlyCounted(TDBFChangeKind::Cut)) {
        const bool binary = FTypes[field] == 'Q' || FTypes[field] == 'G' || FTypes[field] == 'P';
        auto shown = [&](const std::string& b) { return binary ? std::to_string(b.size()) + " bytes" : FromAnsi(b); };
        NoteValueChange(field, TDBFChangeKind::Cut, shown(bytes), shown(bytes.substr(0, width)), "cut to the field's ",
                        int64_t(width), " characters");
    }
    // Only the first n bytes are written; the caller pads the rest of the field.
    std::memcpy(p, bytes.data(), n);
    return n;
}

void TDBFRecordCodec::NoteValueChange(int field, TDBFChangeKind kind, std::string before, std::string after,
                                      std::string_view why, int64_t whyNumber, std::string_view whyEnd) {
    TDBFValueChange change{GetFieldName(field), kind, std::move(before), std::move(after)};
    // The refused change is kept in FLastRefusal before the throw, so LastRefusal names it after
    // the record fails; the message text is built only on this path.
    if (FRefuseValueChanges) {
        FLastRefusal = change;
        throw EDBFValueChange("The value '" + change.Before + "' of field " + FieldLabel(field) +
                                  " would be stored as '" + change.After + "' (" + std::string(why) + Num(whyNumber) +
                                  std::string(whyEnd) + ")",
                              change);
    }
    FRecordChanges.Add(std::move(change));
}

// Text kinds are converted to the code page; binary kinds are returned byte for byte from either
// TBytes or a string; any other kind throws.
std::string TDBFRecordCodec::ValueBytes(int field, const TVirtualValue& value) {
    if (value.Kind == vkText) {
        if (auto s = std::get_if<std::string>(&value.Value)) return TextToAnsi(field, *s);
        return TextToAnsi(field, value.AsText());
    }
    if (value.Kind == vkBinary) {
        if (auto b = std::get_if<TBytes>(&value.Value)) return std::string(b->begin(), b->end());
        if (auto s = std::get_if<std::string>(&value.Value)) return *s;
        throw EKalverinError(FormatMessage("Unknown v_type %d", {Num(value.Value.index())}));
    }
    throw EKalverinError(FormatMessage("Unknown ValueType %d", {Num(value.Kind)}));
}

bool TDBFRecordCodec::DateTimeDays(int field, const TVirtualValue& value, double& days) const {
    // `days` is reset first, so a false return always leaves it 0.
    days = 0;
    if (!value.ContainsValue()) return false;
    if (auto dt = std::get_if<TDateTimeValue>(&value.Value)) {
        days = dt->Days;
        // A typed date-time must lie in range or it throws; it is never read as text.
        if (IsDateTimeInRange(days)) return true;
        throw EKalverinError("Date-time value out of range (years 1 to 9999) for field " + FieldLabel(field));
    }
    // A text is read where it is; other values are read from their text.
    if (const auto* s = std::get_if<std::string>(&value.Value); s && ParseDateTimeText(*s, days)) return true;
    const std::string text = value.AsText();
    if (ParseDateTimeText(text, days)) return true;
    // A blank text means no value, so the field stays blank; any other unreadable text throws with
    // the field type's word.
    if (Trim(text).empty()) return false;
    const char* what = FTypes[field] == 'D' ? "date" : "date-time";
    throw EKalverinError("'" + text + "' is not a valid " + what + " value (field " + FieldLabel(field) + ")");
}

TVirtualValue TDBFRecordCodec::StoredDateTime(int field, double days) const {
    // Used when reading: an out-of-range value means a damaged record, named counting from 1.
    if (IsDateTimeInRange(days)) return TVirtualValue::DateTime(days);
    throw EKalverinError("Record " + Num(int64_t(FCurrentRecNo) + 1) + " holds a date-time out of range in field " +
                         FieldLabel(field));
}

// ---------------------------------------------------------------- C

void TDBFRecordCodec::SetCharField(int field, const TVirtualValue& value) {
    uint8_t* p = FieldBytes(field);
    int len = FLengths[field];
    // Fast path: an ASCII string is copied as it is and the rest of the field is padded with
    // blanks; a vkNone string takes the slow path.
    if (auto s = std::get_if<std::string>(&value.Value); s && value.Kind != vkNone) {
        if (IsPlainAscii(*s)) {
            size_t n = CopyCounted(field, p, len, *s);
            std::memset(p + n, ' ', len - n);
            return;
        }
    }
    // The field is blanked first, so an absent value leaves only blanks and a shorter text keeps
    // blanks after it.
    std::memset(p, ' ', len);
    if (!value.ContainsValue()) return;
    std::string text;
    // A string is converted, a binary kind is copied raw, and any other value is converted through
    // its text.
    if (auto s = std::get_if<std::string>(&value.Value)) text = TextToAnsi(field, *s);
    else if (value.Kind == vkBinary) text = ValueBytes(field, value);
    else text = TextToAnsi(field, value.AsText());
    CopyCounted(field, p, len, text);
}

TVirtualValue TDBFRecordCodec::GetCharValue(int field) const {
    std::string text;
    GetCharText(field, text);
    return TVirtualValue::Text(std::move(text));
}

void TDBFRecordCodec::GetCharText(int field, std::string& out) const {
    const char* p = reinterpret_cast<const char*>(FieldBytes(field));
    size_t n = FLengths[field];
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
    FCodePage->ToUtf8(std::string_view(p, n), out);
}

// ---------------------------------------------------------------- N, F

void TDBFRecordCodec::SetNumericField(int field, const TVirtualValue& value) {
    uint8_t* p = FieldBytes(field);
    int len = FLengths[field];
    // Blanked first, so an absent value leaves a blank field and every shorter text ends up
    // right-aligned.
    std::memset(p, ' ', len);
    if (!value.ContainsValue()) return;
    // An integer, a decimal text or a double below 10^15 (whose shortest
    // digits are plain there) is written from its plain digits, rounded in
    // place to the field's decimals; other forms, and texts that do not fit
    // as they are, take the way through their exact digits below.
    const int decimals = GetFieldNumDecimal(field);
    // 64 bytes is the room PlainFixedDecimalText and PlainScaledFixedText write into.
    char plain[64];
    size_t plainSize = 0;
    // Holds the to_chars text of an int64 or of a double; when to_chars lacks room, plainText
    // stays empty and the exact path takes over.
    char digits[40];
    std::string_view plainText;
    // Integers and money are laid out from their own digits where nothing
    // is rounded away; the rest of them take the way through their text.
    const int64_t* scaled = std::get_if<int64_t>(&value.Value);
    int scale = 0;
    if (const auto* m = std::get_if<TCurrencyValue>(&value.Value)) {
        scaled = &m->Scaled;
        scale = 4;
    }
    // A true result means nothing was rounded and the text fits, so it is copied to the end of the
    // field.
    if (scaled && PlainScaledFixedText(*scaled, scale, len, decimals, plain, plainSize)) {
        std::memcpy(p + (len - plainSize), plain, plainSize);
        return;
    }
    // An int64 that reaches here would round or not fit as laid out, so it is tried again as its
    // digit text.
    if (const auto* i = std::get_if<int64_t>(&value.Value)) {
        plainText = std::string_view(digits, std::to_chars(digits, digits + sizeof digits, *i).ptr - digits);
    } else if (const auto* s = std::get_if<std::string>(&value.Value)) {
        plainText = *s;
    } else if (const auto* d = std::get_if<double>(&value.Value); d && std::isfinite(*d) && std::fabs(*d) < 1e15) {
        const auto r = std::to_chars(digits, digits + sizeof digits, *d);
        if (r.ec == std::errc() && std::find(digits, r.ptr, 'e') == r.ptr)
            plainText = std::string_view(digits, r.ptr - digits);
    }
    bool cut = false;
    // `cut` reports non-zero digits rounded away; the change shows the normalized input as the
    // value before and the written text as the value after.
    if (!plainText.empty() && PlainFixedDecimalText(plainText, len, decimals, plain, plainSize, &cut)) {
        if (cut && !OnlyCounted(TDBFChangeKind::Rounded))
            NoteValueChange(field, TDBFChangeKind::Rounded, NormalizedDecimalText(plainText),
                            std::string(plain, plainSize), "rounded to the field's ", decimals, " decimals");
        std::memcpy(p + (len - plainSize), plain, plainSize);
        return;
    }
    // Integers, money and decimal texts keep every digit; floating values
    // (and texts in exponent form) give the fewest digits that read back as
    // the same double. Either way the field gets plain digits with exactly
    // its decimals; digits rounded away to get there are a change of the
    // value, noted (or refused) like a cut text.
    TDecimalDigits exact;
    // A bool becomes 1 or 0, money keeps its four scaled decimals, and a decimal text keeps every
    // digit; any other value is read as a finite double and cut to its shortest round-trip digits.
    if (const auto* i = std::get_if<int64_t>(&value.Value)) exact = DecimalDigitsOf(*i);
    else if (const auto* b = std::get_if<bool>(&value.Value)) exact = DecimalDigitsOf(*b ? 1 : 0);
    else if (const auto* m = std::get_if<TCurrencyValue>(&value.Value)) exact = DecimalDigitsOfScaled(m->Scaled);
    else if (const auto* s = std::get_if<std::string>(&value.Value); !s || !ParseDecimalDigits(*s, exact)) {
        double number = 0;
        if (!value.TryAsDouble(number) || !std::isfinite(number))
            throw EKalverinError("'" + Trim(value.AsText()) + "' is not a valid floating point value (field " +
                                 FieldLabel(field) + ")");
        exact = DecimalDigitsOfDouble(number, 0);
    }
    std::string text;
    bool rounded = false;
    // On failure `text` holds the full text that would be written, so the message gives its
    // length.
    if (!FixedDecimalText(exact, len, decimals, text, rounded))
        throw EKalverinError("Value " + Trim(value.AsText()) + " does not fit the numeric field " + FieldLabel(field) +
                             " (" + std::string(1, FTypes[field]) + "(" + Num(len) + "," + Num(decimals) +
                             ")): written with " + Num(decimals) + " decimals it needs " + Num(text.size()) +
                             " characters");
    if (rounded && !OnlyCounted(TDBFChangeKind::Rounded))
        NoteValueChange(field, TDBFChangeKind::Rounded, DecimalText(exact), Trim(text), "rounded to the field's ",
                        decimals, " decimals");
    // FixedDecimalText succeeded, so text.size() is at most len and the copy stays inside the
    // field.
    std::memcpy(p + (len - text.size()), text.data(), text.size());
}

// The value is kept as text, not a double, so no stored digit is lost.
TVirtualValue TDBFRecordCodec::GetNumericValue(int field) const {
    std::string text;
    GetNumericText(field, text);
    return TVirtualValue::Text(std::move(text));
}

void TDBFRecordCodec::GetNumericText(int field, std::string& out) const {
    // Blanks on either side are allowed (some writers align numbers left);
    // anything but a number between them is a damaged value, never 0.
    const std::string_view text = TrimView(std::string_view(reinterpret_cast<const char*>(FieldBytes(field)), FLengths[field]));
    // A blank field reads as "0".
    if (text.empty()) {
        out.assign(1, '0');
        return;
    }
    out.assign(text);
    // Text outside the plain decimal form is kept only when strtod reads all of it as a finite
    // number, e.g. "1.5E-10"; "inf" and trailing junk fail. `out` keeps the stored text as is.
    if (!IsDecimalDigitsText(text)) {
        // Numbers in exponent form, as older writers stored tiny values.
        char* end = nullptr;
        const double number = std::strtod(out.c_str(), &end);
        if (end != out.c_str() + out.size() || !std::isfinite(number)) UnreadableValue(field, "a number");
    }
}

// ---------------------------------------------------------------- D

void TDBFRecordCodec::SetDateField(int field, const TVirtualValue& value) {
    uint8_t* p = FieldBytes(field);
    int len = FLengths[field];
    std::memset(p, ' ', len);
    if (!value.ContainsValue()) return;
    // The row engine's "yyyy-mm-dd" is copied without its separators once
    // the day is known to exist; any other form is read as a date-time.
    if (auto s = std::get_if<std::string>(&value.Value); s && s->size() == 10 && (*s)[4] == '-' && (*s)[7] == '-') {
        const char* t = s->data();
        auto digits = [t](int from, int count) {
            int v = 0;
            for (int i = from; i < from + count; ++i) {
                if (t[i] < '0' || t[i] > '9') return -1;
                v = v * 10 + (t[i] - '0');
            }
            return v;
        };
        if (IsValidDate(digits(0, 4), digits(5, 2), digits(8, 2))) {
            char ymd[8] = {t[0], t[1], t[2], t[3], t[5], t[6], t[8], t[9]};
            // min(8, len) writes a prefix into a shorter field; a longer field keeps its trailing
            // blanks.
            std::memcpy(p, ymd, std::min(8, len));
            return;
        }
    }
    double days = 0;
    // A blank or absent value leaves the field all blanks.
    if (!DateTimeDays(field, value, days)) return;
    // Written digit by digit: a typed date comes this way for every row.
    const TCivilDateTime t = CivilDateTime(days);
    // The year is split into two two-digit parts, e.g. year 2005 gives 20 and 05; the range of
    // years 1 to 9999 keeps each part at two digits.
    const int parts[] = {t.Year / 100, t.Year % 100, t.Month, t.Day};
    char ymd[8];
    for (int i = 0; i < 4; ++i) {
        ymd[2 * i] = static_cast<char>('0' + parts[i] / 10);
        ymd[2 * i + 1] = static_cast<char>('0' + parts[i] % 10);
    }
    std::memcpy(p, ymd, std::min(8, len));
}

bool TDBFRecordCodec::IsBlankDate(int field) const {
    // Blanks, and the zeros some writers put in an empty date.
    const uint8_t* p = FieldBytes(field);
    // A field of zeros, or of zeros and blanks mixed, counts as blank.
    for (int i = 0; i < FLengths[field]; ++i)
        if (p[i] > ' ' && p[i] != '0') return false;
    return true;
}

TVirtualValue TDBFRecordCodec::GetDateValue(int field) const {
    // A field longer than eight bytes (another writer's) holds the date
    // followed by blanks.
    std::string text = FieldText(field);
    // A blank date reads as day 0, not as an absent value.
    if (IsBlankDate(field)) return TVirtualValue::DateTime(0);
    double days = 0;
    if (!ParseDateTimeText(text, days)) UnreadableValue(field, "a date (yyyymmdd)");
    return TVirtualValue::DateTime(days);
}

bool TDBFRecordCodec::GetDateCell(int field, TCell& out) const {
    // Only an 8-byte field of digits is read here; a false return leaves the field to
    // GetDateValue, which reads it or fails.
    if (FLengths[field] != 8) return false;
    const uint8_t* p = FieldBytes(field);
    int parts[3] = {0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        // Bytes 0 to 3 give the year, bytes 4 and 5 the month, and bytes 6 and 7 the day.
        int& part = parts[i < 4 ? 0 : i < 6 ? 1 : 2];
        part = part * 10 + (p[i] - '0');
    }
    if (!IsValidDate(parts[0], parts[1], parts[2])) return false;
    out.Kind = TCellKind::TimeStamp;
    out.Time = TCellTime::Date;
    // The timestamp is reset first, so its time parts stay zero.
    out.TimeStamp = {};
    out.TimeStamp.Year = parts[0];
    out.TimeStamp.Month = parts[1];
    out.TimeStamp.Day = parts[2];
    return true;
}

// ---------------------------------------------------------------- L

void TDBFRecordCodec::SetLogicalField(int field, const TVirtualValue& value) {
    *FieldBytes(field) = !value.ContainsValue() ? ' ' : value.AsBoolean() ? 'T' : 'F';
}

bool TDBFRecordCodec::IsUnsetLogical(int field) const {
    const uint8_t c = *FieldBytes(field);
    // Blank, '?' and NUL all mean no value.
    return c == ' ' || c == '?' || c == 0;  // "?": not yet set
}

namespace {

// The truth a set logical letter stands for into `truth`; false for a byte
// that is no such letter.
bool LogicalLetterTruth(uint8_t letter, bool& truth) {
    // Upper and lower case are accepted alike; T and Y mean true, F and N mean false.
    switch (letter) {
        case 'T':
        case 't':
        case 'Y':
        case 'y': truth = true; return true;
        case 'F':
        case 'f':
        case 'N':
        case 'n': truth = false; return true;
    }
    return false;
}

}  // namespace

// An unset byte gives an empty value; any other byte that is not a logical letter throws.
TVirtualValue TDBFRecordCodec::GetLogicalValue(int field) const {
    if (IsUnsetLogical(field)) return TVirtualValue();
    bool truth = false;
    if (!LogicalLetterTruth(*FieldBytes(field), truth)) UnreadableValue(field, "a logical value (T, F, Y, N or ?)");
    return TVirtualValue::Boolean(truth);
}

bool TDBFRecordCodec::GetLogicalCell(int field, TCell& out) const {
    bool truth = false;
    // An unset byte is no logical letter either, so the caller falls back to GetLogicalValue.
    if (!LogicalLetterTruth(*FieldBytes(field), truth)) return false;
    out.Kind = TCellKind::Boolean;
    out.Integer = truth ? 1 : 0;
    return true;
}

void TDBFRecordCodec::UnreadableValue(int field, const std::string& what) const {
    std::string shown;
    for (unsigned char c : FieldText(field)) {
        // Printable ASCII is shown as it is and every other byte as \xHH, so the message stays
        // readable.
        if (c >= ' ' && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        }
    }
    throw EKalverinError("Table \"" + FFileName + "\", record " + Num(int64_t(FCurrentRecNo) + 1) + ", field " +
                         GetFieldName(field) + ": the stored \"" + shown + "\" is not " + what);
}

// ---------------------------------------------------------------- O (dBASE IV, V, VII)

void TDBFRecordCodec::SetDoubleField(int field, const TVirtualValue& value) {
    uint8_t* p = FieldBytes(field);
    // Zeroed first: an absent value leaves eight zero bytes, which read back as NULL.
    std::memset(p, 0, FLengths[field]);
    if (!value.ContainsValue()) return;
    double d = 0;
    if (!value.TryAsDouble(d))
        throw EKalverinError("'" + value.AsText() + "' is not a valid floating point value (field " +
                             FieldLabel(field) + ")");
    // A value without sign bit gets it set, a negative one (-0 included) has
    // every bit inverted: the bytes sort as the numbers do, and eight zero
    // bytes stay free for NULL.
    uint64_t bits = DoubleBits(d);
    // E.g. 1.0 (0x3FF0000000000000) becomes 0xBFF0000000000000, while -1.0 (0xBFF0000000000000)
    // becomes 0x400FFFFFFFFFFFFF, below every non-negative value; +0 becomes 0x8000000000000000,
    // never zero.
    bits = (bits >> 63) == 0 ? bits ^ 0x8000000000000000ULL : ~bits;
    // Big-endian, so comparing the bytes in order compares the numbers.
    PutBE64(p, bits);
}

TVirtualValue TDBFRecordCodec::GetDoubleValue(int field) const {
    uint64_t bits = GetBE64(FieldBytes(field));
    // Eight zero bytes read as NULL.
    if (bits == 0) return TVirtualValue();
    // A set top bit marks a value stored without sign, so clearing it restores the value;
    // otherwise every bit is inverted back.
    bits = (bits & 0x8000000000000000ULL) ? bits ^ 0x8000000000000000ULL : ~bits;
    return TVirtualValue::Float(BitsDouble(bits));
}

}  // namespace kalverin
