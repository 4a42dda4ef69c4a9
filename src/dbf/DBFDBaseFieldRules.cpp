// TDBFDBase field rules: field names, the type letters and sizes a format
// accepts, and the field descriptors of a new table.
#include <algorithm>
#include <cstring>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/DBFDBase.h"

namespace kalverin {

namespace {
std::string Num(int64_t v) { return std::to_string(v); }
}  // namespace

// ---------------------------------------------------------------- names

std::string TDBFDBase::DescriptorName(const uint8_t* d) const {
    // Descriptors of 48 bytes hold a name of up to 32 bytes, others up to 11; the name ends at the
    // first zero byte or at that width, so a name filling the width needs no terminator.
    size_t width = FFieldSize == 48 ? 32 : 11;
    size_t n = 0;
    while (n < width && d[n] != 0) ++n;
    return FromAnsi(std::string(reinterpret_cast<const char*>(d), n));
}

std::string TDBFDBase::GetFieldName(int field) const { return DescriptorName(GetField(field)); }

// Linear, case-insensitive search through SameText; returns the first matching field number, or -1
// when no field has that name.
int TDBFDBase::GetFieldNo(const std::string& name) const {
    for (int i = 0; i < FFieldCount; ++i)
        if (SameText(GetFieldName(i), name)) return i;
    return -1;
}

int TDBFDBase::GetFieldNumDecimal(int field) const { return DescriptorDecimals(GetField(field)); }

std::string TDBFDBase::FieldLabel(int field) const { return GetFieldName(field) + " of table \"" + FFileName + "\""; }

// ---------------------------------------------------------------- type rules

bool TDBFDBase::IsFieldTypeAllowed(char letter) const { return std::strchr("CDLMN", letter) && letter; }
// strchr also finds the string's terminating zero, so a NUL letter would pass without the extra
// test of letter; the same holds for IsFieldTypeAllowed above.
bool TDBFDBase::IsIndexableFieldType(char letter) const { return std::strchr("CDN", letter) && letter; }
bool TDBFDBase::GetFieldTypeIsMemo(char letter) const { return letter == 'G' || letter == 'M'; }
// No field of this class counts as a system field, whatever its number.
bool TDBFDBase::IsSystemField(int) const { return false; }

// The name is trimmed and upper-cased before an exact lookup, so " numeric " gives 'N' but
// "NUMERIC(10,2)" throws; AcceptsTypeName cuts at '(' first. Several names share a letter, e.g.
// INT and INTEGER, TIME and DATETIME.
char TDBFDBase::TypeLetter(const std::string& typeName) const {
    static const std::pair<const char*, char> kTypes[] = {
        {"CHAR", 'C'},   {"VARCHAR", 'V'},  {"VARBINARY", 'Q'}, {"NUMBER", 'N'},   {"NUMERIC", 'N'}, {"FLOAT", 'F'},
        {"DOUBLE", 'O'}, {"CURRENCY", 'Y'}, {"INT", 'I'},       {"INTEGER", 'I'},  {"AUTOINC", '+'}, {"DATE", 'D'},
        {"TIME", 'T'},   {"DATETIME", 'T'}, {"TIMESTAMP", '@'}, {"LOGICAL", 'L'},  {"MEMO", 'M'},    {"GENERAL", 'G'},
        {"BINARY", 'B'}, {"BLOB", 'W'},     {"PICTURE", 'P'},   {"NULLFLAGS", '0'}};
    std::string upper = UpperAscii(Trim(typeName));
    for (const auto& [name, letter] : kTypes)
        if (upper == name) return letter;
    throw EKalverinError(FormatMessage("Unknown field type %s", {typeName}));
}

// Length used when a column gives none; 0 means the type has no default, e.g. 'C', so
// FillFieldDescriptor refuses a CHAR column without a length.
int TDBFDBase::DefaultLength(char letter) const {
    switch (letter) {
        case 'N':
        case 'F': return 20;
        case 'O':
        case 'Y':
        case 'D':
        case 'T':
        case '@': return 8;
        case 'I':
        case '+': return 4;
        case 'L': return 1;
        case 'M':
        case 'G':
        case 'B': return 10;
        default: return 0;
    }
}

// Throws unless the length fits the letter: 'N' with 40 fails the 1..32 range, and 'B' must be
// exactly 8 only in Visual FoxPro tables. 'P' and letters outside the switch throw before any size
// is checked.
void TDBFDBase::CheckFieldSize(char letter, int length) const {
    bool ok = true;
    switch (letter) {
        case 'C':
        case 'V':
        case 'Q': ok = length >= 1 && length <= 254; break;
        case 'N':
        case 'F': ok = length >= 1 && length <= 32; break;
        case 'D':
        case 'T':
        case '@':
        case 'Y': ok = length == 8; break;
        case 'B': ok = FDBFFormat == TDBFFormat::dfVisualFoxPro ? length == 8 : length >= 1; break;
        case 'I':
        case '+': ok = length == 4; break;
        case 'L': ok = length == 1; break;
        case 'M':
        case 'G':
        case 'O':
        case 'W':
        case '0': ok = length >= 1; break;
        case 'P': throw EKalverinError(FormatMessage("Type %s not implemented yet", {std::string(1, letter)}));
        default: UnknownType(letter);
    }
    if (!ok)
        throw EKalverinError(
            FormatMessage("Field type \"%s\" size %d mismatch", {std::string(1, letter), Num(length)}));
}

void TDBFDBase::UnknownType(char letter) const {
    throw EKalverinError(FormatMessage("Unknown type %s", {std::string(1, letter)}));
}

std::string TDBFDBase::GetFieldType(int field) const {
    // at() throws for a field number outside FTypes; letters without a name below, such as 'T' or
    // 'I', end in the final throw.
    char letter = FTypes.at(field);
    switch (letter) {
        case 'C': return "CHAR";
        case 'M': return "TEXT";
        case 'N':
        // N 10,2 gives NUMERIC and N 10,0 gives BIGINT, decided by the descriptor's decimals.
        case 'F': return GetFieldNumDecimal(field) > 0 ? "NUMERIC" : "BIGINT";
        case 'D': return "DATE";
        case 'L': return "BOOLEAN";
        case 'G': return "BLOB";
    }
    throw EKalverinError(FormatMessage("Unknown field type %s", {std::string(1, letter)}));
}

TDBFFieldDescription TDBFDBase::DescribeField(int field) {
    TDBFFieldDescription d;
    d.Name = GetFieldName(field);
    d.DataType = GetFieldType(field);
    // GetFieldType has already checked the index through at(), so plain indexing is in range here.
    char letter = FTypes[field];
    // Only character and numeric letters report a length; every other type keeps the description's
    // default, and every field is reported as required.
    if (std::strchr("CFNQV", letter)) d.Length = FLengths[field];
    d.Scale = GetFieldNumDecimal(field);
    d.IsKey = FKeyFields[field];
    d.IsRequired = true;
    return d;
}

bool TDBFDBase::AcceptsTypeName(const std::string& typeName) const {
    try {
        // "CHAR(20)" is tested as "CHAR" and accepted; "VARCHAR(20)" maps to 'V', which
        // IsFieldTypeAllowed refuses in this class; an unknown name's exception becomes false.
        const char letter = TypeLetter(typeName.substr(0, typeName.find('(')));
        return letter && letter != 'P' && IsFieldTypeAllowed(letter);
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------- descriptors

std::vector<std::string> TDBFDBase::MakeFieldNames(const std::vector<TColumnInfo>& columns, size_t width) const {
    // Cut every name to the descriptor width. A name equal (ignoring case) to
    // one already given gets the first free suffix "_1", "_2", ... in place of
    // its last characters, skipping names that another column will use.
    std::vector<std::string> cut;
    for (const auto& c : columns) {
        std::string ansi = ToAnsi(c.Name);
        cut.push_back(ansi.substr(0, std::min(width, ansi.size())));
    }
    // True when an entry of names other than position self equals name ignoring case; size_t(-1)
    // as self skips none.
    auto taken = [&](const std::vector<std::string>& names, const std::string& name, size_t self) {
        for (size_t i = 0; i < names.size(); ++i)
            if (i != self && SameText(names[i], name)) return true;
        return false;
    };
    std::vector<std::string> result;
    // With width 11, CUSTOMER_NAME_A and CUSTOMER_NAME_B both cut to CUSTOMER_NA; the second finds
    // it taken, tries the first 9 characters plus _1, CUSTOMER__1, and keeps it unless a result or
    // a later cut name already equals it.
    for (size_t i = 0; i < cut.size(); ++i) {
        std::string name = cut[i];
        if (taken(result, name, size_t(-1))) {
            for (int n = 1;; ++n) {
                std::string suffix = "_" + std::to_string(n);
                std::string candidate = cut[i].substr(0, std::min(cut[i].size(), width - suffix.size())) + suffix;
                bool laterUses = false;
                for (size_t j = i + 1; j < cut.size(); ++j)
                    if (SameText(cut[j], candidate)) laterUses = true;
                if (!taken(result, candidate, size_t(-1)) && !laterUses) {
                    name = candidate;
                    break;
                }
            }
        }
        result.push_back(name);
    }
    return result;
}

void TDBFDBase::FillFieldDescriptor(uint8_t* d, const TColumnInfo& column, int, bool) {
    // Checks run in order: type name, 'P', letter allowed for this format, length given or
    // default, size range, then fixed sizes for memo letters and 'O'; any failure throws before a
    // descriptor byte is written.
    char letter = TypeLetter(column.DataType);
    if (letter == 'P') throw EKalverinError(FormatMessage("Type %s not implemented yet", {std::string(1, letter)}));
    if (!IsFieldTypeAllowed(letter))
        throw EKalverinError(FormatMessage("Feild type %s not allowed for table type %s",
                                           {std::string(1, letter), DBFFormatName(FDBFFormat)}));
    int length = column.Length > 0 ? column.Length : DefaultLength(letter);
    if (length <= 0)
        throw EKalverinError(
            FormatMessage("Unknown field length for field %s type %s", {column.Name, column.DataType}));
    CheckFieldSize(letter, length);
    // With this class's GetFieldTypeIsMemo, true only for 'G' and 'M', this demands length 10 for
    // those two, while 'B' is left to CheckFieldSize.
    if ((letter == 'M' || letter == 'G' || letter == 'B') && GetFieldTypeIsMemo(letter) && length != 10)
        throw EKalverinError(
            FormatMessage("Field type \"%s\" size %d mismatch", {std::string(1, letter), Num(length)}));
    if (letter == 'O' && length != 8)
        throw EKalverinError(
            FormatMessage("Field type \"%s\" size %d mismatch", {std::string(1, letter), Num(length)}));
    // A negative scale counts as no decimals; more than 255 cannot fit the single decimals byte.
    int decimals = column.Scale >= 0 ? column.Scale : 0;
    if (decimals > 255)
        throw EKalverinError("Field " + column.Name + " has " + Num(decimals) + " decimals; at most 255 fit");
    // Only the letter, length and decimals bytes are set: wide 48-byte descriptors keep them at
    // 32, 33 and 34, the others at 11, 16 and 17.
    bool wide = FFieldSize == 48;
    d[wide ? 32 : 11] = static_cast<uint8_t>(letter);
    d[wide ? 33 : 16] = static_cast<uint8_t>(length);
    d[wide ? 34 : 17] = static_cast<uint8_t>(decimals);
}

void TDBFDBase::MarkIndexField(uint8_t*, const TConstraintInfo&) {}

void TDBFDBase::SetHasMemo(bool hasMemo) {
    // Bit 7 of header byte 0 marks a memo file, e.g. 0x03 becomes 0x83; clearing it keeps the
    // other seven bits.
    if (hasMemo) FHeader[0] |= 0x80;
    else FHeader[0] &= 0x7F;
}

// Rebuilds the offset, length and type caches from the descriptors, one entry per field; the bool
// argument is unused.
void TDBFDBase::LayoutFields(bool) {
    FOffsets.assign(FFieldCount, 0);
    FLengths.assign(FFieldCount, 0);
    FTypes.assign(FFieldCount, ' ');
    // Byte 0 of a record is left for the deletion flag, so fields start at 1: a C 10 and an N 5
    // field get offsets 1 and 11, and a third would start at 16.
    int offset = 1;
    for (int i = 0; i < FFieldCount; ++i) {
        const uint8_t* d = GetField(i);
        FOffsets[i] = offset;
        FLengths[i] = DescriptorLength(d);
        FTypes[i] = DescriptorType(d);
        offset += FLengths[i];
    }
}

}  // namespace kalverin
