#include "dbf/formats/DBFTableHeader.h"

#include <algorithm>
#include <vector>

#include "base/Error.h"
#include "dbf/files/DBFFileStream.h"

namespace kalverin {

namespace {
std::string Num(int64_t v) { return std::to_string(v); }
}  // namespace

void TDBFTableHeader::SetRecordCount(int32_t count) {
    PutLE32(FBytes.data() + dbfheader::RecordCount, static_cast<uint32_t>(count));
    FDirty = true;
}

void TDBFTableHeader::SetRecordShape(int dataOffset, int recordLength) {
    PutLE16(FBytes.data() + dbfheader::DataOffset, static_cast<uint16_t>(dataOffset));
    PutLE16(FBytes.data() + dbfheader::RecordLength, static_cast<uint16_t>(recordLength));
}

std::string TDBFTableHeader::DescriptorNameBytes(const uint8_t* d) const {
    size_t width = FDescriptorSize == 48 ? 32 : 11;
    size_t n = 0;
    while (n < width && d[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(d), n);
}

void TDBFTableHeader::ReadFixed(TDBFFileStream& file, const std::string& fileName) {
    Clear();
    size_t got = file.ReadAt(0, FBytes.data(), FSize);
    if (got < 32)
        throw EKalverinError(
            FormatMessage("Error: FileStream.Size %d, readed %d", {Num(static_cast<int64_t>(file.Size())), Num(got)}) +
            ": table file \"" + fileName + "\" is shorter than the 32-byte header of a DBF table");
}

uint64_t TDBFTableHeader::ReadDescriptors(TDBFFileStream& file, const std::string& fileName) {
    const int dataOffset = DataOffset();
    FDescriptors.clear();
    uint64_t pos = FSize;
    std::vector<uint8_t> d(FDescriptorSize);
    bool terminated = false;
    while (pos + FDescriptorSize <= static_cast<uint64_t>(dataOffset)) {
        size_t got = file.ReadAt(pos, d.data(), 1);
        if (got == 1 && d[0] == 0x0D) {
            ++pos;
            terminated = true;
            break;
        }
        got = file.ReadAt(pos, d.data(), FDescriptorSize);
        if (got != static_cast<size_t>(FDescriptorSize))
            throw EKalverinError(FormatMessage("error: readed %d", {Num(got)}) + ": table file \"" + fileName +
                                 "\" ends inside its field descriptors");
        FDescriptors.insert(FDescriptors.end(), d.begin(), d.end());
        pos += FDescriptorSize;
    }
    // Fewer bytes than a descriptor may be left before the data: the
    // terminator still belongs to the descriptor area.
    if (!terminated && pos < static_cast<uint64_t>(dataOffset) && file.ReadAt(pos, d.data(), 1) == 1 && d[0] == 0x0D) {
        ++pos;
        terminated = true;
    }
    // Header length, record length and fields must agree; a table whose
    // header length points inside its field descriptors would be read as
    // fewer fields and records made of descriptor bytes.
    if (!terminated)
        throw EKalverinError("Table \"" + fileName + "\" is damaged: its header length " + Num(dataOffset) +
                             " ends inside the field descriptors (no end mark 0x0D before byte " + Num(dataOffset) +
                             ")");
    return pos;
}

void TDBFTableHeader::CheckDataOffset(TDBFFileStream& file, const std::string& fileName, uint64_t headerEnd) const {
    const uint64_t dataOffset = static_cast<uint64_t>(DataOffset());
    // Where the first record starts: the first byte from `headerEnd` on that
    // is not zero padding (a record starts with its deletion flag, ' ' or
    // '*', and an empty table with the end-of-file mark).
    std::vector<uint8_t> bytes(std::max(dataOffset, headerEnd) + 1 - headerEnd);
    const size_t got = file.ReadAt(headerEnd, bytes.data(), bytes.size());
    size_t zeros = 0;
    while (zeros < got && bytes[zeros] == 0) ++zeros;
    uint64_t implied = headerEnd + zeros;
    // Past zero padding, the byte the header points at must begin a record
    // (or end an empty table): a stray byte there, as in a damaged backlink
    // area, is no first record.
    const bool recordStart =
        zeros == 0 || zeros >= got || bytes[zeros] == ' ' || bytes[zeros] == '*' || bytes[zeros] == 0x1A;
    if (implied == dataOffset && !recordStart)
        throw EKalverinError("Table \"" + fileName + "\" is damaged: its header length (bytes 8-9) says " +
                             Num(static_cast<int64_t>(dataOffset)) + ", but the byte there (" +
                             Num(static_cast<int64_t>(bytes[zeros])) + ") begins no record after its " +
                             Num(DescriptorCount()) + " field descriptors");
    if (implied == dataOffset) return;
    if (zeros == got) {
        // The file ends before any record: nothing is read from a wrong place.
        if (got < bytes.size() && dataOffset >= headerEnd) return;
        // Zero bytes run on past the data offset: find where they end.
        uint8_t byte = 0;
        while (implied - headerEnd < 65536 && file.ReadAt(implied, &byte, 1) == 1 && byte == 0) ++implied;
    }
    throw EKalverinError("Table \"" + fileName + "\" is damaged: its header length (bytes 8-9) says " +
                         Num(static_cast<int64_t>(dataOffset)) + ", but its format and its " + Num(DescriptorCount()) +
                         " field descriptors put the first record at byte " + Num(static_cast<int64_t>(implied)));
}

void TDBFTableHeader::WriteChanges(TDBFFileStream& file) {
    if (!FDirty && !FDescriptorsDirty) return;
    std::string area(reinterpret_cast<const char*>(FBytes.data()), FSize);
    if (FDescriptorsDirty) area.append(reinterpret_cast<const char*>(FDescriptors.data()), FDescriptors.size());
    file.WriteNow(0, area.data(), area.size());
    FDirty = FDescriptorsDirty = false;
}

}  // namespace kalverin
