/*
 * Applies the dBASE IV and V rules on top of the base DBF table: which field letters a table may
 * hold or index, which letters count as memo, and how O, B and G fields are read and written. Each
 * override handles only its own letters and passes every other letter on to TDBFDBase. The dBASE V
 * class differs only in its format tag and its 1024-field limit. SetHasMemo changes only the memo
 * bits of the version byte in the cached header.
 */
#include "dbf/formats/DBFDBaseIV.h"
#include "dbf/formats/DBFHeaderLayout.h"

#include <cstring>

#include "dbf/codec/DBFBytes.h"

namespace kalverin {

TDBFDBaseIV::TDBFDBaseIV(const std::string& folder, const std::string& tableName, int codePage)
    : TDBFDBase(folder, tableName, codePage) {
    FDBFFormat = TDBFFormat::dfdBaseIV;
    FMaxFieldCount = 255;
}

TDBFDBaseV::TDBFDBaseV(const std::string& folder, const std::string& tableName, int codePage)
    : TDBFDBaseIV(folder, tableName, codePage) {
    FDBFFormat = TDBFFormat::dfdBaseV;
    FMaxFieldCount = 1024;
}

// The test that the letter is nonzero is needed because strchr also matches a zero byte against
// the string's terminator.
bool TDBFDBaseIV::IsFieldTypeAllowed(char letter) const { return letter && std::strchr("CDLMNBFGO", letter); }
bool TDBFDBaseIV::IsIndexableFieldType(char letter) const { return letter && std::strchr("CDNFO", letter); }
bool TDBFDBaseIV::GetFieldTypeIsMemo(char letter) const { return letter == 'B' || letter == 'G' || letter == 'M'; }

void TDBFDBaseIV::MarkIndexField(uint8_t* descriptor, const TConstraintInfo& constraint) {
    // Only a primary-key constraint sets the flag in the short descriptor; every other kind leaves
    // it as it is.
    if (constraint.Kind == ckPrimaryKey) descriptor[dbfheader::Short.IndexFlag] = 1;
}

void TDBFDBaseIV::SetHasMemo(bool hasMemo) {
    uint8_t& version = FTableHeader.Bytes()[dbfheader::Version];
    // 0x88 sets bits 7 and 3, and 0x77 clears just those two bits. For example, 0x03 becomes 0x8B
    // when a memo is added and goes back to 0x03 when it is removed.
    if (hasMemo) version |= 0x88;
    else version &= 0x77;
}

std::string TDBFDBaseIV::GetFieldType(int field) const {
    switch (FTypes.at(field)) {
        case 'O': return "FLOAT";
        case 'B':
        case 'G': return "BLOB";
    }
    return TDBFDBase::GetFieldType(field);
}

bool TDBFDBaseIV::GetFieldNull(int field) {
    // An O field is read as one big-endian 64-bit word, so only all eight bytes being zero counts
    // as NULL.
    if (FTypes.at(field) == 'O') return GetBE64(FieldBytes(field)) == 0;  // eight zero bytes: NULL
    return TDBFDBase::GetFieldNull(field);
}

TVirtualValue TDBFDBaseIV::GetFieldValue(int field) {
    switch (FTypes.at(field)) {
        case 'O': return GetDoubleValue(field);
        case 'B':
        case 'G': return GetMemoValue(field);
    }
    return TDBFDBase::GetFieldValue(field);
}

void TDBFDBaseIV::SetFieldValue(int field, TVirtualValue& value, bool generateAutoInc) {
    switch (FTypes.at(field)) {
        case 'O': return SetDoubleField(field, value);
        case 'B':
        case 'G': return SetMemoField(field, value);
    }
    TDBFDBase::SetFieldValue(field, value, generateAutoInc);
}

}  // namespace kalverin
