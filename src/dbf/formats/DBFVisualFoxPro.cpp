/*
 * Reads and writes Visual FoxPro records on top of the FoxPro base. It narrows the allowed field
 * types, fills the extra descriptor bytes (field position, flags, auto-increment counter and step)
 * and stores the I, B, Y and T types as little-endian binary. Nullable fields and the
 * variable-length V and Q fields share one hidden '0' field, _NullFlags. AddSystemFields counts
 * the bits it needs before descriptors are filled, FillFieldDescriptor sizes it from that count,
 * and AfterLayout hands each field its one-based bit positions once the layout is known. GetBit
 * and SetBit then work on those bits in the current record, so AfterLayout must run before fields
 * are read or written.
 */
#include "dbf/formats/DBFVisualFoxPro.h"
#include "dbf/formats/DBFHeaderLayout.h"

#include <cmath>
#include <cstring>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/codec/DBFBytes.h"
#include "dbf/codec/DBFDateTime.h"
#include "dbf/formats/DBFHeaderLayout.h"
#include "dbf/codec/DBFNumberText.h"
#include "dbf/formats/DBFWarnings.h"

namespace kalverin {

namespace {
std::string Num(int64_t v) { return std::to_string(v); }
using dbfheader::FoxAutoInc, dbfheader::FoxBinary, dbfheader::FoxNullable, dbfheader::FoxSystem;
using dbfheader::FoxAutoIncStep, dbfheader::FoxFieldOffset, dbfheader::FoxFlags;
constexpr size_t kAutoIncNext = dbfheader::Short.AutoIncNext;
}  // namespace

TDBFVisualFoxPro::TDBFVisualFoxPro(const std::string& folder, const std::string& tableName, int codePage)
    : TDBFFoxPro(folder, tableName, codePage) {
    // Set after the FoxPro base has run, so the format reads as Visual FoxPro from here on.
    FDBFFormat = TDBFFormat::dfVisualFoxPro;
}

bool TDBFVisualFoxPro::IsFieldTypeAllowed(char letter) const {
    // The letter must be nonzero: strchr also matches the string's terminating null, so a zero
    // byte would otherwise pass.
    return letter && std::strchr("CDLMN0BFGIPQTVWY", letter);
}
// L, M, G, W, P and the '0' flags field are left out, so no index tag can be built on them.
bool TDBFVisualFoxPro::IsIndexableFieldType(char letter) const { return letter && std::strchr("CDNBFIQTVY", letter); }
bool TDBFVisualFoxPro::GetFieldTypeIsMemo(char letter) const { return letter == 'G' || letter == 'M' || letter == 'W'; }
// Type '0' marks the hidden _NullFlags field.
bool TDBFVisualFoxPro::IsSystemField(int field) const { return FTypes.at(field) == '0'; }
// The flags byte is read from the raw descriptor, not from the cached type list.
uint8_t TDBFVisualFoxPro::GetFieldFlags(int field) const { return GetField(field)[FoxFlags]; }
bool TDBFVisualFoxPro::GetFieldNullable(int field) const { return (GetFieldFlags(field) & FoxNullable) != 0; }

void TDBFVisualFoxPro::SetHasMemo(bool hasMemo) {
    // Only the HasMemoFile bit of the table flags byte changes; the other bits keep their values.
    uint8_t& flags = FTableHeader.Bytes()[dbfheader::TableFlags];
    if (hasMemo) flags |= dbfheader::HasMemoFile;
    else flags &= static_cast<uint8_t>(~dbfheader::HasMemoFile);
}

// Uses the dBase name-to-letter mapping directly.
char TDBFVisualFoxPro::TypeLetter(const std::string& typeName) const { return TDBFDBase::TypeLetter(typeName); }

// Memo and general fields default to a 4-byte block number and B to an 8-byte double; every other
// type takes the dBase default.
int TDBFVisualFoxPro::DefaultLength(char letter) const {
    switch (letter) {
        case 'M':
        case 'G': return 4;
        case 'B': return 8;
    }
    return TDBFDBase::DefaultLength(letter);
}

int TDBFVisualFoxPro::FixedFieldLength(char letter) const {
    switch (letter) {
        case 'M':
        case 'G':
        case 'W': return 4;  // block numbers as 32-bit integers
        case 'B': return 8;
    }
    return TDBFFoxPro::FixedFieldLength(letter);
}

// Counts bits in the same way AfterLayout hands them out. Each V or Q field takes a length bit and
// each field flagged nullable takes a null bit, so a nullable V field counts twice.
int TDBFVisualFoxPro::GetNullableFieldCount() const {
    int count = 0;
    for (int i = 0; i < FFieldCount; ++i) {
        char letter = FTableHeader.DescriptorType(GetField(i));
        if (letter == 'V' || letter == 'Q') ++count;
        if (GetField(i)[FoxFlags] & FoxNullable) ++count;
    }
    return count;
}

// Same count as GetNullableFieldCount, but taken from column definitions before any descriptor
// exists; '+' and '0' columns never take a null bit. Example: a NOT NULL V column, a nullable N
// column and a '+' column give 1 + 1 = 2 bits. The flags column is appended last, so it lies after
// every other field.
void TDBFVisualFoxPro::AddSystemFields(std::vector<TColumnInfo>& columns) {
    int count = 0;
    for (const auto& c : columns) {
        char letter = TypeLetter(c.DataType);
        if (letter == 'V' || letter == 'Q') ++count;
        if (!c.NotNull && letter != '+' && letter != '0') ++count;
    }
    // Kept for FillFieldDescriptor, which sizes the flags field from it through
    // GetNullFlagsLength: 2 bits need 1 byte, 9 bits need 2.
    FPendingNullableCount = count;
    if (count > 0) {
        TColumnInfo flags;
        flags.Name = "_NullFlags";
        flags.DataType = "NULLFLAGS";
        flags.NotNull = true;
        columns.push_back(flags);
    }
}

void TDBFVisualFoxPro::FillFieldDescriptor(uint8_t* d, const TColumnInfo& column, int offset, bool autoIncrement) {
    char letter = TypeLetter(column.DataType);
    bool notNull = column.NotNull;
    bool autoInc = column.AutoIncrement || autoIncrement;
    uint8_t flags = 0;
    int length = column.Length;
    if (letter == '+') {
        letter = 'I';
        flags |= FoxAutoInc;
        notNull = true;
        autoInc = true;
    } else if (letter == '0') {
        // The ten name bytes are written with no terminator of their own.
        std::memcpy(d, "_NullFlags", 10);
        notNull = true;
        length = GetNullFlagsLength(FPendingNullableCount);
    } else if (letter == 'O') {
        letter = 'B';
    }
    // P is refused before the allowed-type check, so it gets its own message.
    if (letter == 'P') throw EKalverinError(FormatMessage("Type %s not implemented yet", {std::string(1, letter)}));
    if (!IsFieldTypeAllowed(letter))
        throw EKalverinError(FormatMessage("Feild type %s not allowed for table type %s",
                                           {std::string(1, letter), DBFFormatName(FDBFFormat)}));
    int decimals = 0;
    // The flags field keeps the length worked out above; every other type is measured by the
    // shared length and decimals rules.
    if (letter != '0') {
        length = NewFieldLength(column, letter);
        decimals = NewFieldDecimals(column, letter, length);
    }
    d[dbfheader::Short.Type] = static_cast<uint8_t>(letter);
    // The field's byte position in the record, little-endian, as LayoutFields later compares it.
    PutLE32(d + FoxFieldOffset, static_cast<uint32_t>(offset));
    d[dbfheader::Short.Length] = static_cast<uint8_t>(length);
    d[dbfheader::Short.Decimals] = static_cast<uint8_t>(decimals);
    // The flags field's flags are replaced outright: system and binary, never nullable.
    if (letter == '0') flags = FoxSystem | FoxBinary;
    if (!notNull) flags |= FoxNullable;
    if (std::strchr("BITY", letter)) flags |= FoxBinary;
    d[FoxFlags] = flags;
    // Counter and step are cleared first. An auto-increment field then starts at 1 with step 1, so
    // the first generated value is 1.
    PutLE32(d + kAutoIncNext, 0);
    d[FoxAutoIncStep] = 0;
    if (autoInc) {
        PutLE32(d + kAutoIncNext, 1);
        d[FoxAutoIncStep] = 1;
    }
}

void TDBFVisualFoxPro::LayoutFields(bool offsetsFromDescriptors) {
    // Fields lie in descriptor order without gaps: each starts at the sum of
    // the lengths before it, which is what the descriptors store. Some
    // writers store other positions (one byte too low, say) or none (zero);
    // other readers go by the sum, and so does the store, saying so once
    // where a stored position is wrong.
    TDBFDBase::LayoutFields(offsetsFromDescriptors);
    // Without descriptor positions (a table being created) there is nothing stored to compare.
    if (!offsetsFromDescriptors) return;
    for (int i = 0; i < FFieldCount; ++i) {
        const uint32_t stored = GetLE32(GetField(i) + FoxFieldOffset);
        // A stored zero counts as no position. Only the first disagreeing field is reported, and
        // DBFWarningOnce keys on the file name, so a table warns once per process.
        if (stored != 0 && stored != static_cast<uint32_t>(FOffsets[i])) {
            DBFWarningOnce(FFileName, "field positions",
                           "Table \"" + FFileName + "\" stores field positions that disagree with its field " +
                               "lengths (field " + GetFieldName(i) + " at " + Num(stored) + " instead of " +
                               Num(FOffsets[i]) + "); its fields are read at the positions the lengths give");
            break;
        }
    }
}

// Hands out bit positions in field order, with a field's length bit before its null bit. Example:
// nullable V, then nullable N gives V length 1, V null 2, N null 3. Position 0 means no bit, and
// GetBit and SetBit ignore it. If several '0' fields exist, the last one holds the bits.
void TDBFVisualFoxPro::AfterLayout() {
    FNullBit.assign(FFieldCount, 0);
    FLengthBit.assign(FFieldCount, 0);
    FNullMaskFieldIndex = -1;
    for (int i = 0; i < FFieldCount; ++i)
        if (FTypes[i] == '0') FNullMaskFieldIndex = i;
    if (FNullMaskFieldIndex < 0) return;  // no place for null or length bits
    int position = 1;
    for (int i = 0; i < FFieldCount; ++i) {
        if (FTypes[i] == '0') continue;
        if (FTypes[i] == 'V' || FTypes[i] == 'Q') FLengthBit[i] = position++;
        if (GetFieldFlags(i) & FoxNullable) FNullBit[i] = position++;
    }
    // position - 1 is the number of bits handed out, checked against the flags field's byte count
    // times eight.
    if (position - 1 > FLengths[FNullMaskFieldIndex] * 8)
        throw EKalverinError("The _NullFlags field of table \"" + FFileName + "\" has " +
                             Num(FLengths[FNullMaskFieldIndex]) + " bytes, too few for " + Num(position - 1) +
                             " null and length bits");
}

// The length argument is ignored: a field holds only the block number. It is zeroed first, so
// bytes past the first four stay zero.
void TDBFVisualFoxPro::SetMemoReference(int field, uint32_t block, uint32_t) {
    uint8_t* p = FieldBytes(field);
    std::memset(p, 0, FLengths[field]);
    if (FLengths[field] >= 4) PutLE32(p, block);
}

// Block 0 means no memo. The length is always 0 because the field stores none.
bool TDBFVisualFoxPro::GetMemoReference(int field, uint32_t& block, uint32_t& length) const {
    length = 0;
    block = FLengths[field] >= 4 ? GetLE32(FieldBytes(field)) : 0;
    return block >= 1;
}

std::string TDBFVisualFoxPro::GetFieldType(int field) const {
    switch (FTypes.at(field)) {
        case 'V': return "VARCHAR";
        case 'B': return "FLOAT";
        case 'I': return "INTEGER";
        case 'T': return "DATETIME";
        case 'Y': return "MONEY";
        case '0': return "VARBYTES";
        case 'G':
        case 'P':
        case 'Q':
        case 'W': return "BLOB";
    }
    return TDBFFoxPro::GetFieldType(field);
}

TDBFFieldDescription TDBFVisualFoxPro::DescribeField(int field) {
    TDBFFieldDescription d = TDBFDBase::DescribeField(field);
    uint8_t flags = GetFieldFlags(field);
    d.IsAutoIncrement = FTypes[field] == 'I' && (flags & FoxAutoInc);
    d.IsRequired = (flags & FoxNullable) == 0;
    d.IsHidden = (flags & FoxSystem) != 0;
    return d;
}

// ---------------------------------------------------------------- V and Q

void TDBFVisualFoxPro::SetVarField(int field, const TVirtualValue& value, bool binary) {
    // V fields are padded with spaces and Q fields with zeros. With no value, the last byte's
    // count of 0 and a set length bit read back as empty; the null bit itself is set by
    // SetFieldValue.
    uint8_t* p = FieldBytes(field);
    int len = FLengths[field];
    std::memset(p, binary ? 0 : ' ', len);
    if (!value.ContainsValue()) {
        p[len - 1] = 0;
        SetBit(FLengthBit[field], true);
        return;
    }
    // A text of plain ASCII is copied from where it is.
    const auto* text = value.Kind == vkText ? std::get_if<std::string>(&value.Value) : nullptr;
    const std::string* stored = text;
    std::string bytes;
    // Non-ASCII text is converted to the table's code page, and binary values are taken as their
    // bytes.
    if (!(text && IsPlainAscii(*text))) {
        bytes = value.Kind == vkBinary ? ValueBytes(field, value) : TextToAnsi(field, text ? *text : value.AsText());
        stored = &bytes;
    }
    size_t n = CopyCounted(field, p, len, *stored);
    // A value shorter than the field keeps its byte count in the last byte. Example: "abc" in a
    // 10-byte V field leaves byte 9 as 3. A value filling the whole field needs no count, so its
    // length bit is cleared.
    if (static_cast<int>(n) < len) {
        p[len - 1] = static_cast<uint8_t>(n);
        SetBit(FLengthBit[field], true);
    } else {
        SetBit(FLengthBit[field], false);
    }
}

TVirtualValue TDBFVisualFoxPro::GetVarValue(int field, bool binary) const {
    const uint8_t* p = FieldBytes(field);
    size_t n = FLengths[field];
    // The counted length is capped at the field length, so a damaged count byte cannot read past
    // the field.
    if (GetBit(FLengthBit[field])) n = std::min<size_t>(p[n - 1], n);
    std::string bytes(reinterpret_cast<const char*>(p), n);
    if (binary) return TVirtualValue::Binary(bytes);
    while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.pop_back();
    return TVirtualValue::Text(FromAnsi(bytes));
}

// ---------------------------------------------------------------- dispatch

bool TDBFVisualFoxPro::GetFieldNull(int field) {
    switch (FTypes.at(field)) {
        case 'M':
        case 'G':
        case 'W': {
            // A nullable memo is null by its bit, whatever block it points
            // at; a memo that points at no block has no value either.
            uint32_t block = 0, length = 0;
            // CheckedMemoReference yields false for a field pointing at no block.
            return GetBit(FNullBit[field]) || !CheckedMemoReference(field, block, length);
        }
        // The flags field always has a value.
        case '0': return false;
        case 'D':
        case 'L':
        case 'N':
        case 'F':
            // Null by the bit; a blank field holds no value either.
            return GetBit(FNullBit[field]) || TDBFFoxPro::GetFieldNull(field);
        case 'V':
        case 'Q':
        case 'C':
        case 'I':
        case 'B':
        case 'Y': return GetBit(FNullBit[field]);
        // Eight zero bytes are the blank date-time (julian day 0 is no date
        // of the field's range), in a field that cannot hold NULL too.
        case 'T':
            return GetBit(FNullBit[field]) || (GetLE32(FieldBytes(field)) == 0 && GetLE32(FieldBytes(field) + 4) == 0);
        case 'P': throw EKalverinError(FormatMessage("Type %s not implemented yet", {std::string(1, 'P')}));
    }
    UnknownType(FTypes[field]);
}

TVirtualValue TDBFVisualFoxPro::GetFieldValue(int field) {
    const uint8_t* p = FieldBytes(field);
    switch (FTypes.at(field)) {
        // Stored signed: the 32 bits are reinterpreted as int32_t before widening.
        case 'I': return TVirtualValue::Integer(static_cast<int32_t>(GetLE32(p)));
        case 'B': return TVirtualValue::Float(BitsDouble(GetLE64(p)));
        // The 64-bit integer is the amount scaled by 10000, as SetFieldValue writes it.
        case 'Y': return TVirtualValue::Currency({static_cast<int64_t>(GetLE64(p))});
        case 'T': {
            int64_t day = static_cast<int32_t>(GetLE32(p));
            // The milliseconds as stored: rounded to whole seconds, the last
            // half second of 9999-12-31 would read as a day past the range.
            int64_t ms = static_cast<int32_t>(GetLE32(p + 4));
            // Milliseconds become a fraction of a day: 43200000 ms gives 0.5.
            double time = static_cast<double>(ms) / 86400000.0;
            // Day 0 carries only a time of day, without a date.
            if (day == 0) return TVirtualValue::DateTime(time);
            // Julian day numbers are turned into days since the zero date before the fraction is
            // added.
            return StoredDateTime(field, static_cast<double>(day - kJulianDayOfZeroDate) + time);
        }
        case 'V': return GetVarValue(field, false);
        case 'Q': return GetVarValue(field, true);
        case '0': return TVirtualValue::Binary(FieldText(field));
        case 'M':
        case 'G':
        case 'W': return GetMemoValue(field);
        case 'P': throw EKalverinError(FormatMessage("Type %s not implemented yet", {std::string(1, 'P')}));
    }
    return TDBFFoxPro::GetFieldValue(field);
}

// Fills a cell straight from the bytes for I, B and Y without building a TVirtualValue; other
// types go to the FoxPro base.
bool TDBFVisualFoxPro::GetFieldCell(int field, TCell& out) {
    const uint8_t* p = FieldBytes(field);
    switch (FTypes.at(field)) {
        case 'I':
            out.Kind = TCellKind::Integer;
            out.Integer = static_cast<int32_t>(GetLE32(p));
            return true;
        case 'B':
            out.Kind = TCellKind::Double;
            out.Single = false;
            out.Double = BitsDouble(GetLE64(p));
            return true;
        case 'Y':
            out.Kind = TCellKind::Decimal;
            out.Scale = -1;  // the digits alone
            ScaledDecimalText(static_cast<int64_t>(GetLE64(p)), out.Text);
            return true;
    }
    return TDBFFoxPro::GetFieldCell(field, out);
}

void TDBFVisualFoxPro::SetFieldValue(int field, TVirtualValue& value, bool generateAutoInc) {
    char letter = FTypes[field];
    uint8_t* p = FieldBytes(field);
    if (letter == '0') {
        // With no value the flags field keeps its bytes. Otherwise it takes exactly its own length
        // as binary and nothing else.
        if (!value.ContainsValue()) return;
        auto bytes = std::get_if<TBytes>(&value.Value);
        if (value.Kind != vkBinary || !bytes || bytes->size() != static_cast<size_t>(FLengths[field]))
            throw EKalverinError("The _NullFlags field of table \"" + FFileName + "\" takes exactly " +
                                 Num(FLengths[field]) + " bytes");
        std::memcpy(p, bytes->data(), bytes->size());
        return;
    }
    // A nullable field of any type takes NULL as its bit (an empty text or
    // byte string is a value).
    SetBit(FNullBit[field], !value.ContainsValue());
    switch (letter) {
        case 'I': {
            uint8_t* d = FTableHeader.MutableField(field);
            // An auto-increment field ignores the given value. Without generateAutoInc its bytes
            // stay as they are. With it, the counter's value is written, the counter is advanced
            // by the step (next 5, step 1 stores 5 and leaves 6), the descriptors are marked for
            // writing and the value is handed back to the caller.
            if (d[FoxFlags] & FoxAutoInc) {
                if (!generateAutoInc) return;
                int32_t next = static_cast<int32_t>(GetLE32(d + kAutoIncNext));
                PutLE32(p, static_cast<uint32_t>(next));
                PutLE32(d + kAutoIncNext, static_cast<uint32_t>(next + d[FoxAutoIncStep]));
                FTableHeader.MarkDescriptorsDirty();
                value = TVirtualValue::Integer(next);
                return;
            }
            // A NULL leaves v at 0, so the field's bytes are zero under its null bit.
            int64_t v = 0;
            if (value.ContainsValue() && !value.TryAsInt64(v))
                throw EKalverinError("'" + value.AsText() + "' is not a valid integer value (field " +
                                     FieldLabel(field) + ")");
            // The range is checked on the 64-bit value, before narrowing.
            if (v < INT32_MIN || v > INT32_MAX)
                throw EKalverinError("Integer value " + Num(v) + " out of range for field " + FieldLabel(field));
            PutLE32(p, static_cast<uint32_t>(static_cast<int32_t>(v)));
            return;
        }
        case 'B': {
            // A NULL stores 0.0.
            double d = 0;
            if (value.ContainsValue() && !value.TryAsDouble(d))
                throw EKalverinError("'" + value.AsText() + "' is not a valid floating point value (field " +
                                     FieldLabel(field) + ")");
            PutLE64(p, DoubleBits(d));
            return;
        }
        case 'Y': {
            // Integers and decimal texts are scaled from their digits, so
            // that amounts past a double's 15 digits arrive exactly.
            int64_t scaled = 0;
            TDecimalDigits exact;
            bool valid = true;
            if (auto c = std::get_if<TCurrencyValue>(&value.Value)) {
                scaled = c->Scaled;
            } else if (auto i = std::get_if<int64_t>(&value.Value)) {
                // Integers are scaled by multiplication (12 becomes 120000), refused when the
                // product overflows 64 bits.
                valid = !__builtin_mul_overflow(*i, int64_t{10000}, &scaled);
            } else if (auto s = std::get_if<std::string>(&value.Value); s && PlainScaledDecimal(*s, 4, scaled)) {
                // Plain digits that need no rounding, scaled as they are read.
            } else if (value.ContainsValue()) {
                // Other texts and doubles by their exact digits; digits past
                // the fourth decimal are rounded away, a change of the value
                // noted (or refused) as for a numeric field.
                double d = 0;
                if (s) valid = ParseDecimalDigits(*s, exact);
                else if ((valid = value.TryAsDouble(d) && std::isfinite(d))) exact = DecimalDigitsOfDouble(d, 0);
                valid = valid && ScaleDecimal(exact, 4, scaled);
                // Fraction digits from the fifth on decide whether rounding changed the value:
                // "1.23456" has "6" past the fourth and is noted.
                if (valid && exact.Fraction.find_first_not_of('0', 4) != std::string::npos &&
                    !OnlyCounted(TDBFChangeKind::Rounded))
                    NoteValueChange(field, TDBFChangeKind::Rounded, DecimalText(exact),
                                    DecimalText(DecimalDigitsOfScaled(scaled)), "rounded to the field's ", 4,
                                    " decimals");
            }
            if (!valid)
                throw EKalverinError("'" + value.AsText() + "' is not a valid currency value (field " +
                                     FieldLabel(field) + ")");
            PutLE64(p, static_cast<uint64_t>(scaled));
            return;
        }
        case 'T': {
            // Zeroed first, so a value that DateTimeDays turns down leaves the eight zero bytes
            // that read as the blank date-time.
            std::memset(p, 0, 8);
            double days = 0;
            if (!DateTimeDays(field, value, days)) return;
            int64_t whole = 0, ms = 0;
            SplitDateTime(days, whole, ms);
            // The whole days are stored as a Julian day number, the inverse of GetFieldValue.
            PutLE32(p, static_cast<uint32_t>(whole + kJulianDayOfZeroDate));
            PutLE32(p + 4, static_cast<uint32_t>(ms));
            return;
        }
        case 'V': return SetVarField(field, value, false);
        case 'Q': return SetVarField(field, value, true);
        case 'M':
        case 'G':
        case 'W': return SetMemoField(field, value);
        case 'P': throw EKalverinError(FormatMessage("Type %s not implemented yet", {std::string(1, 'P')}));
    }
    TDBFFoxPro::SetFieldValue(field, value, generateAutoInc);
}

}  // namespace kalverin
