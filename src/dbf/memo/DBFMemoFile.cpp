/*
 * Reads and writes memo values for four kinds of memo file, all driven by one layout table. The
 * layout gives the header's size, the size of a new file's header area, the block size and where
 * it is stored, the first usable block, the byte order, and how a value is framed. Make opens or
 * creates the stream, then reads or writes the header. The next free block, held in the header's
 * first four bytes, changes in memory and reaches the file through Flush. Write puts each value at
 * the next free block and pads it to whole blocks; bare values go instead at the file's end. Read
 * finds a value by its block number and frame.
 */
#include "dbf/memo/DBFMemoFile.h"

#include <algorithm>
#include <cstring>

#include "base/Error.h"
#include "dbf/codec/DBFBytes.h"

namespace kalverin {

namespace {

std::string Num(uint64_t v) { return std::to_string(v); }

// The four kinds, in TKind order.
const TDBFMemoFile::TDBFMemoLayout kLayouts[] = {
    // dBASE III: 4-byte header in a 512-byte block 0, values end at 0x1A 0x1A.
    {4, 512, 512, -1, 0, 0, 1, false, TDBFMemoFile::TValueFrame::EndMark},
    // dBASE IV, V, VII: 22-byte header in block 0, block size at 20.
    {22, 0, 512, 20, 2, 512, 1, false, TDBFMemoFile::TValueFrame::LengthLE},
    // FoxPro: 512-byte big-endian header over blocks 0..7, block size at 6.
    {512, 512, 64, 6, 2, 0, 8, true, TDBFMemoFile::TValueFrame::TypeLengthBE},
    // HiPerSix: 16-byte header in 512 bytes, block size at 4, bare values.
    {16, 512, 64, 4, 4, 0, 8, false, TDBFMemoFile::TValueFrame::Bare},
};

}  // namespace

const TDBFMemoFile::TDBFMemoLayout& TDBFMemoFile::Layout(TKind kind) { return kLayouts[static_cast<int>(kind)]; }

TDBFMemoFile::TDBFMemoFile(TKind kind, std::string fileName, std::string tableName)
    : FKind(kind), FLayout(Layout(kind)), FTableName(std::move(tableName)), FFileName(std::move(fileName)) {}

TDBFMemoFile::~TDBFMemoFile() {
    try {
        // Close flushes, and a failure there is swallowed.
        Close();
    } catch (...) {
        // A destructor cannot report; table Close paths flush before this.
    }
}

std::unique_ptr<TDBFMemoFile> TDBFMemoFile::Make(TKind kind, const std::string& fileName, bool createNew,
                                                 const std::string& tableName) {
    std::unique_ptr<TDBFMemoFile> memo(new TDBFMemoFile(kind, fileName, tableName));
    memo->FFileStream = std::make_unique<TDBFFileStream>(
        fileName, createNew ? TDBFFileStream::TMode::CreateNew : TDBFFileStream::TMode::OpenExisting);
    memo->FFileStream->SetWriteErrorText("Write error, written %d instead of %d");
    if (createNew) memo->CreateMemoFile();
    else memo->Open();
    // The buffer is sized only after the header has set the block size; ReadToEndMark reads one
    // block into it at a time.
    memo->FBuffer.assign(memo->FBlockSize, '\0');
    return memo;
}

void TDBFMemoFile::Close() {
    if (!FFileStream) return;
    Flush();
    FFileStream.reset();
}

void TDBFMemoFile::Flush() {
    if (!FFileStream) return;
    // Buffered writes go first; the header is then written straight to offset 0.
    FFileStream->Flush();
    if (FHeaderDirty) {
        FFileStream->WriteNow(0, FHeader.data(), FHeader.size());
        FHeaderDirty = false;
    }
}

uint32_t TDBFMemoFile::NextBlock() const {
    // The next free block is the header's first 32 bits, in the layout's byte order.
    return FLayout.BigEndian ? GetBE32(FHeader.data()) : GetLE32(FHeader.data());
}

void TDBFMemoFile::SetNextBlock(uint32_t block) {
    if (FLayout.BigEndian) PutBE32(FHeader.data(), block);
    else PutLE32(FHeader.data(), block);
    FHeaderDirty = true;
}

// ---------------------------------------------------------------- header

void TDBFMemoFile::CreateMemoFile() {
    FBlockSize = FLayout.NewBlockSize;
    FHeader.assign(FLayout.HeaderLength, '\0');
    SetNextBlock(FLayout.FirstBlock);
    // The header goes out below as part of the created area, so it need not be written again.
    FHeaderDirty = false;
    if (FLayout.BlockSizeAt >= 0) {
        char* at = FHeader.data() + FLayout.BlockSizeAt;
        // FoxPro stores the block size as 16 bits big-endian, HiPerSix as 32 bits little-endian,
        // and dBASE IV as 16 bits little-endian.
        if (FLayout.BigEndian) PutBE16(at, FBlockSize);
        else if (FLayout.BlockSizeWidth == 4) PutLE32(at, FBlockSize);
        else PutLE16(at, FBlockSize);
    }
    if (FKind == TKind::dBaseIV) {
        // The table's name without extension, then the bytes 00 00 02 01.
        std::copy_n(FTableName.begin(), std::min<size_t>(8, FTableName.size()), FHeader.begin() + 8);
        FHeader[18] = 2;
        FHeader[19] = 1;
    } else if (FKind == TKind::HiPerSix) {
        std::memcpy(FHeader.data() + 8, "SIxMemo", 8);
    }
    // The created area is the layout's created size, or one block when that is 0: 512 bytes for
    // FoxPro, one 512-byte block for dBASE IV.
    std::string created(FLayout.CreatedBytes ? FLayout.CreatedBytes : FBlockSize, '\0');
    std::copy(FHeader.begin(), FHeader.end(), created.begin());
    FFileStream->WriteNow(0, created.data(), created.size());
    FNextBlock = FLayout.FirstBlock;
}

void TDBFMemoFile::Open() {
    FHeader.assign(FLayout.HeaderLength, '\0');
    const size_t got = FFileStream->ReadAt(0, FHeader.data(), FHeader.size());
    if (got != FHeader.size())
        throw EKalverinError("TMemoFile.Open exception (memo file \"" + FFileName + "\" holds " + Num(got) +
                             " bytes, less than its " + Num(FHeader.size()) + "-byte header)");
    // A layout without a stored block size, dBASE III, gets 512.
    FBlockSize = 512;
    if (FLayout.BlockSizeAt >= 0) {
        const char* at = FHeader.data() + FLayout.BlockSizeAt;
        FBlockSize = FLayout.BigEndian ? GetBE16(at) : GetLE16(at);
    }
    if (FBlockSize == 0) FBlockSize = FLayout.ZeroBlockSize;  // dBASE III style header without a block size
    if (FBlockSize == 0)
        throw EKalverinError("TMemoFile.Open exception (memo file \"" + FFileName + "\" has block size 0)");
    // A next free block past the end of the file (a damaged header) would put
    // the next value behind a hole as large as the distance, and make every
    // value read to its end mark run through it: values go at the file's end.
    const uint64_t endBlock =
        std::max<uint64_t>((FFileStream->Size() + FBlockSize - 1) / FBlockSize, FLayout.FirstBlock);
    // Bare values are placed by the file's size, so their header value is left alone.
    if (FLayout.Frame != TValueFrame::Bare && NextBlock() > endBlock) {
        // The header is not marked dirty here, so the corrected value reaches the file only with a
        // later SetNextBlock.
        if (FLayout.BigEndian) PutBE32(FHeader.data(), static_cast<uint32_t>(endBlock));
        else PutLE32(FHeader.data(), static_cast<uint32_t>(endBlock));
    }
    FNextBlock = NextBlock();
}

void TDBFMemoFile::ZapMemo() {
    // Pending writes go out first; the second Flush writes the reset header before the file is cut
    // to its empty size.
    Flush();
    SetNextBlock(FLayout.FirstBlock);
    Flush();
    FFileStream->Truncate(EmptySize());
}

uint64_t TDBFMemoFile::EmptySize() const {
    // Example: FoxPro gives max(512, 8 * 64) = 512 bytes.
    const uint64_t headerBytes = FLayout.CreatedBytes ? FLayout.CreatedBytes : FBlockSize;
    return std::max<uint64_t>(headerBytes, uint64_t(FLayout.FirstBlock) * FBlockSize);
}

std::string TDBFMemoFile::BlockProblem(uint32_t block) {
    const uint64_t offset = uint64_t(block) * FBlockSize;
    const uint64_t header = FLayout.CreatedBytes ? FLayout.CreatedBytes : FBlockSize;
    // An empty result means the block lies inside the file and past the header.
    if (offset < header) return "block " + Num(block) + " lies inside the header of memo file \"" + FFileName + "\"";
    const uint64_t size = FFileStream->Size();
    if (offset >= size)
        return "block " + Num(block) + " (offset " + Num(offset) + ") lies past the end of memo file \"" + FFileName +
               "\" (" + Num(size) + " bytes)";
    return {};
}

// ---------------------------------------------------------------- messages and limits

std::string TDBFMemoFile::Where(uint32_t block) const {
    return " (memo file \"" + FFileName + "\", block " + Num(block) + " at offset " +
           Num(uint64_t(block) * FBlockSize) + ")";
}

void TDBFMemoFile::CheckRoom(uint64_t offset, uint64_t count) const {
    // Even an empty value takes one block: 0 bytes counts as 1 block, 513 bytes in 512-byte blocks
    // as 2.
    const uint64_t blocks = std::max<uint64_t>(1, (count + FBlockSize - 1) / FBlockSize);
    FFileStream->CheckSizeLimit(offset + blocks * FBlockSize,
                                [&] { return "a memo value of " + Num(count) + " bytes"; });
}

void TDBFMemoFile::ShortRead(size_t got, size_t wanted, uint32_t block) const {
    // Always throws.
    throw EKalverinError(FormatMessage("DBT read error, %d bytes instead of %d", {Num(got), Num(wanted)}) +
                         Where(block) + ": the file ends there");
}

// ---------------------------------------------------------------- reading

void TDBFMemoFile::ReadValueBytes(std::string& blob, uint64_t offset, uint64_t count, uint32_t block) {
    uint64_t size = FFileStream->Size();
    // The length is compared with size - offset, so offset + count cannot overflow.
    if (offset > size || count > size - offset)
        throw EKalverinError("Memo value at block " + Num(block) + " of \"" + FFileName + "\" needs " + Num(count) +
                             " bytes at offset " + Num(offset) + " but the file ends after " +
                             Num(offset > size ? 0 : size - offset));
    size_t start = blob.size();
    blob.resize(start + count);
    uint64_t done = 0;
    while (done < count) {
        size_t piece = static_cast<size_t>(std::min<uint64_t>(count - done, FBlockSize));
        size_t got = FFileStream->ReadAt(offset + done, blob.data() + start + done, piece);
        if (got != piece) {
            // On a short read the blob is put back to its old length before ShortRead throws.
            blob.resize(start);
            ShortRead(got, piece, block);
        }
        done += piece;
    }
}

void TDBFMemoFile::ReadToEndMark(std::string& blob, uint32_t block) {
    uint64_t offset = uint64_t(block) * FBlockSize;
    std::string value;
    // Carried across blocks, so a 0x1A ending one block and a 0x1A starting the next make the end
    // mark.
    bool lastWasEof = false;
    for (;;) {
        size_t got = FFileStream->ReadAt(offset, FBuffer.data(), FBlockSize);
        if (got == 0) {
            // Only the first read finding nothing is an error; later, the file's end ends the
            // value.
            if (value.empty() && !lastWasEof)
                throw EKalverinError("Memo value at block " + Num(block) + " of \"" + FFileName + "\" (offset " +
                                     Num(uint64_t(block) * FBlockSize) + ") lies past the end of the file");
            break;  // a value running into the end of the file ends there
        }
        for (size_t i = 0; i < got; ++i) {
            if (FBuffer[i] == '\x1A' && lastWasEof) {
                // The first 0x1A of the pair was already appended and is taken off again.
                value.pop_back();
                blob += value;
                return;
            }
            lastWasEof = FBuffer[i] == '\x1A';
            value += FBuffer[i];
        }
        // A short block is the end of the file.
        if (got < FBlockSize) break;
        offset += FBlockSize;
    }
    blob += value;
}

void TDBFMemoFile::Read(std::string& blob, uint32_t block, uint32_t length) {
    const uint64_t offset = uint64_t(block) * FBlockSize;
    switch (FLayout.Frame) {
        case TValueFrame::EndMark: return ReadToEndMark(blob, block);
        // `length` is used only by bare values, which store none.
        case TValueFrame::Bare: return ReadValueBytes(blob, offset, length, block);
        case TValueFrame::LengthLE:
        case TValueFrame::TypeLengthBE: break;
    }
    uint8_t head[8];
    size_t got = FFileStream->ReadAt(offset, head, 8);
    if (got != 8) ShortRead(got, 8, block);
    // FoxPro: a 4-byte type and a big-endian length that leaves out the 8 header bytes.
    if (FLayout.Frame == TValueFrame::TypeLengthBE) return ReadValueBytes(blob, offset + 8, GetBE32(head + 4), block);
    // dBASE IV: a signature, then the length counting the 8 header bytes.
    uint32_t sign = GetLE32(head);
    uint32_t size = GetLE32(head + 4);
    char hex[16];
    if (sign != 0x0008FFFF) {
        std::snprintf(hex, sizeof hex, "%.8X", sign);
        throw EKalverinError(FormatMessage("Wrong DBT BlockHeader Sign %s", {hex}) + Where(block));
    }
    if (size < 8) {
        std::snprintf(hex, sizeof hex, "%.8X", size);
        throw EKalverinError(FormatMessage("Wrong DBT BlockHeader Size %s", {hex}) + Where(block));
    }
    // A stored size of exactly 8 is an empty value.
    if (size > 8) ReadValueBytes(blob, offset + 8, size - 8, block);
}

// ---------------------------------------------------------------- writing

uint32_t TDBFMemoFile::PadToBlock(uint64_t offset, uint64_t count) {
    // Example: 700 bytes in 512-byte blocks take 2 blocks and 324 zero bytes; 0 bytes take 1 block
    // of 512 zeros.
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

uint32_t TDBFMemoFile::Write(const std::string& bytes) {
    if (FLayout.Frame == TValueFrame::Bare) {
        // Bare values start on the first block boundary after the file's end.
        uint64_t size = FFileStream->Size();
        // Example: 1000 bytes in 64-byte blocks give block 16 at offset 1024, with 24 zero bytes
        // written first.
        uint64_t b = (size + FBlockSize - 1) / FBlockSize;
        CheckRoom(b * FBlockSize, bytes.size());
        if (b * FBlockSize > size) {
            std::string zeros(b * FBlockSize - size, '\0');
            FFileStream->WriteAt(size, zeros.data(), zeros.size());
        }
        FFileStream->WriteAt(b * FBlockSize, bytes.data(), bytes.size());
        uint64_t end = b * FBlockSize + bytes.size();
        // The next block is the one after the value's end, rounded up.
        SetNextBlock(static_cast<uint32_t>((end + FBlockSize - 1) / FBlockSize));
        return static_cast<uint32_t>(b);
    }
    // The value ends at the first 0x1A 0x1A: one holding that pair, or ending
    // in 0x1A, would read back cut.
    if (FLayout.Frame == TValueFrame::EndMark &&
        (bytes.find("\x1A\x1A") != std::string::npos || (!bytes.empty() && bytes.back() == '\x1A')))
        throw EKalverinError("A value holding the end mark 0x1A 0x1A cannot be stored in the dBASE III memo file \"" +
                             FFileName + "\"");
    const uint32_t b = NextBlock();
    const uint64_t offset = uint64_t(b) * FBlockSize;
    uint64_t stored = bytes.size();
    uint8_t head[8];
    switch (FLayout.Frame) {
        case TValueFrame::EndMark:
            // The stored length counts the two end-mark bytes.
            stored += 2;
            CheckRoom(offset, stored);
            FFileStream->WriteAt(offset, bytes.data(), bytes.size());
            FFileStream->WriteAt(offset + bytes.size(), "\x1A\x1A", 2);
            break;
        case TValueFrame::LengthLE:
        case TValueFrame::TypeLengthBE:
            stored += 8;
            CheckRoom(offset, stored);
            if (FLayout.Frame == TValueFrame::LengthLE) {
                PutLE32(head, 0x0008FFFF);
                // dBASE IV counts the 8 header bytes in its length.
                PutLE32(head + 4, static_cast<uint32_t>(bytes.size() + 8));
            } else {
                // FoxPro writes type 1 and the bare length.
                PutBE32(head, 1);
                PutBE32(head + 4, static_cast<uint32_t>(bytes.size()));
            }
            FFileStream->WriteAt(offset, head, 8);
            FFileStream->WriteAt(offset + 8, bytes.data(), bytes.size());
            break;
        case TValueFrame::Bare: break;
    }
    // The next free block follows the value's padded blocks.
    SetNextBlock(b + PadToBlock(offset, stored));
    return b;
}

}  // namespace kalverin
