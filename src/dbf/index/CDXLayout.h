#pragma once
// Where the fields of a FoxPro compound index file (.CDX) lie: the
// 1024-byte header of the tag directory and of every tag, and the first
// bytes of its 512-byte nodes (branch nodes and compact leaf nodes). The one
// layout that every read and write of a CDX uses. Numbers are little-endian
// but for the record numbers and child offsets of branch entries (big-endian).

#include <cstddef>
#include <cstdint>

namespace kalverin::cdxlayout {

constexpr size_t HeaderBytes = 1024;
constexpr size_t NodeBytes = 512;

// A header: the directory's at offset 0, a tag's wherever the directory says.
constexpr size_t RootNode = 0;    // 32 bits: the offset of the tree's root
constexpr size_t FreeList = 4;    // 32 bits
constexpr size_t Version = 8;     // 32 bits
constexpr size_t KeyLength = 12;  // 16 bits
constexpr size_t Options = 14;    // the option bits (unique 0x01, candidate 0x04, compact 0x20, compound 0x40)
constexpr size_t Signature = 15;
constexpr size_t PrimaryMark = 500;          // reserved by the format: 1 on a primary-key tag
constexpr size_t RebuildMark = 501;          // reserved by the format: set while the index runs ahead of its table
constexpr size_t Descending = 502;           // 16 bits
constexpr size_t ExpressionLength = 504;     // 16 bits, the terminating zero included
constexpr size_t FilterLength = 506;         // 16 bits
constexpr size_t KeyExpressionLength = 510;  // 16 bits
constexpr size_t KeyPool = 512;              // the expression, zero-terminated
constexpr size_t KeyPoolBytes = HeaderBytes - KeyPool;
// The tag directory's keys: tag names, zero-padded.
constexpr size_t TagNameBytes = 10;
// Options every header carries: a compact index (0x20) of compound tags (0x40);
// the directory also has bit 0x80.
constexpr uint8_t TagOptions = 0x60, DirectoryOptions = 0xE0;

// A node's first bytes.
constexpr size_t NodeAttributes = 0;  // 16 bits: the bits below
constexpr size_t NodeKeyCount = 2;    // 16 bits
constexpr size_t LeftSibling = 4;     // 32 bits, 0xFFFFFFFF for none
constexpr size_t RightSibling = 8;    // 32 bits, 0xFFFFFFFF for none
constexpr uint16_t RootNodeBit = 1, LeafNodeBit = 2;

// A branch node's entries from byte 12: the key, then the record number and
// the child's offset (big-endian 32 bits each).
constexpr size_t BranchEntries = 12;
constexpr size_t BranchEntryExtra = 8;  // bytes of an entry past its key
constexpr size_t BranchRoom = NodeBytes - BranchEntries;

// A compact leaf node's layout fields, then its packed entries from byte 24;
// the keys' bytes fill the node from its end backwards.
constexpr size_t LeafFreeSpace = 12;   // 16 bits
constexpr size_t LeafRecordMask = 14;  // 32 bits
constexpr size_t LeafDuplicateMask = 18;
constexpr size_t LeafTrailMask = 19;
constexpr size_t LeafRecordBits = 20;
constexpr size_t LeafDuplicateBits = 21;
constexpr size_t LeafTrailBits = 22;
constexpr size_t LeafEntryBytes = 23;
constexpr size_t LeafEntries = 24;
constexpr size_t LeafRoom = NodeBytes - LeafEntries;

}  // namespace kalverin::cdxlayout
