#pragma once
// Where the fields of a dBASE multiple index file (.MDX) lie: the file
// header on page 0, the tag table after it, each tag's header page and the
// nodes of its tree. The one layout that every read and write of an MDX
// uses. Pages are 512 bytes; numbers are little-endian.

#include <cstddef>
#include <cstdint>

namespace kalverin::mdxlayout {

constexpr size_t PageBytes = 512;

// The file header, page 0.
constexpr size_t Version = 0;         // 2 (dBASE IV, V) or 3 (dBASE VII)
constexpr size_t Created = 1;         // year, month, day bytes
constexpr size_t FileName = 4;        // the table's name, zero-padded
constexpr size_t FileNameBytes = 16;  //
constexpr size_t BlockSize = 20;      // 16 bits: pages per block
constexpr size_t BlockAdder = 22;     // 16 bits
constexpr size_t ProductionFlag = 24;
constexpr size_t TagSlots = 25;   // entries the tag table has room for
constexpr size_t TagSize = 26;    // bytes per tag table entry: 32 (version 2) or 43 (version 3)
constexpr size_t TagsUsed = 28;   // 16 bits
constexpr size_t TagMarker = 30;  // always 2
constexpr size_t Language = 31;   // the table's language driver
constexpr size_t PageCount = 32;  // 32 bits: pages the file holds
constexpr size_t FreePage = 36;   // 32 bits
constexpr size_t BlockFree = 40;  // 32 bits
constexpr size_t Updated = 44;    // year, month, day bytes
constexpr size_t HeaderBytes = 47;
// The last byte of page 0, unused by the format: set while the index runs
// ahead of its table (a rebuild is due), clear when they agree.
constexpr size_t RebuildMark = PageBytes - 1;

// The tag table starts on page 1 with a reserved entry; tag i is entry i + 1.
constexpr size_t TagTable = PageBytes;
constexpr size_t TagEntryAt(size_t tagSize, size_t tag) { return TagTable + (tag + 1) * tagSize; }
// A tag table entry: the page of the tag's header, its name, then fields
// counted from the end of the name.
constexpr size_t TagHeaderPage = 0;  // 32 bits
constexpr size_t TagName = 4;
// Entry and name sizes of version 2 (dBASE IV, V) and version 3 (dBASE VII).
constexpr size_t TagSizeV2 = 32, TagSizeV3 = 43;
constexpr size_t TagNameBytesV2 = 11, TagNameBytesV3 = 33;
constexpr size_t TagKeyFormat = 0;  // after the name
constexpr size_t TagRight = 2;      // after the name: the next tag in the table's thread
constexpr size_t TagFixed = 4;      // after the name: always 2
constexpr size_t TagKeyType = 5;    // after the name

// A tag's header, at the start of its header page.
constexpr size_t RootPage = 0;         // 32 bits
constexpr size_t TreePages = 4;        // 32 bits
constexpr size_t KeyFormat = 8;        // 0x10: a field's value; 0x08 descending; 0x40 unique
constexpr size_t KeyType = 9;          // 'C', 'N', 'D' or 'F'
constexpr size_t HeaderMagic = 10;     // 16 bits, always 0x5700
constexpr size_t KeyLength = 12;       // 16 bits
constexpr size_t MaxKeys = 14;         // 16 bits: keys a node holds
constexpr size_t KeyRecordBytes = 18;  // 16 bits: key length + 4
constexpr size_t HeaderVersion = 20;
constexpr size_t PrimaryMark = 22;  // 1 on a primary-key tag
constexpr size_t Unique = 23;
constexpr size_t Expression = 24;
constexpr size_t ExpressionBytes = 220;
constexpr size_t KeyExists = 246;
constexpr size_t FirstBlock = 248;  // 32 bits
constexpr size_t LastBlock = 252;   // 32 bits
constexpr size_t HeaderUpdated = 257;
constexpr size_t TagHeaderBytes = 260;
constexpr uint16_t HeaderMagicValue = 0x5700;

// A node: its key count, the block before it, then (pointer, key) entries;
// a branch ends with one more pointer.
constexpr size_t NodeKeyCount = 0;   // 32 bits
constexpr size_t NodePrevBlock = 4;  // 32 bits
constexpr size_t NodeEntries = 8;
constexpr size_t EntryKey = 4;       // the key after the entry's 32-bit pointer
constexpr size_t NodeOverhead = 12;  // count, previous block and the last pointer

}  // namespace kalverin::mdxlayout
