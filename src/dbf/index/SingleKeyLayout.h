#pragma once
// Where the fields of the single-key index files lie: the Clipper index
// (.NTX, 1024-byte pages) and the dBASE III index (.NDX, 512-byte blocks),
// their headers and the entries of their pages. The one layout that every
// read and write of these files uses. Numbers are little-endian.

#include <cstddef>
#include <cstdint>

namespace kalverin::ntxlayout {

constexpr size_t PageBytes = 1024;

// The header, page 0.
constexpr size_t Signature = 0;     // 16 bits: 6 (3 in older files)
constexpr size_t IndexVersion = 2;  // 16 bits
constexpr size_t RootPage = 4;      // 32 bits: the root's offset
constexpr size_t FreePage = 8;      // 32 bits
constexpr size_t ItemSize = 12;     // 16 bits: key length + 8
constexpr size_t KeyLength = 14;    // 16 bits
constexpr size_t KeyDecimals = 16;
constexpr size_t MaxItems = 18;  // 16 bits: entries a page holds
constexpr size_t HalfPage = 20;  // 16 bits: the least entries of a page but the root
constexpr size_t Expression = 22;
constexpr size_t ExpressionBytes = 256;
constexpr size_t Unique = 278;
// The header's last byte, unused by the format: set while the index runs
// ahead of its table.
constexpr size_t RebuildMark = PageBytes - 1;
constexpr uint16_t SignatureValue = 6, OldSignatureValue = 3;

// A page: the entry count, then the 16-bit offsets of its entries; each
// entry is the lower page's offset, the record number and the key.
constexpr size_t PageCount = 0;  // 16 bits
constexpr size_t EntryOffsets = 2;
constexpr size_t EntryChild = 0;   // 32 bits
constexpr size_t EntryRecord = 4;  // 32 bits
constexpr size_t EntryKey = 8;

}  // namespace kalverin::ntxlayout

namespace kalverin::ndxlayout {

constexpr size_t BlockBytes = 512;

// The header, block 0.
constexpr size_t RootBlock = 0;    // 32 bits
constexpr size_t BlockCount = 4;   // 32 bits: blocks the file holds
constexpr size_t KeyLength = 12;   // 16 bits
constexpr size_t MaxKeys = 14;     // 16 bits: keys a block holds
constexpr size_t KeyType = 16;     // 16 bits: 0 text, 1 number
constexpr size_t RecordSize = 18;  // 16 bits: an entry's bytes, key length + 8 rounded up to 4
constexpr size_t Unique = 23;
constexpr size_t Expression = 24;
// The header's last byte, unused by the format: set while the index runs
// ahead of its table.
constexpr size_t RebuildMark = BlockBytes - 1;

// A block: the key count, then its entries, laid out as an NTX page's are;
// a branch ends with one more lower block.
constexpr size_t BlockKeyCount = 0;  // 32 bits
constexpr size_t BlockEntries = 4;
using ntxlayout::EntryChild;
using ntxlayout::EntryKey;
using ntxlayout::EntryRecord;

}  // namespace kalverin::ndxlayout
