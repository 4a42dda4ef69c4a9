#pragma once
// Where the fields of a table file's header and of its field descriptors
// lie: the one layout that every reader and writer of table headers uses.
// Descriptors come in two forms: 32 bytes (dBASE III to V, FoxPro, Visual
// FoxPro, HiPerSix) and 48 bytes (dBASE VII, after a 68-byte header).

#include <cstddef>
#include <cstdint>

namespace kalverin::dbfheader {

// The table header.
constexpr size_t Version = 0;          // version byte; memo bits: 0x80 (and dBASE IV's 0x08)
constexpr size_t LastUpdate = 1;       // year, month, day bytes
constexpr size_t RecordCount = 4;      // little-endian 32 bits
constexpr size_t DataOffset = 8;       // little-endian 16 bits: the header's length, where records start
constexpr size_t RecordLength = 10;    // little-endian 16 bits
constexpr size_t TableFlags = 28;      // the flag bits below
constexpr size_t LanguageDriver = 29;  // code page mark
constexpr size_t DriverName = 32;      // dBASE VII: the language driver's name, 32 bytes

constexpr uint8_t HasProductionIndex = 0x01;  // TableFlags: an .MDX or .CDX goes with the table
constexpr uint8_t HasMemoFile = 0x02;         // TableFlags (FoxPro, Visual FoxPro): a memo file goes with it

// A field descriptor's fields, as offsets inside the descriptor.
struct TDescriptorLayout {
    size_t Size;
    size_t Type;
    size_t Length;
    size_t Decimals;
    size_t IndexFlag;    // dBASE IV, V, VII: 1 when a production-index tag covers the field
    size_t AutoIncNext;  // little-endian 32 bits: the next autoincrement value
};
constexpr size_t FirstDescriptor32 = 32, FirstDescriptor48 = 68;
constexpr TDescriptorLayout Short{32, 11, 16, 17, 31, 19};
constexpr TDescriptorLayout Long{48, 32, 33, 34, 37, 42};
// Visual FoxPro's short descriptors also hold these.
constexpr size_t FoxFieldOffset = 12;  // little-endian 32 bits: the field's place in the record
constexpr size_t FoxFlags = 18;        // the flag bits below
constexpr size_t FoxAutoIncStep = 23;
constexpr uint8_t FoxSystem = 0x01, FoxNullable = 0x02, FoxBinary = 0x04, FoxAutoInc = 0x08;

// Where descriptor `field` starts in a file whose descriptors are `layout`.
constexpr size_t DescriptorAt(const TDescriptorLayout& layout, int field) {
    return (layout.Size == 48 ? FirstDescriptor48 : FirstDescriptor32) + size_t(field) * layout.Size;
}

}  // namespace kalverin::dbfheader
