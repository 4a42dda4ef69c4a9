#include "dbf/formats/DBFDBaseVII.h"
#include "dbf/formats/DBFHeaderLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/codec/DBFBytes.h"
#include "dbf/codec/DBFDateTime.h"

namespace kalverin {

namespace {
std::string Num(int64_t v) { return std::to_string(v); }
// TimeStamp day number of 1899-12-30 when 0001-01-01 counts as day 1.
constexpr double kTimeStampDayOfZeroDate = 693594;

// A value is stored big-endian with its sign bit inverted, so that zero is
// 80 00 00 00 and four zero bytes are left for NULL; -2147483648 would be
// those four zero bytes and is refused.
// `label` names the field in the message of a value out of range; it is
// called only then.
template <class Label>
void EncodeInteger(uint8_t* p, int64_t v, Label label) {
    // Flipping the sign bit of -2147483648 gives 0x80000000 ^ 0x80000000 = 0, which would be read
    // back as NULL.
    if (v == INT32_MIN)
        throw EKalverinError("Integer value $80000000 not allowed: -2147483648 does not fit field " + label() +
                             " (a dBASE VII Long holds -2147483647 to 2147483647)");
    if (v < INT32_MIN || v > INT32_MAX)
        throw EKalverinError("Integer value " + Num(v) + " out of range for field " + label());
    // For example, 5 becomes 80 00 00 05 and -1 becomes 7F FF FF FF. The byte order of stored
    // values therefore follows numeric order.
    PutBE32(p, static_cast<uint32_t>(static_cast<int32_t>(v)) ^ 0x80000000u);
}

// XOR with the sign bit again undoes the encoding. For example, 7F FF FF FF gives 0xFFFFFFFF,
// which is -1.
int32_t DecodeInteger(const uint8_t* p) { return static_cast<int32_t>(GetBE32(p) ^ 0x80000000u); }

void EncodeTimeStamp(uint8_t* p, double days) {
    int64_t whole = 0, ms = 0;
    SplitDateTime(days, whole, ms);
    // The result counts milliseconds from day 1. For example, day 0 at midnight gives 693594 ×
    // 86400000 = 59926521600000. The double's bits are stored as they are, without the sign flip
    // that DecodeProperty undoes for types 8 and 13.
    double value = (static_cast<double>(whole) + kTimeStampDayOfZeroDate) * 86400000.0 + static_cast<double>(ms);
    PutBE64(p, DoubleBits(value));
}

double DecodeTimeStamp(const uint8_t* p) {
    // trunc drops any fraction of a millisecond, and floor splits the total into whole days. For
    // example, 59926521600000 + 43200000 gives day 693594 and returns 0.5, which is noon of day 0.
    double ms = std::trunc(BitsDouble(GetBE64(p)));
    double day = std::floor(ms / 86400000.0);
    return day - kTimeStampDayOfZeroDate + (ms - day * 86400000.0) / 86400000.0;
}
}  // namespace

// The same as dBASE IV apart from the format tag, a 1024-field limit and the header shape passed
// to SetShape.
TDBFDBaseVII::TDBFDBaseVII(const std::string& folder, const std::string& tableName, int codePage)
    : TDBFDBaseIV(folder, tableName, codePage) {
    FDBFFormat = TDBFFormat::dfdBaseVII;
    FMaxFieldCount = 1024;
    FTableHeader.SetShape(68, 48);
}

bool TDBFDBaseVII::IsFieldTypeAllowed(char letter) const { return letter && std::strchr("CDLMN+@BFGIO", letter); }
bool TDBFDBaseVII::IsIndexableFieldType(char letter) const { return letter && std::strchr("CDNFO+@I", letter); }
bool TDBFDBaseVII::GetFieldTypeIsMemo(char letter) const {
    return letter == 'B' || letter == 'G' || letter == 'M' || letter == 'W';
}

void TDBFDBaseVII::FillFieldDescriptor(uint8_t* d, const TColumnInfo& column, int offset, bool autoIncrement) {
    TDBFDBase::FillFieldDescriptor(d, column, offset, autoIncrement);
    // Bytes 42 to 45 of the descriptor hold the next autoincrement number, which SetFieldValue
    // reads and advances. Seeding them with 1 makes the first record get 1; non-autoincrement
    // fields get 0.
    bool autoInc = column.AutoIncrement || autoIncrement || d[dbfheader::Long.Type] == '+';
    PutLE32(d + 42, autoInc ? 1 : 0);
}

void TDBFDBaseVII::MarkIndexField(uint8_t* descriptor, const TConstraintInfo& constraint) {
    if (constraint.Kind == ckPrimaryKey) descriptor[dbfheader::Long.IndexFlag] = 1;
}

std::string TDBFDBaseVII::GetFieldType(int field) const {
    switch (FTypes.at(field)) {
        case 'I':
        case '+': return "INTEGER";
        case '@': return "DATETIME";
        case 'W': return "BLOB";
    }
    return TDBFDBaseIV::GetFieldType(field);
}

bool TDBFDBaseVII::GetFieldNull(int field) {
    switch (FTypes.at(field)) {
        case 'I': return GetBE32(FieldBytes(field)) == 0;
        // An autoincrement value, once generated, is stored with its high bit set, so it is never
        // reported as NULL.
        case '+': return false;
        case '@': {
            const uint8_t* p = FieldBytes(field);
            return GetBE32(p) == 0 && GetBE32(p + 4) == 0;
        }
    }
    return TDBFDBaseIV::GetFieldNull(field);
}

TVirtualValue TDBFDBaseVII::GetFieldValue(int field) {
    const uint8_t* p = FieldBytes(field);
    switch (FTypes.at(field)) {
        // Four zero bytes mean NULL; any other value is decoded with its sign restored.
        case 'I': return GetBE32(p) == 0 ? TVirtualValue() : TVirtualValue::Integer(DecodeInteger(p));
        // Only the low 31 bits are returned, which drops the marker bit that SetFieldValue sets.
        case '+': return TVirtualValue::Integer(GetBE32(p) & 0x7FFFFFFFu);
        case '@': return StoredDateTime(field, DecodeTimeStamp(p));
        case 'W': return GetMemoValue(field);
    }
    return TDBFDBaseIV::GetFieldValue(field);
}

void TDBFDBaseVII::SetFieldValue(int field, TVirtualValue& value, bool generateAutoInc) {
    uint8_t* p = FieldBytes(field);
    switch (FTypes.at(field)) {
        case 'I': {
            if (!value.ContainsValue()) {
                std::memset(p, 0, 4);
                return;
            }
            int64_t v = 0;
            if (!value.TryAsInt64(v))
                throw EKalverinError("'" + value.AsText() + "' is not a valid integer value (field " +
                                     FieldLabel(field) + ")");
            EncodeInteger(p, v, [&] { return FieldLabel(field); });
            return;
        }
        case '+': {
            // Only callers that pass true generate a number; EditRecord passes false, so an edit
            // keeps the stored number. For example, with a counter of 7 the field gets 80 00 00
            // 07, the counter becomes 8, and the caller's value is set to 7.
            if (!generateAutoInc) return;
            uint8_t* d = FTableHeader.MutableField(field);
            uint32_t next = GetLE32(d + 42);
            PutBE32(p, (next & 0x7FFFFFFFu) | 0x80000000u);
            PutLE32(d + 42, next + 1);
            // The counter lives in the descriptor, so the descriptors must be marked for rewriting
            // or the next number would be lost.
            FTableHeader.MarkDescriptorsDirty();
            value = TVirtualValue::Integer(next & 0x7FFFFFFFu);
            return;
        }
        case '@': {
            // The field is cleared first, so when DateTimeDays returns false the eight zero bytes
            // stay and read back as NULL.
            std::memset(p, 0, 8);
            double days = 0;
            // Day 0 is 1899-12-30, a date like any other: only NULL leaves the zero bytes.
            if (DateTimeDays(field, value, days)) EncodeTimeStamp(p, days);
            return;
        }
        case 'W': return SetMemoField(field, value);
    }
    TDBFDBaseIV::SetFieldValue(field, value, generateAutoInc);
}

TDBFFieldDescription TDBFDBaseVII::DescribeField(int field) {
    TDBFFieldDescription d = TDBFDBase::DescribeField(field);
    d.IsAutoIncrement = FTypes[field] == '+';
    for (const auto& prop : FConstraints) {
        // A property's Offset is the 1-based field number. Prop 1 marks the field as required, and
        // prop 4 holds its default value.
        if (prop.Offset != field + 1) continue;
        if (prop.Prop == 1) d.IsRequired = true;
        if (prop.Prop == 4) {
            d.HasDefault = true;
            d.Default = DecodeProperty(prop);
        }
    }
    return d;
}

void TDBFDBaseVII::ReadPropertyArea() {
    FConstraints.clear();
    FPropData.clear();
    int64_t end = DataOffset();
    // The area must be at least 17 bytes long before the data starts; anything shorter is taken as
    // no properties at all.
    if (FPropDataOffs + 16 >= end) return;
    FPropData.resize(static_cast<size_t>(end - FPropDataOffs));
    size_t got = FRecordFile.Stream().ReadAt(static_cast<uint64_t>(FPropDataOffs), FPropData.data(), FPropData.size());
    FPropData.resize(got);
    auto damaged = [&]() {
        return EKalverinError("The field property area of table \"" + FFileName + "\" is damaged (" +
                              Num(FPropData.size()) + " bytes)");
    };
    // A short read can leave fewer than the 16 header bytes, and that counts as damage.
    if (FPropData.size() < 16) throw damaged();
    // The word at 0 is the entry count, and the word at 2 is where the 15-byte entries start. For
    // example, a count of 2 starting at 16 puts the entries at 16 and 31, so the area needs at
    // least 46 bytes.
    uint16_t count = GetLE16(FPropData.data());
    uint16_t first = GetLE16(FPropData.data() + 2);
    for (uint16_t i = 0; i < count; ++i) {
        size_t at = size_t(first) + size_t(i) * 15;
        if (at + 15 > FPropData.size()) throw damaged();
        const uint8_t* p = FPropData.data() + at;
        TDBFDBase7StandardDescriptor d;
        d.GenNum = GetLE16(p);
        d.Offset = GetLE16(p + 2);
        d.Prop = p[4];
        d.FieldType = p[5];
        d.IsConstraint = p[6];
        d.DataOffset = GetLE16(p + 11);
        d.DataLength = GetLE16(p + 13);
        // Any other kind aborts the read. FConstraints then keeps only the entries read before the
        // bad one.
        if (d.Prop != 1 && d.Prop != 2 && d.Prop != 3 && d.Prop != 4 && d.Prop != 6)
            throw EKalverinError(FormatMessage("Unknown prop type %d", {Num(d.Prop)}));
        // Checking that the data range lies inside the bytes read lets DecodeProperty read
        // DataLength bytes at DataOffset with no further bounds checks.
        if (size_t(d.DataOffset) + d.DataLength > FPropData.size()) throw damaged();
        FConstraints.push_back(d);
    }
}

uint64_t TDBFDBaseVII::ReservedHeaderBytes(uint64_t) const {
    // Fewer than 16 bytes are all kept. A nonzero size word at 14 is used only if it lies between
    // 16 and the bytes read, and otherwise gives 0. Nonzero words at 4 or 8 keep the whole area.
    if (FPropData.size() < 16) return FPropData.size();
    const size_t size = GetLE16(FPropData.data() + 14);
    if (size != 0) return size >= 16 && size <= FPropData.size() ? size : 0;
    if (GetLE16(FPropData.data() + 4) != 0 || GetLE16(FPropData.data() + 8) != 0) return FPropData.size();
    size_t used = 16;
    const size_t count = GetLE16(FPropData.data()), first = GetLE16(FPropData.data() + 2);
    // Otherwise the size is the furthest extent of the header, the entry table and the property
    // data, capped at the bytes read. For example, entries ending at 46 and data ending at 60 give
    // 60.
    if (count > 0) used = std::max(used, first + count * 15);
    for (const auto& property : FConstraints)
        used = std::max(used, size_t(property.DataOffset) + property.DataLength);
    return std::min(used, FPropData.size());
}

TVirtualValue TDBFDBaseVII::DecodeProperty(const TDBFDBase7StandardDescriptor& prop) const {
    const uint8_t* p = FPropData.data() + prop.DataOffset;
    std::string raw(reinterpret_cast<const char*>(p), prop.DataLength);
    switch (prop.FieldType) {
        // Type 1 text is trimmed on the right and converted from ANSI; types 2 and 6 are trimmed
        // on both sides and not converted.
        case 1: return TVirtualValue::Text(FromAnsi(TrimRight(raw)));
        case 2:
        case 6: return TVirtualValue::Text(Trim(raw));
        case 4:
            return raw.empty()
                       ? TVirtualValue()
                       : TVirtualValue::Boolean(raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y');
        case 5: {
            double days = 0;
            return ParseDateTimeText(raw.substr(0, 8), days) ? TVirtualValue::DateTime(days) : TVirtualValue();
        }
        case 8:
        case 13:
            if (raw.size() < 8) return TVirtualValue();
            {
                uint64_t bits = GetBE64(p);
                if (bits == 0) return TVirtualValue();
                // Stored doubles sort by their bytes. Values with the high bit set (non-negative
                // numbers) have it flipped back, and the rest are complemented. For example, 1.0
                // is stored as BFF0… and decodes to 3FF0…, while -1.0 is stored as 400F… and
                // decodes to BFF0….
                bits = (bits & 0x8000000000000000ULL) ? bits ^ 0x8000000000000000ULL : ~bits;
                return TVirtualValue::Float(BitsDouble(bits));
            }
        case 11: return raw.size() < 4 || GetBE32(p) == 0 ? TVirtualValue() : TVirtualValue::Integer(DecodeInteger(p));
        case 14: return raw.size() < 4 ? TVirtualValue() : TVirtualValue::Integer(GetBE32(p) & 0x7FFFFFFFu);
        case 12: {
            if (raw.size() < 8) return TVirtualValue();
            const double days = DecodeTimeStamp(p);
            // A timestamp outside the accepted range gives NULL rather than an error.
            return IsDateTimeInRange(days) ? TVirtualValue::DateTime(days) : TVirtualValue();
        }
        case 3:
        case 9:
            // Offset is 1-based, so one is subtracted to get the field index used in the message.
            throw EKalverinError(
                FormatMessage("Not supported: types memo, binary, blob in props %s", {GetFieldName(prop.Offset - 1)}));
    }
    throw EKalverinError(FormatMessage("Unknown dbfType %d", {Num(prop.FieldType)}));
}

}  // namespace kalverin
