/*
 * Stores memo values in block-structured side files in four layouts: dBASE III, dBASE IV and
 * later, FoxPro and HiPerSix. Make picks the class, and Init opens or creates the file through
 * TDBFFileStream and sets the block size. Write places a value at the header's next block
 * (HiPerSix: after the file's end), pads to whole blocks and advances the next-block number, which
 * lives in FHeader and reaches the file only at Flush. Read takes the block number, and for
 * HiPerSix the length, that the table stored.
 */
#include "dbf/DBFMemoFile.h"

#include <algorithm>

#include "base/Error.h"
#include "dbf/DBFBytes.h"

namespace kalverin {

namespace {
std::string Num(uint64_t v) { return std::to_string(v); }
}

TDBFMemoFile::TDBFMemoFile(std::string fileName) : FFileName(std::move(fileName)) {}

// Close can throw from Flush; the exception is dropped because a throwing destructor would end the
// program.
TDBFMemoFile::~TDBFMemoFile() {
    try {
        Close();
    } catch (...) {
    }
}

std::unique_ptr<TDBFMemoFile> TDBFMemoFile::Make(TKind kind, const std::string& fileName, bool createNew,
                                                 const std::string& tableName) {
    switch (kind) {
        case TKind::dBaseIII: {
            // Subclass constructors call Init themselves, while the base constructor does not, so
            // Make calls it here for the dBASE III kind.
            std::unique_ptr<TDBFMemoFile> memo(new TDBFMemoFile(fileName));
            memo->Init(createNew);
            return memo;
        }
        case TKind::dBaseIV: return std::make_unique<TDBFIVMemo>(fileName, createNew, tableName);
        case TKind::FoxPro: return std::make_unique<TDBFFoxProMemo>(fileName, createNew);
        case TKind::HiPerSix: return std::make_unique<TDBFHiPerSixMemo>(fileName, createNew);
    }
    return nullptr;
}

void TDBFMemoFile::Init(bool createNew) {
    FFileStream = std::make_unique<TDBFFileStream>(
        FFileName, createNew ? TDBFFileStream::TMode::CreateNew : TDBFFileStream::TMode::OpenExisting);
    FFileStream->SetWriteErrorText("Write error, written %d instead of %d");
    if (createNew)
        CreateMemoFile();
    else
        Open();
    // Sized after CreateMemoFile or Open have set FBlockSize; the dBASE III Read fills one block
    // of it per pass.
    FBuffer.assign(FBlockSize, '\0');
}

void TDBFMemoFile::Close() {
    if (!FFileStream) return;
    // Buffered value bytes go out before the header, so the stored next-block number is written
    // after the data it counts.
    Flush();
    FFileStream.reset();
}

void TDBFMemoFile::Flush() {
    if (!FFileStream) return;
    FFileStream->Flush();
    if (FHeaderDirty) {
        FFileStream->WriteNow(0, FHeader.data(), FHeader.size());
        FHeaderDirty = false;
    }
}

uint32_t TDBFMemoFile::NextBlock() const {
    // The next free block is the header's first 32-bit word, big- or little-endian as
    // NextBlockBigEndian chooses.
    return NextBlockBigEndian() ? GetBE32(FHeader.data()) : GetLE32(FHeader.data());
}

void TDBFMemoFile::SetNextBlock(uint32_t block) {
    if (NextBlockBigEndian())
        PutBE32(FHeader.data(), block);
    else
        PutLE32(FHeader.data(), block);
    FHeaderDirty = true;
}

void TDBFMemoFile::CreateMemoFile() {
    // 512-byte blocks; block 0 is the zero-padded header, so the first value goes to block 1 at
    // offset 512.
    FBlockSize = 512;
    FHeader.assign(HeaderLength(), '\0');
    PutLE32(FHeader.data(), 1);
    std::string block0(512, '\0');
    std::copy(FHeader.begin(), FHeader.end(), block0.begin());
    FFileStream->WriteNow(0, block0.data(), block0.size());
    FNextBlock = 1;
}

void TDBFMemoFile::Open() {
    ReadHeader();
    FBlockSize = 512;
    FNextBlock = NextBlock();
}

void TDBFMemoFile::ReadHeader() {
    FHeader.assign(HeaderLength(), '\0');
    const size_t got = FFileStream->ReadAt(0, FHeader.data(), FHeader.size());
    // A file shorter than its header cannot give a next-block number, so opening stops here.
    if (got != FHeader.size())
        throw EKalverinError("TMemoFile.Open exception (memo file \"" + FFileName + "\" holds " + Num(got) +
                             " bytes, less than its " + Num(FHeader.size()) + "-byte header)");
}

std::string TDBFMemoFile::Where(uint32_t block) const {
    return " (memo file \"" + FFileName + "\", block " + Num(block) + " at offset " +
           Num(uint64_t(block) * FBlockSize) + ")";
}

void TDBFMemoFile::CheckRoom(uint64_t offset, uint64_t count) const {
    // Rounds up to whole blocks, at least one: 600 bytes in 512-byte blocks ask for room up to
    // offset + 1024.
    const uint64_t blocks = std::max<uint64_t>(1, (count + FBlockSize - 1) / FBlockSize);
    FFileStream->CheckSizeLimit(offset + blocks * FBlockSize, "a memo value of " + Num(count) + " bytes");
}

void TDBFMemoFile::ZapMemo() {
    Flush();
    // Resets the next block to the first value block, writes the header, then cuts the file to the
    // larger of the header blocks and that block's offset, dropping every value.
    uint32_t first = FirstBlock();
    SetNextBlock(first);
    Flush();
    FFileStream->Truncate(std::max<uint64_t>(HeaderBlocksBytes(), uint64_t(first) * FBlockSize));
}

uint32_t TDBFMemoFile::PadToBlock(uint64_t offset, uint64_t count) {
    // 514 bytes in 512-byte blocks take 2 blocks and 510 zeros written in pieces of up to 4096; 0
    // bytes still take one block, so the next value starts in a fresh block.
    uint64_t blocks = (count + FBlockSize - 1) / FBlockSize;
    if (blocks == 0) blocks = 1;
    uint64_t pad = blocks * FBlockSize - count;
    static const std::string kZeros(4096, '\0');
    for (uint64_t done = 0; done < pad;) {
        size_t piece = static_cast<size_t>(std::min<uint64_t>(pad - done, kZeros.size()));
        FFileStream->WriteAt(offset + count + done, kZeros.data(), piece);
        done += piece;
    }
    return static_cast<uint32_t>(blocks);
}

void TDBFMemoFile::ShortRead(size_t got, size_t wanted, uint32_t block) const {
    throw EKalverinError(FormatMessage("DBT read error, %d bytes instead of %d", {Num(got), Num(wanted)}) +
                         Where(block) + ": the file ends there");
}

void TDBFMemoFile::ReadValueBytes(std::string& blob, uint64_t offset, uint64_t count, uint32_t block) {
    uint64_t size = FFileStream->Size();
    // Written as count > size - offset so offset + count cannot overflow; Size includes bytes
    // still buffered.
    if (offset > size || count > size - offset)
        throw EKalverinError("Memo value at block " + Num(block) + " of \"" + FFileName + "\" needs " +
                             Num(count) + " bytes at offset " + Num(offset) + " but the file ends after " +
                             Num(offset > size ? 0 : size - offset));
    size_t start = blob.size();
    blob.resize(start + count);
    uint64_t done = 0;
    // Appends in block-sized reads; on a short read blob is cut back to its old length before the
    // throw.
    while (done < count) {
        size_t piece = static_cast<size_t>(std::min<uint64_t>(count - done, FBlockSize));
        size_t got = FFileStream->ReadAt(offset + done, blob.data() + start + done, piece);
        if (got != piece) {
            blob.resize(start);
            ShortRead(got, piece, block);
        }
        done += piece;
    }
}

// The length argument is unused; the value ends at the 0x1A 0x1A mark or at the end of the file.
void TDBFMemoFile::Read(std::string& blob, uint32_t block, uint32_t) {
    uint64_t offset = uint64_t(block) * FBlockSize;
    std::string value;
    // lastWasEof carries across blocks, so a 0x1A 0x1A pair split over two blocks is still found.
    bool lastWasEof = false;
    for (;;) {
        size_t got = FFileStream->ReadAt(offset, FBuffer.data(), FBlockSize);
        if (got == 0) {
            // Nothing read at the very start means the block lies past the end; once bytes were
            // read, the end of the file ends the value.
            if (value.empty() && !lastWasEof)
                throw EKalverinError("Memo value at block " + Num(block) + " of \"" + FFileName + "\" (offset " +
                                     Num(uint64_t(block) * FBlockSize) + ") lies past the end of the file");
            break;  // a value running into the end of the file ends there
        }
        // Every byte is appended, so for "AB", 0x1A, 0x1A the value holds "AB" plus one 0x1A when
        // the second arrives; pop_back drops that first mark.
        for (size_t i = 0; i < got; ++i) {
            if (FBuffer[i] == '\x1A' && lastWasEof) {
                value.pop_back();
                blob += value;
                return;
            }
            lastWasEof = FBuffer[i] == '\x1A';
            value += FBuffer[i];
        }
        if (got < FBlockSize) break;
        offset += FBlockSize;
    }
    blob += value;
}

uint32_t TDBFMemoFile::Write(const std::string& bytes) {
    // The value ends at the first 0x1A 0x1A: one holding that pair, or ending
    // in 0x1A, would read back cut.
    if (bytes.find("\x1A\x1A") != std::string::npos || (!bytes.empty() && bytes.back() == '\x1A'))
        throw EKalverinError("A value holding the end mark 0x1A 0x1A cannot be stored in the dBASE III memo file \"" +
                             FFileName + "\"");
    uint32_t b = NextBlock();
    uint64_t offset = uint64_t(b) * FBlockSize;
    // Bytes plus the two marks are padded to the block: 1000 bytes give 1002, two 512-byte blocks,
    // so the next block moves from b to b + 2.
    CheckRoom(offset, bytes.size() + 2);
    FFileStream->WriteAt(offset, bytes.data(), bytes.size());
    FFileStream->WriteAt(offset + bytes.size(), "\x1A\x1A", 2);
    uint32_t blocks = PadToBlock(offset, bytes.size() + 2);
    SetNextBlock(b + blocks);
    return b;
}

// ---- dBASE IV, V, VII ----

TDBFIVMemo::TDBFIVMemo(const std::string& fileName, bool createNew, const std::string& tableName)
    : TDBFMemoFile(fileName), FTableName(tableName) {
    Init(createNew);
}

void TDBFIVMemo::CreateMemoFile() {
    // 1024-byte blocks; the table name's first 8 bytes go to header offset 8, and the block size
    // to offset 20 as a little-endian 16-bit value that Open reads back.
    FBlockSize = 1024;
    FHeader.assign(HeaderLength(), '\0');
    PutLE32(FHeader.data(), 1);
    std::copy_n(FTableName.begin(), std::min<size_t>(8, FTableName.size()), FHeader.begin() + 8);
    FHeader[16] = 0;
    FHeader[17] = 0;
    FHeader[18] = 2;
    FHeader[19] = 1;
    PutLE16(FHeader.data() + 20, FBlockSize);
    std::string block0(FBlockSize, '\0');
    std::copy(FHeader.begin(), FHeader.end(), block0.begin());
    FFileStream->WriteNow(0, block0.data(), block0.size());
    FNextBlock = 1;
}

void TDBFIVMemo::Open() {
    ReadHeader();
    FBlockSize = GetLE16(FHeader.data() + 20);
    if (FBlockSize == 0) FBlockSize = 512;  // dBASE III style header without a block size
    FNextBlock = NextBlock();
}

void TDBFIVMemo::Read(std::string& blob, uint32_t block, uint32_t) {
    uint64_t offset = uint64_t(block) * FBlockSize;
    uint8_t head[8];
    size_t got = FFileStream->ReadAt(offset, head, 8);
    if (got != 8) ShortRead(got, 8, block);
    uint32_t sign = GetLE32(head);
    uint32_t length = GetLE32(head + 4);
    char hex[16];
    // Each value starts with an 8-byte head: the sign 0x0008FFFF and a length that counts the
    // head, so a stored 8 is an empty value and anything below 8 is refused.
    if (sign != 0x0008FFFF) {
        std::snprintf(hex, sizeof hex, "%.8X", sign);
        throw EKalverinError(FormatMessage("Wrong DBT BlockHeader Sign %s", {hex}) + Where(block));
    }
    if (length < 8) {
        std::snprintf(hex, sizeof hex, "%.8X", length);
        throw EKalverinError(FormatMessage("Wrong DBT BlockHeader Size %s", {hex}) + Where(block));
    }
    if (length > 8) ReadValueBytes(blob, offset + 8, length - 8, block);
}

uint32_t TDBFIVMemo::Write(const std::string& bytes) {
    uint32_t b = NextBlock();
    uint64_t offset = uint64_t(b) * FBlockSize;
    CheckRoom(offset, bytes.size() + 8);
    uint8_t head[8];
    PutLE32(head, 0x0008FFFF);
    // A 100-byte value stores length 108 and fills one 1024-byte block with padding.
    PutLE32(head + 4, static_cast<uint32_t>(bytes.size() + 8));
    FFileStream->WriteAt(offset, head, 8);
    FFileStream->WriteAt(offset + 8, bytes.data(), bytes.size());
    uint32_t blocks = PadToBlock(offset, bytes.size() + 8);
    SetNextBlock(b + blocks);
    return b;
}

// ---- FoxPro ----

TDBFFoxProMemo::TDBFFoxProMemo(const std::string& fileName, bool createNew) : TDBFMemoFile(fileName) {
    Init(createNew);
}

void TDBFFoxProMemo::CreateMemoFile() {
    // 64-byte blocks, with the next-block word and block size stored big-endian; next block 8 puts
    // the first value at 8 × 64 = 512.
    FBlockSize = 64;
    FHeader.assign(HeaderLength(), '\0');
    PutBE32(FHeader.data(), 8);
    PutBE16(FHeader.data() + 6, FBlockSize);
    FFileStream->WriteNow(0, FHeader.data(), FHeader.size());
    FNextBlock = 8;
}

void TDBFFoxProMemo::Open() {
    ReadHeader();
    FBlockSize = GetBE16(FHeader.data() + 6);
    // A zero block size would put every block at offset 0, so it is refused.
    if (FBlockSize == 0) throw EKalverinError("TMemoFile.Open exception (memo file \"" + FFileName + "\" has block size 0)");
    FNextBlock = NextBlock();
}

void TDBFFoxProMemo::Read(std::string& blob, uint32_t block, uint32_t) {
    uint64_t offset = uint64_t(block) * FBlockSize;
    uint8_t head[8];
    size_t got = FFileStream->ReadAt(offset, head, 8);
    if (got != 8) ShortRead(got, 8, block);
    // Unlike dBASE IV, the big-endian length at head + 4 counts only the value bytes after the
    // 8-byte head.
    ReadValueBytes(blob, offset + 8, GetBE32(head + 4), block);
}

uint32_t TDBFFoxProMemo::Write(const std::string& bytes) {
    uint32_t b = NextBlock();
    uint64_t offset = uint64_t(b) * FBlockSize;
    CheckRoom(offset, bytes.size() + 8);
    uint8_t head[8];
    PutBE32(head, 1);
    PutBE32(head + 4, static_cast<uint32_t>(bytes.size()));
    FFileStream->WriteAt(offset, head, 8);
    FFileStream->WriteAt(offset + 8, bytes.data(), bytes.size());
    uint32_t blocks = PadToBlock(offset, bytes.size() + 8);
    SetNextBlock(b + blocks);
    return b;
}

// ---- HiPerSix ----

TDBFHiPerSixMemo::TDBFHiPerSixMemo(const std::string& fileName, bool createNew) : TDBFMemoFile(fileName) {
    Init(createNew);
}

void TDBFHiPerSixMemo::CreateMemoFile() {
    FBlockSize = 64;
    FHeader.assign(HeaderLength(), '\0');
    PutLE32(FHeader.data(), 8);
    PutLE32(FHeader.data() + 4, FBlockSize);
    // The 8 bytes copied include the literal's closing zero; the block size is stored as 32 bits
    // while Open reads its low 16.
    std::memcpy(FHeader.data() + 8, "SIxMemo", 8);
    std::string block0(512, '\0');
    std::copy(FHeader.begin(), FHeader.end(), block0.begin());
    FFileStream->WriteNow(0, block0.data(), block0.size());
    FNextBlock = 8;
}

void TDBFHiPerSixMemo::Open() {
    ReadHeader();
    FBlockSize = GetLE16(FHeader.data() + 4);
    if (FBlockSize == 0) throw EKalverinError("TMemoFile.Open exception (memo file \"" + FFileName + "\" has block size 0)");
    FNextBlock = NextBlock();
}

void TDBFHiPerSixMemo::Read(std::string& blob, uint32_t block, uint32_t length) {
    // Blocks carry no head here, so the caller's length alone decides how many bytes are read.
    ReadValueBytes(blob, uint64_t(block) * FBlockSize, length, block);
}

uint32_t TDBFHiPerSixMemo::Write(const std::string& bytes) {
    // With 64-byte blocks and a 600-byte file, b is 10, 40 zeros fill bytes 600 to 639 and the
    // value starts at 640; a 100-byte value ends at 740, so the next block becomes 12.
    uint64_t size = FFileStream->Size();
    uint64_t b = (size + FBlockSize - 1) / FBlockSize;
    CheckRoom(b * FBlockSize, bytes.size());
    if (b * FBlockSize > size) {
        std::string zeros(b * FBlockSize - size, '\0');
        FFileStream->WriteAt(size, zeros.data(), zeros.size());
    }
    FFileStream->WriteAt(b * FBlockSize, bytes.data(), bytes.size());
    uint64_t end = b * FBlockSize + bytes.size();
    SetNextBlock(static_cast<uint32_t>((end + FBlockSize - 1) / FBlockSize));
    return static_cast<uint32_t>(b);
}

}  // namespace kalverin
