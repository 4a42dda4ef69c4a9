/*
 * A HiPerSix DBF table whose memo references are 10 binary bytes: a little-endian 16-bit 1, then
 * the value's 32-bit length and its 32-bit block number.
 */
#include "dbf/DBFHiPerSix.h"

#include <cstring>

#include "dbf/DBFBytes.h"

namespace kalverin {

TDBFHiPerSix::TDBFHiPerSix(const std::string& folder, const std::string& tableName, int codePage)
    : TDBFDBase(folder, tableName, codePage) {
    FDBFFormat = TDBFFormat::dfHiPerSix;
}

void TDBFHiPerSix::SetHasMemo(bool hasMemo) { TDBFDBase::SetHasMemo(hasMemo); }

void TDBFHiPerSix::SetMemoReference(int field, uint32_t block, uint32_t length) {
    uint8_t* p = FieldBytes(field);
    std::memset(p, ' ', FLengths[field]);
    // Block 0 or a field under 10 bytes leaves the field all spaces, which GetMemoReference reads
    // as no value since 0x2020 is not 1.
    if (block == 0 || FLengths[field] < 10) return;
    PutLE16(p, 1);
    PutLE32(p + 2, length);
    PutLE32(p + 6, block);
}

bool TDBFHiPerSix::GetMemoReference(int field, uint32_t& block, uint32_t& length) const {
    const uint8_t* p = FieldBytes(field);
    block = length = 0;
    if (FLengths[field] < 10 || GetLE16(p) != 1) return false;
    length = GetLE32(p + 2);
    block = GetLE32(p + 6);
    return true;
}

}  // namespace kalverin
