#pragma once
// TDBFMemoFile: the companion file that holds values too long for a record,
// in one of four layouts: dBASE III ".DBT", dBASE IV/V/VII ".DBT", FoxPro
// ".FPT" and HiPerSix ".SMT". What differs between them (header size and
// contents, byte order, block size, how a value is framed) is one
// TDBFMemoLayout per kind; the reading and writing code is shared.
// Space is only ever appended; appended blocks are buffered and the header
// (next free block) is written after them at Flush, so a file on disk never
// points past its own end. Errors name the file, and the block and offset
// of the value concerned. One thread at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "dbf/files/DBFFileStream.h"

namespace kalverin {

class TDBFMemoFile {
public:
    enum class TKind { dBaseIII, dBaseIV, FoxPro, HiPerSix };

    // How a stored value is framed in its blocks.
    enum class TValueFrame {
        EndMark,       // the bytes, then 0x1A 0x1A (dBASE III)
        LengthLE,      // FF FF 08 00, 32-bit little-endian length + 8, the bytes (dBASE IV)
        TypeLengthBE,  // 32-bit big-endian type 1 and length, the bytes (FoxPro)
        Bare,          // the bytes alone; the length lives in the field (HiPerSix)
    };

    // Everything a memo kind decides.
    struct TDBFMemoLayout {
        size_t HeaderLength;     // header bytes kept in memory and rewritten
        size_t CreatedBytes;     // bytes a new file starts with (0: one block)
        uint16_t NewBlockSize;   // block size of a new file
        int BlockSizeAt;         // offset of the block size in the header; -1: fixed 512
        int BlockSizeWidth;      // bytes the block size is written with (read as 16 bits)
        uint16_t ZeroBlockSize;  // block size taken when the header says 0; 0: refused
        uint32_t FirstBlock;     // next free block of an empty file
        bool BigEndian;          // byte order of next free block and block size
        TValueFrame Frame;
    };
    static const TDBFMemoLayout& Layout(TKind kind);

    // Opens the existing file, or creates a new empty one when `createNew`
    // (replacing any file). `tableName` goes into the dBASE IV header.
    static std::unique_ptr<TDBFMemoFile> Make(TKind kind, const std::string& fileName, bool createNew,
                                              const std::string& tableName);
    ~TDBFMemoFile();
    TDBFMemoFile(const TDBFMemoFile&) = delete;
    TDBFMemoFile& operator=(const TDBFMemoFile&) = delete;

    // Empties the file: next free block back to its first value, file cut
    // to EmptySize bytes.
    void ZapMemo();
    // The bytes an empty file of this block size holds: the header blocks.
    uint64_t EmptySize() const;
    // Appends the value stored at `block` to `blob`; `length` is used only
    // where the length lives in the field reference (HiPerSix).
    void Read(std::string& blob, uint32_t block, uint32_t length);
    // Appends `bytes` and returns the first block they occupy. Fails before
    // writing anything when the file would pass its size limit, and, for
    // dBASE III, when the value holds the end mark 0x1A 0x1A.
    uint32_t Write(const std::string& bytes);

    void Close();
    // Writes buffered blocks, then the header.
    void Flush();
    const std::string& FileName() const { return FFileName; }
    uint16_t BlockSize() const { return FBlockSize; }
    uint32_t NextBlock() const;
    // Why `block` cannot be where a value starts (inside the header, or at
    // or past the end of the file); empty when it can.
    std::string BlockProblem(uint32_t block);

private:
    TDBFMemoFile(TKind kind, std::string fileName, std::string tableName);
    void CreateMemoFile();
    void Open();
    void SetNextBlock(uint32_t block);
    // Writes zero bytes after `count` value bytes up to the next block
    // boundary at `offset`; returns how many blocks the value occupies.
    uint32_t PadToBlock(uint64_t offset, uint64_t count);
    // Reads `count` bytes at `offset` into `blob` in pieces of one block;
    // a value running past the end of the file is an error naming the block.
    void ReadValueBytes(std::string& blob, uint64_t offset, uint64_t count, uint32_t block);
    // A value ending at the first 0x1A 0x1A (dBASE III).
    void ReadToEndMark(std::string& blob, uint32_t block);
    [[noreturn]] void ShortRead(size_t got, size_t wanted, uint32_t block) const;
    // " (memo file "...", block B at offset O)" for messages.
    std::string Where(uint32_t block) const;
    // Fails when a value of `count` bytes written at `offset` (padded to a
    // whole block) would take the file past its size limit.
    void CheckRoom(uint64_t offset, uint64_t count) const;

    TKind FKind;
    const TDBFMemoLayout& FLayout;
    std::string FTableName;
    std::string FHeader;
    std::string FBuffer;
    uint16_t FBlockSize = 512;
    uint32_t FNextBlock = 0;
    std::string FFileName;
    std::unique_ptr<TDBFFileStream> FFileStream;
    bool FHeaderDirty = false;
};

}  // namespace kalverin
