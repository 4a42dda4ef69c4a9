#pragma once
// How the keys of an index tag compare: as plain bytes, as text that ends at
// its first zero byte, or through the rules of the key type (IndexKey.h).
// Worked out once per tag and kept in TIndexTag::Order.

#include <cstdint>

#include "dbf/index/IndexKey.h"

namespace kalverin {

enum TKeyOrder : uint8_t { koUnknown = 0, koBytes, koZeroTerminated, koTyped };

inline TKeyOrder KeyOrderOf(TIndexFlavor flavor, char keyType) {
    switch (keyType) {
        case 'C': return koZeroTerminated;
        case 'I': return koBytes;
        case 'Q':
        case 'V': return flavor == TIndexFlavor::Cdx ? koZeroTerminated : koTyped;
        case 'B':
        case 'D':
        case 'F':
        case 'L':
        case 'N':
        case 'T':
        case 'Y': return flavor == TIndexFlavor::Cdx || flavor == TIndexFlavor::Single ? koBytes : koTyped;
        default: return koTyped;
    }
}

}  // namespace kalverin
