/*
 * A HiPerSix memo reference occupies a field of at least 10 bytes: the little-endian 16-bit mark
 * 1, then the value's 32-bit length, then its 32-bit block number. Everything else follows dBASE
 * III.
 */
#include "dbf/formats/DBFHiPerSix.h"

#include <cstring>

#include "dbf/codec/DBFBytes.h"

namespace kalverin {

TDBFHiPerSix::TDBFHiPerSix(const std::string& folder, const std::string& tableName, int codePage)
    : TDBFDBase(folder, tableName, codePage) {
    FDBFFormat = TDBFFormat::dfHiPerSix;
    FMaxFieldCount = 1024;
}

void TDBFHiPerSix::SetHasMemo(bool hasMemo) { TDBFDBase::SetHasMemo(hasMemo); }

void TDBFHiPerSix::SetMemoReference(int field, uint32_t block, uint32_t length) {
    uint8_t* p = FieldBytes(field);
    std::memset(p, ' ', FLengths[field]);
    // Block 0, or a field shorter than 10 bytes, leaves the field all spaces, which reads back as
    // no memo.
    if (block == 0 || FLengths[field] < 10) return;
    PutLE16(p, 1);
    PutLE32(p + 2, length);
    PutLE32(p + 6, block);
}

std::string TDBFHiPerSix::MemoReferenceDamage(int field) const {
    const uint8_t* p = FieldBytes(field);
    bool blank = true;
    for (int i = 0; i < FLengths[field]; ++i) blank = blank && (p[i] == ' ' || p[i] == 0);
    // A field of only spaces or zeros holds no memo. Anything else must start with the mark.
    if (blank || (FLengths[field] >= 10 && GetLE16(p) == 1)) return {};
    return "the reference does not start with the mark 01 00";
}

bool TDBFHiPerSix::GetMemoReference(int field, uint32_t& block, uint32_t& length) const {
    const uint8_t* p = FieldBytes(field);
    block = length = 0;
    // Without the mark it returns false, with both block and length set to 0.
    if (FLengths[field] < 10 || GetLE16(p) != 1) return false;
    length = GetLE32(p + 2);
    block = GetLE32(p + 6);
    return true;
}

}  // namespace kalverin
