#pragma once
// Where the fields of the single-key index files lie: the header and the
// pages of a Clipper-style index (.NTX, 1024-byte pages) and the header and
// the blocks of a dBASE III index (.NDX, 512-byte blocks). The one layout
// that every read and write of those files uses. Numbers are little-endian.

#include <cstddef>
#include <cstdint>

namespace kalverin {

// An entry of either format's tree: the lower page's offset (NTX) or block
// number (NDX), 0 on a leaf; the record number; the key.
namespace singlekeyentry {
constexpr size_t Child = 0;   // 32 bits
constexpr size_t Record = 4;  // 32 bits
constexpr size_t Key = 8;
}  // namespace singlekeyentry

namespace ntxlayout {

constexpr size_t PageBytes = 1024;

// The header, page 0.
constexpr size_t Signature = 0;     // 16 bits: 6 (3 in older files)
constexpr size_t IndexVersion = 2;  // 16 bits
constexpr size_t RootPage = 4;      // 32 bits: the root page's offset
constexpr size_t FreePage = 8;      // 32 bits: the first unused page's offset, 0 for none
constexpr size_t ItemBytes = 12;    // 16 bits: bytes of an entry (key length + 8)
constexpr size_t KeyLength = 14;    // 16 bits
constexpr size_t KeyDecimals = 16;  // 16 bits
constexpr size_t MaxItems = 18;     // 16 bits: most entries of a page
constexpr size_t HalfItems = 20;    // 16 bits: fewest entries of a page but the root
constexpr size_t Expression = 22;   // the key expression, zero-terminated
constexpr size_t ExpressionBytes = 256;
constexpr size_t Unique = 278;        // 1 on an index of unique keys
constexpr size_t RebuildMark = 1023;  // the header's last byte: set while the file lags behind its table
constexpr uint16_t SignatureValue = 6, OldSignatureValue = 3;

// A page: the entry count (16 bits), then one 16-bit offset per entry slot
// and one for the rightmost child; the entries lie at those offsets.
constexpr size_t PageCount = 0;
constexpr size_t PageOffsets = 2;

}  // namespace ntxlayout

namespace ndxlayout {

constexpr size_t BlockBytes = 512;

// The header, block 0.
constexpr size_t RootBlock = 0;      // 32 bits: the root's block number
constexpr size_t BlockCount = 4;     // 32 bits: blocks the file holds
constexpr size_t KeyLength = 12;     // 16 bits
constexpr size_t MaxKeys = 14;       // 16 bits: most keys of a block
constexpr size_t KeyType = 16;       // 16 bits: 0 character, 1 numeric (an 8-byte double)
constexpr size_t EntryBytes = 18;    // 16 bits: key length + 8, rounded up to 4
constexpr size_t Unique = 23;        // 1 on an index of unique keys
constexpr size_t Expression = 24;    // the key expression, zero-terminated
constexpr size_t RebuildMark = 511;  // the header's last byte: set while the file lags behind its table
constexpr size_t MaxExpressionChars = 255;

// A block: the key count (32 bits), then the entries, each rounded up to 4
// bytes. A branch has one more entry than keys: its last holds only the
// rightmost child.
constexpr size_t BlockKeyCount = 0;
constexpr size_t BlockEntries = 4;

}  // namespace ndxlayout

}  // namespace kalverin
