#pragma once
// TDBFTableHeader: the head of a table file held in memory: the fixed header
// bytes (record count, data offset, record length, flags, code-page mark)
// and the field descriptors after them, with a note of which of the two
// changed since the file last got them. It reads itself from a table file,
// checking that the descriptor area ends where the header length says, and
// writes back what changed. It knows the two header shapes (32-byte header
// and descriptors, or a 68-byte header with 48-byte descriptors) and no other
// format rule. Not for use from several threads; failures raise
// EKalverinError naming the table file.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dbf/codec/DBFBytes.h"
#include "dbf/formats/DBFHeaderLayout.h"

namespace kalverin {

class TDBFFileStream;

class TDBFTableHeader {
public:
    // The shape: header bytes and descriptor bytes (32 and 32, or 68 and 48).
    void SetShape(int headerSize, int descriptorSize) {
        FSize = headerSize;
        FDescriptorSize = descriptorSize;
    }
    int Size() const { return FSize; }
    int DescriptorSize() const { return FDescriptorSize; }

    // The fixed header bytes (Size() of them count; the array is zeroed past).
    uint8_t* Bytes() { return FBytes.data(); }
    const uint8_t* Bytes() const { return FBytes.data(); }
    void Clear() { FBytes.fill(0); }
    // Read at every record: inline.
    int RecordLength() const { return GetLE16(FBytes.data() + dbfheader::RecordLength); }
    int DataOffset() const { return GetLE16(FBytes.data() + dbfheader::DataOffset); }
    int32_t RecordCount() const { return static_cast<int32_t>(StoredRecordCount()); }
    // The count as the file stores it: unsigned, so possibly past INT32_MAX.
    uint32_t StoredRecordCount() const { return GetLE32(FBytes.data() + dbfheader::RecordCount); }
    void SetRecordCount(int32_t count);
    // Sets where the records start and how long each is (a new table).
    void SetRecordShape(int dataOffset, int recordLength);

    // ---- field descriptors ----
    int DescriptorCount() const { return static_cast<int>(FDescriptors.size() / size_t(FDescriptorSize)); }
    // `count` zero-filled descriptors, for a new table.
    void ResetDescriptors(int count) { FDescriptors.assign(size_t(count) * FDescriptorSize, 0); }
    const std::vector<uint8_t>& DescriptorBytes() const { return FDescriptors; }
    const uint8_t* Field(int field) const { return FDescriptors.data() + size_t(field) * FDescriptorSize; }
    uint8_t* MutableField(int field) { return FDescriptors.data() + size_t(field) * FDescriptorSize; }
    const dbfheader::TDescriptorLayout& Descriptors() const {
        return FDescriptorSize == 48 ? dbfheader::Long : dbfheader::Short;
    }
    char DescriptorType(const uint8_t* d) const { return static_cast<char>(d[Descriptors().Type]); }
    int DescriptorLength(const uint8_t* d) const { return d[Descriptors().Length]; }
    int DescriptorDecimals(const uint8_t* d) const { return d[Descriptors().Decimals]; }
    // The name bytes of a descriptor (in the table's code page), up to its first zero.
    std::string DescriptorNameBytes(const uint8_t* d) const;

    // ---- the file ----
    // Reads the fixed header of `file`; a file shorter than 32 bytes fails.
    void ReadFixed(TDBFFileStream& file, const std::string& fileName);
    // Reads the descriptors up to their end mark (0x0D), which must come
    // before the data offset. Returns the file offset just past the mark.
    uint64_t ReadDescriptors(TDBFFileStream& file, const std::string& fileName);
    // Checks the header length against what the descriptors imply: from
    // `headerEnd` (past the end mark and the bytes the format keeps after
    // it) only zero bytes may come before the data offset, and a record (or
    // the end-of-file mark), never a zero byte, starts at it. A table whose
    // header length is off would be read from the wrong place: it fails,
    // naming the file and both lengths.
    void CheckDataOffset(TDBFFileStream& file, const std::string& fileName, uint64_t headerEnd) const;
    void MarkDirty() { FDirty = true; }
    void MarkDescriptorsDirty() { FDescriptorsDirty = true; }
    // Writes the header (and the descriptors, when they changed) straight to
    // `file` if anything changed since the last write.
    void WriteChanges(TDBFFileStream& file);

private:
    std::array<uint8_t, 68> FBytes{};
    int32_t FSize = 32;
    int32_t FDescriptorSize = 32;
    std::vector<uint8_t> FDescriptors;
    bool FDirty = false;
    bool FDescriptorsDirty = false;
};

}  // namespace kalverin
