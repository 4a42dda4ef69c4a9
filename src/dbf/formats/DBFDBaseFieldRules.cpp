// TDBFDBase field rules: field names, the type letters and sizes a format
// accepts, and the field descriptors of a new table.
#include <algorithm>
#include <cstring>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/formats/DBFDBase.h"

namespace kalverin {

namespace {
std::string Num(int64_t v) { return std::to_string(v); }
}  // namespace

// ---------------------------------------------------------------- names

std::string TDBFDBase::GetFieldName(int field) const {
    // The name comes from the descriptor's name bytes, converted from the table's code page.
    return FromAnsi(FTableHeader.DescriptorNameBytes(GetField(field)));
}

int TDBFDBase::GetFieldNo(const std::string& name) const {
    // The match ignores case, and the first matching field wins. The result is -1 when no field
    // has the name.
    for (int i = 0; i < FFieldCount; ++i)
        if (SameText(GetFieldName(i), name)) return i;
    return -1;
}

int TDBFDBase::GetFieldNumDecimal(int field) const { return FTableHeader.DescriptorDecimals(GetField(field)); }

// ---------------------------------------------------------------- type rules

bool TDBFDBase::IsFieldTypeAllowed(char letter) const { return std::strchr("CDLMN", letter) && letter; }
// strchr also finds the string's terminating NUL. The added test on letter keeps a 0 byte from
// passing as an allowed type; the same test is applied one line above.
bool TDBFDBase::IsIndexableFieldType(char letter) const { return std::strchr("CDN", letter) && letter; }
bool TDBFDBase::GetFieldTypeIsMemo(char letter) const { return letter == 'G' || letter == 'M'; }
bool TDBFDBase::IsSystemField(int) const { return false; }

char TDBFDBase::TypeLetter(const std::string& typeName) const {
    static const std::pair<const char*, char> kTypes[] = {
        {"CHAR", 'C'},   {"VARCHAR", 'V'},  {"VARBINARY", 'Q'}, {"NUMBER", 'N'},   {"NUMERIC", 'N'}, {"FLOAT", 'F'},
        {"DOUBLE", 'O'}, {"CURRENCY", 'Y'}, {"INT", 'I'},       {"INTEGER", 'I'},  {"AUTOINC", '+'}, {"DATE", 'D'},
        {"TIME", 'T'},   {"DATETIME", 'T'}, {"TIMESTAMP", '@'}, {"LOGICAL", 'L'},  {"MEMO", 'M'},    {"GENERAL", 'G'},
        {"BINARY", 'B'}, {"BLOB", 'W'},     {"PICTURE", 'P'},   {"NULLFLAGS", '0'}};
    // Type names are trimmed and upper-cased before matching, so " numeric " gives 'N'. Names not
    // in the table throw.
    std::string upper = UpperAscii(Trim(typeName));
    for (const auto& [name, letter] : kTypes)
        if (upper == name) return letter;
    throw EKalverinError(FormatMessage("Unknown field type %s", {typeName}));
}

// This is used only for letters without a fixed length. For example, NUMERIC with no length gets
// 20. Letters that return 0 here, such as 'C', must be given a length.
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

// This checks lengths read from an existing file. 'P' always throws, and any letter not listed
// goes to UnknownType. For 'B', Visual FoxPro requires exactly 8 bytes, while other formats accept
// any positive length.
void TDBFDBase::CheckFieldSize(char letter, int length) const {
    bool ok = true;
    switch (letter) {
        case 'C':
        case 'V':
        case 'Q': ok = length >= 1 && length <= 254; break;
        // Other writers leave an N field of length 0 (it holds no value) and
        // make D fields longer than the eight digits of a date.
        case 'N':
        case 'F': ok = length >= 0 && length <= 32; break;
        case 'D': ok = length >= 8; break;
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

// 'N' and 'F' map to NUMERIC when they have decimals and to BIGINT otherwise, so N(10,2) gives
// NUMERIC and N(10) gives BIGINT. Any other letter throws.
std::string TDBFDBase::GetFieldType(int field) const {
    char letter = FTypes.at(field);
    switch (letter) {
        case 'C': return "CHAR";
        case 'M': return "TEXT";
        case 'N':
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
    char letter = FTypes[field];
    // Only character and numeric letters report a length. For other letters, Length is left as
    // TDBFFieldDescription sets it.
    if (std::strchr("CFNQV", letter)) d.Length = FLengths[field];
    d.Scale = GetFieldNumDecimal(field);
    d.IsKey = FKeyFields[field];
    d.IsRequired = true;
    return d;
}

bool TDBFDBase::AcceptsTypeName(const std::string& typeName) const {
    try {
        // Any "(...)" suffix is dropped, so "CHAR(10)" is looked up as "CHAR". An unknown name
        // throws inside TypeLetter and is reported as false.
        const char letter = TypeLetter(typeName.substr(0, typeName.find('(')));
        return letter && letter != 'P' && IsFieldTypeAllowed(letter);
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------- descriptors

void TDBFDBase::FillFieldDescriptor(uint8_t* d, const TColumnInfo& column, int, bool) {
    char letter = TypeLetter(column.DataType);
    if (letter == 'P') throw EKalverinError(FormatMessage("Type %s not implemented yet", {std::string(1, letter)}));
    if (!IsFieldTypeAllowed(letter))
        throw EKalverinError(FormatMessage("Feild type %s not allowed for table type %s",
                                           {std::string(1, letter), DBFFormatName(FDBFFormat)}));
    const int length = NewFieldLength(column, letter);
    const int decimals = NewFieldDecimals(column, letter, length);
    bool wide = FTableHeader.DescriptorSize() == 48;
    // A 48-byte descriptor holds type, length and decimals at bytes 32, 33 and 34; a 32-byte one
    // holds them at 11, 16 and 17. The name is copied in later by CreateTable.
    d[wide ? 32 : 11] = static_cast<uint8_t>(letter);
    d[wide ? 33 : 16] = static_cast<uint8_t>(length);
    d[wide ? 34 : 17] = static_cast<uint8_t>(decimals);
}

int TDBFDBase::NewFieldLength(const TColumnInfo& column, char letter) const {
    auto refuse = [&](const std::string& limit) {
        return EKalverinError("Field " + column.Name + " (" + column.DataType +
                              (column.Length >= 0 ? "(" + Num(column.Length) + ")" : std::string()) +
                              ") cannot be created in a " + DBFFormatName(FDBFFormat) + " table: " + limit);
    };
    const int fixed = FixedFieldLength(letter);
    // A negative length means none was given. The fixed length is used when the letter has one,
    // otherwise the default length.
    if (column.Length < 0) {
        const int length = fixed > 0 ? fixed : DefaultLength(letter);
        if (length <= 0)
            throw EKalverinError(
                FormatMessage("Unknown field length for field %s type %s", {column.Name, column.DataType}));
        return length;
    }
    const int length = column.Length;
    if (fixed > 0) {
        if (length != fixed)
            throw refuse("a " + std::string(1, letter) + " field is always " + Num(fixed) + " bytes wide");
        return length;
    }
    const int widest = WidestField(letter);
    if (length < 1 || length > widest)
        throw refuse("a " + std::string(1, letter) + " field is 1 to " + Num(widest) + " bytes wide");
    return length;
}

int TDBFDBase::NewFieldDecimals(const TColumnInfo& column, char letter, int length) const {
    if (column.Scale <= 0) return 0;
    const std::string what = "Field " + column.Name + " (" + column.DataType + "(" + Num(length) + "," +
                             Num(column.Scale) + ")) cannot be created in a " + DBFFormatName(FDBFFormat) + " table: ";
    if (letter != 'N' && letter != 'F') throw EKalverinError(what + "only N and F fields have decimals");
    // At least one position must remain outside the decimals, and the format's own maximum also
    // applies. For example, N(5,4) passes when MostDecimals is at least 4, while N(5,5) is
    // refused.
    const int most = std::min(length - 1, MostDecimals());
    if (column.Scale > most)
        throw EKalverinError(what + "a " + std::string(1, letter) + " field of " + Num(length) +
                             " bytes holds at most " + Num(most) + " decimals");
    return column.Scale;
}

int TDBFDBase::FixedFieldLength(char letter) const {
    switch (letter) {
        case 'D':
        case 'T':
        case '@':
        case 'Y':
        case 'O': return 8;
        case 'I':
        case '+': return 4;
        case 'L': return 1;
        case 'M':
        case 'G':
        case 'B':
            // Memo references: block numbers as ten digits.
            return GetFieldTypeIsMemo(letter) ? 10 : 0;
        default: return 0;
    }
}

int TDBFDBase::WidestField(char letter) const {
    switch (letter) {
        case 'N':
        // A new N or F field can be up to 32 bytes wide, the same limit CheckFieldSize applies on
        // open.
        case 'F': return 32;  // what the store reads; xBase programs write up to 20
        default: return 254;
    }
}

int TDBFDBase::MaxFieldCount() const { return FMaxFieldCount; }

void TDBFDBase::MarkIndexField(uint8_t*, const TConstraintInfo&) {}

void TDBFDBase::SetHasMemo(bool hasMemo) {
    uint8_t& version = FTableHeader.Bytes()[dbfheader::Version];
    // Bit 0x80 of the version byte tells readers that the table has a memo file.
    if (hasMemo) version |= 0x80;
    else version &= 0x7F;
}

void TDBFDBase::LayoutFields(bool) {
    FOffsets.assign(FFieldCount, 0);
    FLengths.assign(FFieldCount, 0);
    FTypes.assign(FFieldCount, ' ');
    // Offsets begin at 1, after the deletion flag, and follow descriptor order. For example,
    // lengths 10 and 8 give offsets 1 and 11.
    int offset = 1;
    for (int i = 0; i < FFieldCount; ++i) {
        const uint8_t* d = GetField(i);
        FOffsets[i] = offset;
        FLengths[i] = FTableHeader.DescriptorLength(d);
        FTypes[i] = FTableHeader.DescriptorType(d);
        offset += FLengths[i];
    }
    FPlainFields.clear();
    FMemoFields.clear();
    // Field numbers are split into memo and plain lists, each kept in field order.
    for (int i = 0; i < FFieldCount; ++i) (GetFieldTypeIsMemo(FTypes[i]) ? FMemoFields : FPlainFields).push_back(i);
}

}  // namespace kalverin
