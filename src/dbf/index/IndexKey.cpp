/*
 * Turns field values into index key bytes for the MDX, CDX and single-key flavours, and compares
 * such keys. IndexKeyTypeFor and IndexKeyLengthFor fix a tag's key type and length.
 * GetIndexKeyData then builds a key from a decoded value, while StoredKeyFormFor and MakeStoredKey
 * build the same key straight from the record's bytes when the field allows it. Most numeric forms
 * are chosen so that plain byte order equals numeric order. The MDX 'N', 'D', 'O', '@' and '+'
 * keys are instead decoded before CompareIndexKeys orders them.
 */
#include "dbf/index/IndexKey.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "base/CodePage.h"
#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/codec/DBFDateTime.h"
#include "dbf/index/DBFExpression.h"

namespace kalverin {

namespace {

std::string Letter(char c) { return std::string(1, c); }

// Appends the low `bytes` bytes of v, most significant first, so comparing the bytes compares the
// unsigned numbers.
void PutBigEndian(std::string& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A key shorter than `bytes` yields only the bytes it has: the two bytes 01 02 give 0x0102.
uint64_t GetBigEndian(std::string_view s, size_t bytes) {
    uint64_t v = 0;
    for (size_t i = 0; i < bytes && i < s.size(); ++i) v = (v << 8) | static_cast<uint8_t>(s[i]);
    return v;
}

// MDX date keys hold a little-endian double; the missing bytes of a short key stay zero.
double LittleEndianDouble(std::string_view key) {
    uint64_t bits = 0;
    for (size_t i = 0; i < 8 && i < key.size(); ++i)
        bits |= static_cast<uint64_t>(static_cast<uint8_t>(key[i])) << (8 * i);
    return std::bit_cast<double>(bits);
}

std::string LittleEndianDoubleBytes(double v) {
    uint64_t bits = std::bit_cast<uint64_t>(v);
    std::string out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    return out;
}

// Days since 1899-12-30 of a date value given as a date-time, a number or a
// date text ("yyyy-mm-dd", "yyyymmdd"); false when there is no date.
bool ValueDays(const TVirtualValue& value, double& days) {
    if (auto p = std::get_if<TDateTimeValue>(&value.Value)) {
        days = p->Days;
        return true;
    }
    if (auto p = std::get_if<std::string>(&value.Value)) return ParseDateTimeText(Trim(*p), days);
    if (auto p = std::get_if<TBytes>(&value.Value))
        return ParseDateTimeText(Trim(std::string(p->begin(), p->end())), days);
    return value.TryAsDouble(days);
}

// Byte order up to the first zero byte (a zero ends both keys alike).
int CompareZeroTerminated(std::string_view a, std::string_view b) {
    // memcmp only tells whether the common part differs; the loop then finds the first differing
    // index i. Bytes equal up to i mean that a zero among them ends both keys at the same place. A
    // key that runs out counts as ending with zero, so "AB" sorts before "AB " and "AB\0X" equals
    // "AB\0Y".
    size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    if (n > 0 && std::memcmp(a.data(), b.data(), n) != 0) {
        while (a[i] == b[i]) ++i;
    } else {
        i = n;
    }
    if (std::memchr(a.data(), 0, i) != nullptr) return 0;
    uint8_t ca = i < a.size() ? static_cast<uint8_t>(a[i]) : 0;
    uint8_t cb = i < b.size() ? static_cast<uint8_t>(b[i]) : 0;
    if (ca == cb) return 0;  // both ended (zero or past the end)
    return ca < cb ? -1 : 1;
}

int CompareBytes(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

template <typename T>
int Compare3(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Empty for a null. A UTF-8 string is converted to the table's code page, or to 1252 when none is
// given, and any other kind goes through AsText. The index expression then applies its text
// function.
std::string TextKey(const TVirtualValue& value, const TDBFExpressionValue* expression, const TCodePage* codePage) {
    if (!value.ContainsValue()) return {};
    std::string text;
    if (value.Kind == vkText && std::holds_alternative<std::string>(value.Value)) {
        static const std::shared_ptr<const TCodePage> fallback = TCodePage::Get(1252);
        text = (codePage ? codePage : fallback.get())->FromUtf8(std::get<std::string>(value.Value));
    } else text = value.AsText();
    if (expression) text = expression->ApplyText(text);
    return text;
}

// Text for MakeMdxNumericKey. It is empty for a null, and under a numeric expression also for a
// value that is not a number; both give the key of a number without digits. Kinds other than
// integer, float and text throw.
std::string NumericText(const TVirtualValue& value, const TDBFExpressionValue* expression) {
    if (!value.ContainsValue()) return {};
    if (value.Kind != vkInteger && value.Kind != vkFloat && value.Kind != vkText)
        throw EKalverinError(FormatMessage("Wrong ValueType %d", {std::to_string(value.Kind)}));
    if (expression && expression->IsNumeric()) {
        double d = 0;
        if (!value.TryAsDouble(d)) return {};
        expression->ApplyNumber(d);
        return TVirtualValue::Float(d).AsText();
    }
    return value.AsText();
}

// Unlike NumericText this throws when the value gives no double, a null included, so callers check
// presence first.
double NumericValue(const TVirtualValue& value, const TDBFExpressionValue* expression) {
    double d = 0;
    if (!value.TryAsDouble(d)) throw EKalverinError(FormatMessage("Wrong ValueType %d", {std::to_string(value.Kind)}));
    if (expression) expression->ApplyNumber(d);
    return d;
}

}  // namespace

// Upper-cases the letter so 'c' and 'C' index alike. MDX version 2 keeps C, N and D; version 3
// adds its own binary types and maps F to N; CDX keeps ten letters and keys G, P and W as
// integers; single-key files keep C, N and D, with F as N. Any other pairing throws.
char IndexKeyTypeFor(TIndexFlavor flavor, char fieldType) {
    char t = static_cast<char>(std::toupper(static_cast<unsigned char>(fieldType)));
    switch (flavor) {
        case TIndexFlavor::MdxV2:
            if (t == 'C' || t == 'N' || t == 'D') return t;
            break;
        case TIndexFlavor::MdxV3:
            if (t == 'C' || t == 'N' || t == 'D' || t == '@' || t == 'I' || t == '+' || t == 'O') return t;
            if (t == 'F') return 'N';
            break;
        case TIndexFlavor::Cdx:
            if (std::string_view("CNFDYTBIQV").find(t) != std::string_view::npos) return t;
            if (t == 'G' || t == 'P' || t == 'W') return 'I';
            break;
        case TIndexFlavor::Single:
            if (t == 'C' || t == 'N' || t == 'D') return t;
            if (t == 'F') return 'N';
            break;
    }
    throw EKalverinError(FormatMessage("Unknown index type for field type %s", {Letter(fieldType)}));
}

int IndexKeyLengthFor(TIndexFlavor flavor, char keyType, int fieldLength) {
    switch (keyType) {
        // 'N' is an 8-byte sortable double in CDX and single-key files but the 12-byte MDX numeric
        // key otherwise; 'C', 'V' and 'Q' fall through to the field's own length.
        case 'N': return flavor == TIndexFlavor::Cdx || flavor == TIndexFlavor::Single ? 8 : 12;
        case 'F':
        case 'B':
        case 'D':
        case 'T':
        case 'O':
        case '@':
        case 'Y': return 8;
        case 'I':
        case '+': return 4;
        case 'L': return 1;
        default: return fieldLength;
    }
}

std::string MakeSortableDouble(double value) {
    if (value == 0) value = 0;  // -0.0 sorts with +0.0
    uint64_t bits = std::bit_cast<uint64_t>(value);
    bits = (bits >> 63) ? ~bits : (bits ^ 0x8000000000000000ULL);
    std::string out;
    PutBigEndian(out, bits, 8);
    return out;
}

double DecodeSortableDouble(std::string_view key) {
    uint64_t bits = GetBigEndian(key, 8);
    // Eight zero bytes, which GetIndexKeyData writes for a null, decode as 0 rather than as the
    // NaN that inverting them would give.
    if (bits == 0) return 0;
    bits = (bits >> 63) ? (bits ^ 0x8000000000000000ULL) : ~bits;
    return std::bit_cast<double>(bits);
}

std::string GetIndexKeyData(TIndexFlavor flavor, char keyType, int keyLength, bool nullablePrefix,
                            const TVirtualValue& value, const TDBFExpressionValue* expression,
                            const TCodePage* codePage) {
    bool present = value.ContainsValue();
    // With the prefix, a null is keyLength zero bytes and any other value is 0x80 followed by its
    // key one byte shorter, so nulls sort first.
    if (nullablePrefix) {
        if (!present) return std::string(static_cast<size_t>(keyLength), '\0');
        return std::string(1, '\x80') +
               GetIndexKeyData(flavor, keyType, keyLength - 1, false, value, expression, codePage);
    }
    const size_t len = static_cast<size_t>(keyLength);
    std::string key;
    switch (keyType) {
        case 'C': {
            // The text itself becomes the key: cut or padded with blanks.
            key = TextKey(value, expression, codePage);
            key.resize(len, ' ');
            return key;
        }
        // Varchar keys drop the text's zero bytes, which would end the key for
        // CompareZeroTerminated, and pad with zeros instead of blanks.
        case 'V': {
            key.assign(len, '\0');
            std::string text = TextKey(value, expression, codePage);
            text = ReplaceAll(text, std::string(1, '\0'), "");
            std::memcpy(key.data(), text.data(), std::min(len, text.size()));
            return key;
        }
        case 'Q': {
            key.assign(len, '\0');
            // Varbinary keys take the value's bytes without code-page conversion, zero padded; a
            // null is all zeros.
            std::string bytes = present ? value.AsText() : std::string();
            std::memcpy(key.data(), bytes.data(), std::min(len, bytes.size()));
            return key;
        }
        case 'L':
            // A logical key is one byte whatever keyLength says: a blank for a null, otherwise T
            // or F.
            if (!present) return " ";
            return value.AsBoolean() ? "T" : "F";
        default: break;
    }
    if (flavor == TIndexFlavor::Single) {
        // dBASE III keys a blank number or date as zero.
        double number = 0;
        if (keyType == 'N' && present) number = NumericValue(value, expression);
        double days = 0;
        // A date is its whole day count plus kJulianDayOfZeroDate; a date ValueDays cannot read
        // stays 0, like a null.
        if (keyType == 'D' && present && ValueDays(value, days)) number = std::floor(days) + kJulianDayOfZeroDate;
        // 'C' returned above, so only 'N' and 'D' are valid in a single-key file.
        if (keyType != 'N' && keyType != 'D')
            throw EKalverinError(FormatMessage("Unknown fType %s", {Letter(keyType)}));
        return MakeSortableDouble(number);
    }
    if (flavor != TIndexFlavor::Cdx) {
        switch (keyType) {
            // A null gives empty text and so the key of a number without digits.
            case 'N': return MakeMdxNumericKey(NumericText(value, expression));
            case 'D': {
                double days = 0;
                // MDX dates are little-endian doubles, whose bytes do not sort, so
                // CompareIndexKeys decodes them; a null or unreadable date is eight zero bytes.
                if (!present || !ValueDays(value, days)) return std::string(8, '\0');
                return LittleEndianDoubleBytes(std::floor(days) + kJulianDayOfZeroDate);
            }
            case 'I': {
                // Zero gets its true sign-inverted form so that keys sort numerically
                // (the record itself stores zero as four zero bytes).
                int64_t v = 0;
                if (present && !value.TryAsInt64(v))
                    throw EKalverinError(FormatMessage("Wrong ValueType %d", {std::to_string(value.Kind)}));
                // A null is keyed as 0. Flipping the sign bit makes the keys sort as signed
                // numbers: 0 becomes 80 00 00 00, 1 becomes 80 00 00 01 and -1 becomes 7F FF FF
                // FF.
                PutBigEndian(key, static_cast<uint32_t>(static_cast<int32_t>(v)) ^ 0x80000000U, 4);
                return key;
            }
            case '+': {
                int64_t v = 0;
                if (present && !value.TryAsInt64(v))
                    throw EKalverinError(FormatMessage("Wrong ValueType %d", {std::to_string(value.Kind)}));
                // Keeps the low 31 bits and sets the top one, so a null gives 80 00 00 00.
                PutBigEndian(key, (static_cast<uint32_t>(v) & 0x7FFFFFFFU) | 0x80000000U, 4);
                return key;
            }
            case 'O':
                if (!present) return std::string(8, '\0');
                return MakeSortableDouble(NumericValue(value, expression));
            case '@': {
                double days = 0;
                if (!present || !ValueDays(value, days)) return std::string(8, '\0');
                int64_t wholeDays = 0, ms = 0;
                SplitDateTime(days, wholeDays, ms);
                // Shifts the day count so that the day DaysFromCivil(1, 1, 1) gives is day 1, adds
                // the milliseconds of the day, and stores that double's raw bits big-endian;
                // CompareIndexKeys reads them back as a double.
                int64_t dayNumber = wholeDays - DaysFromCivil(1, 1, 1) + 1;
                double millis = static_cast<double>(dayNumber) * 86400000.0 + static_cast<double>(ms);
                PutBigEndian(key, std::bit_cast<uint64_t>(millis), 8);
                return key;
            }
            default: throw EKalverinError(FormatMessage("Unknown fType %s", {Letter(keyType)}));
        }
    }
    // From here on every key is CDX; a null of any remaining type is zero bytes of the full
    // length.
    if (!present) return std::string(len, '\0');
    switch (keyType) {
        case 'I': {
            int64_t v = 0;
            if (!value.TryAsInt64(v))
                throw EKalverinError(FormatMessage("Wrong ValueType %d", {std::to_string(value.Kind)}));
            // Adding 0x80000000 flips the sign bit just as the MDX XOR does: -1 gives 7F FF FF FF
            // and 0 gives 80 00 00 00.
            PutBigEndian(key, static_cast<uint32_t>(static_cast<int32_t>(v)) + 0x80000000U, 4);
            return key;
        }
        case 'N':
        case 'F':
        case 'B': return MakeSortableDouble(NumericValue(value, expression));
        case 'D': {
            double days = 0;
            if (!ValueDays(value, days)) return std::string(len, '\0');
            return MakeSortableDouble(std::floor(days) + kJulianDayOfZeroDate);
        }
        case 'T': {
            double days = 0;
            if (!ValueDays(value, days)) return std::string(len, '\0');
            // A datetime keeps the time of day as the fraction and is shifted down half a day: 1.5
            // days gives kJulianDayOfZeroDate + 1.0.
            return MakeSortableDouble(days + kJulianDayOfZeroDate - 0.5);
        }
        case 'Y': {
            int64_t scaled = 0;
            if (auto p = std::get_if<TCurrencyValue>(&value.Value)) scaled = p->Scaled;
            else scaled = std::llround(NumericValue(value, expression) * 10000.0);
            PutBigEndian(key, static_cast<uint64_t>(scaled) ^ 0x8000000000000000ULL, 8);
            return key;
        }
        default: throw EKalverinError(FormatMessage("Unknown fType %s", {Letter(keyType)}));
    }
}

TStoredKeyForm StoredKeyFormFor(TIndexFlavor flavor, const TIndexFieldInfo& field, char keyType, int keyLength,
                                bool nullablePrefix) {
    const int dataLength = keyLength - (nullablePrefix ? 1 : 0);
    const char fieldType = static_cast<char>(std::toupper(static_cast<unsigned char>(field.Type)));
    // None tells the caller to build keys through GetIndexKeyData. The field must have the key's
    // own type letter, so converted types such as F keyed as N, or G keyed as I, never qualify.
    // Any 'C' key qualifies, while integer forms need a 4-byte field and a 4-byte key.
    if (dataLength <= 0 || field.Length <= 0 || fieldType != keyType) return TStoredKeyForm::None;
    // Only Visual FoxPro keys carry the null prefix byte.
    if (nullablePrefix && flavor != TIndexFlavor::Cdx) return TStoredKeyForm::None;
    if (keyType == 'C') return TStoredKeyForm::Text;
    if (field.Length != 4 || dataLength != 4) return TStoredKeyForm::None;
    switch (flavor) {
        case TIndexFlavor::MdxV3:
            if (keyType == 'I') return TStoredKeyForm::MdxInteger;
            if (keyType == '+') return TStoredKeyForm::MdxAutoInc;
            break;
        case TIndexFlavor::Cdx:
            if (keyType == 'I') return TStoredKeyForm::CdxInteger;
            break;
        case TIndexFlavor::MdxV2:
        case TIndexFlavor::Single: break;
    }
    return TStoredKeyForm::None;
}

bool MakeStoredKey(TStoredKeyForm form, int keyLength, bool nullablePrefix, std::string_view stored, bool isNull,
                   std::string& key) {
    const size_t len = static_cast<size_t>(keyLength);
    const size_t dataLength = len - (nullablePrefix ? 1 : 0);
    // These checks repeat StoredKeyFormFor's, so a key length or record slice that does not fit
    // the form returns false before `key` is touched.
    if (form == TStoredKeyForm::None || keyLength <= (nullablePrefix ? 1 : 0)) return false;
    if (form != TStoredKeyForm::Text && (stored.size() != 4 || dataLength != 4)) return false;
    key.resize(len);
    char* out = key.data();
    if (nullablePrefix) {
        // A null field is all zero bytes; any other value follows byte 0x80.
        if (isNull) {
            std::memset(out, 0, len);
            return true;
        }
        *out++ = '\x80';
    }
    switch (form) {
        case TStoredKeyForm::Text: {
            // The stored text as it is, even for a field the table reads as
            // blank: dBASE and FoxPro key the record's bytes.
            size_t n = std::min(dataLength, stored.size());
            std::memcpy(out, stored.data(), n);
            std::memset(out + n, ' ', dataLength - n);
            return true;
        }
        case TStoredKeyForm::MdxInteger:
            // The record keeps zero as four zero bytes; its key is the
            // sign-inverted form like every other value.
            std::memcpy(out, stored.data(), 4);
            if (std::memcmp(out, "\0\0\0\0", 4) == 0) out[0] = '\x80';
            return true;
        case TStoredKeyForm::MdxAutoInc:
            std::memcpy(out, stored.data(), 4);
            // Matches GetIndexKeyData, which keeps the low 31 bits and sets the top one.
            out[0] = static_cast<char>(out[0] | 0x80);
            return true;
        case TStoredKeyForm::CdxInteger:
            // Without the prefix byte a null CDX integer is still four zero bytes, as
            // GetIndexKeyData gives.
            if (isNull) {
                std::memset(out, 0, 4);
                return true;
            }
            // Reverses the record's little-endian integer and flips its sign bit: stored 01 00 00
            // 00 (1) gives 80 00 00 01, and stored FF FF FF FF (-1) gives 7F FF FF FF.
            out[0] = static_cast<char>(stored[3] ^ 0x80);
            out[1] = stored[2];
            out[2] = stored[1];
            out[3] = stored[0];
            return true;
        case TStoredKeyForm::None: break;
    }
    return false;
}

int CompareIndexKeys(TIndexFlavor flavor, char keyType, std::string_view a, std::string_view b) {
    // Single-key numbers and dates are already sortable doubles, so their bytes compare directly;
    // text stops at its first zero byte.
    if (flavor == TIndexFlavor::Single) {
        if (keyType == 'C') return CompareZeroTerminated(a, b);
        if (keyType == 'N' || keyType == 'D') return CompareBytes(a, b);
        throw EKalverinError(FormatMessage("Unknown type %s or cannot be indexed", {Letter(keyType)}));
    }
    if (flavor == TIndexFlavor::Cdx) {
        // CDX compares its three text types up to the first zero and all its other types as bytes,
        // since each was written in sortable form.
        switch (keyType) {
            case 'C':
            case 'Q':
            case 'V': return CompareZeroTerminated(a, b);
            case 'B':
            case 'D':
            case 'F':
            case 'I':
            case 'L':
            case 'N':
            case 'T':
            case 'Y': return CompareBytes(a, b);
            default: break;
        }
        throw EKalverinError(FormatMessage("Unknown type %s or cannot be indexed", {Letter(keyType)}));
    }
    if ((keyType == '+' || keyType == 'O') && flavor != TIndexFlavor::MdxV3)
        throw EKalverinError(FormatMessage("dfdBaseVII only type %s", {Letter(keyType)}));
    switch (keyType) {
        case 'C': return CompareZeroTerminated(a, b);
        case 'I': return CompareBytes(a, b);
        // MDX numbers, dates and 'O' doubles are decoded and compared as numbers; '@' reads its
        // big-endian bits as a double; '+' ignores the top bit that every autoincrement key
        // carries.
        case 'N': return CompareMdxNumericKeys(a, b);
        case 'D': return Compare3(LittleEndianDouble(a), LittleEndianDouble(b));
        case 'O': return Compare3(DecodeSortableDouble(a), DecodeSortableDouble(b));
        case '@': return Compare3(std::bit_cast<double>(GetBigEndian(a, 8)), std::bit_cast<double>(GetBigEndian(b, 8)));
        case '+': return Compare3(GetBigEndian(a, 4) & 0x7FFFFFFFU, GetBigEndian(b, 4) & 0x7FFFFFFFU);
        default: throw EKalverinError(FormatMessage("Unknown type %s or cannot be indexed", {Letter(keyType)}));
    }
}

}  // namespace kalverin
