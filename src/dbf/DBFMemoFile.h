#pragma once
// Memo files: the companion files that hold values too long for a record.
// TDBFMemoFile is the dBASE III ".DBT" layout and the base of the dBASE IV
// (TDBFIVMemo), FoxPro (TDBFFoxProMemo) and HiPerSix (TDBFHiPerSixMemo)
// layouts. Space is only ever appended; appended blocks are buffered and the
// header (next free block) is written after them at Flush, so a file on disk
// never points past its own end.

#include <cstdint>
#include <memory>
#include <string>

#include "dbf/DBFFileStream.h"

namespace kalverin {

class TDBFMemoFile {
public:
    // Opens the existing file, or creates a new empty one when `createNew`.
    // Subclasses call Init from their own constructor.
    virtual ~TDBFMemoFile();

    // Creates a new, empty memo file (replacing an existing one).
    virtual void CreateMemoFile();
    // Reads the header of the existing file.
    virtual void Open();
    // Empties the file: next free block back to its first value, file cut.
    virtual void ZapMemo();
    // Appends the value stored at `block` to `blob`; `length` is used only
    // where the length lives in the field reference (HiPerSix).
    virtual void Read(std::string& blob, uint32_t block, uint32_t length);
    // Appends `bytes` and returns the first block they occupy.
    virtual uint32_t Write(const std::string& bytes);

    void Close();
    // Writes buffered blocks, then the header.
    void Flush();
    const std::string& FileName() const { return FFileName; }
    uint16_t BlockSize() const { return FBlockSize; }
    uint32_t NextBlock() const;

    // Makes the memo object of `kind` for `fileName`.
    enum class TKind { dBaseIII, dBaseIV, FoxPro, HiPerSix };
    static std::unique_ptr<TDBFMemoFile> Make(TKind kind, const std::string& fileName, bool createNew,
                                              const std::string& tableName);

protected:
    explicit TDBFMemoFile(std::string fileName);
    void Init(bool createNew);
    // Layout knobs of each file kind.
    virtual size_t HeaderLength() const { return 4; }
    virtual uint32_t FirstBlock() const { return 1; }
    virtual size_t HeaderBlocksBytes() const { return 512; }
    virtual bool NextBlockBigEndian() const { return false; }
    void SetNextBlock(uint32_t block);
    // Writes zero bytes after `count` value bytes up to the next block
    // boundary at `offset`; returns how many blocks the value occupies.
    uint32_t PadToBlock(uint64_t offset, uint64_t count);
    // Reads `count` bytes at `offset` into `blob` in pieces of one block;
    // a value running past the end of the file is an error naming the block.
    void ReadValueBytes(std::string& blob, uint64_t offset, uint64_t count, uint32_t block);
    [[noreturn]] void ShortRead(size_t got, size_t wanted, uint32_t block) const;
    // Reads the header (HeaderLength bytes) of the existing file.
    void ReadHeader();
    // " (memo file "...", block B at offset O)" for messages.
    std::string Where(uint32_t block) const;
    // Fails when a value of `count` bytes written at `offset` (padded to a
    // whole block) would take the file past its size limit.
    void CheckRoom(uint64_t offset, uint64_t count) const;

    std::string FHeader;
    std::string FBuffer;
    uint16_t FBlockSize = 512;
    uint32_t FNextBlock = 0;
    std::string FFileName;
    std::unique_ptr<TDBFFileStream> FFileStream;
    bool FHeaderDirty = false;
};

// dBASE IV, V and VII ".DBT": 8-byte block headers, block size from the file.
class TDBFIVMemo : public TDBFMemoFile {
public:
    TDBFIVMemo(const std::string& fileName, bool createNew, const std::string& tableName);
    void CreateMemoFile() override;
    void Open() override;
    void Read(std::string& blob, uint32_t block, uint32_t length) override;
    uint32_t Write(const std::string& bytes) override;

protected:
    size_t HeaderLength() const override { return 22; }
    size_t HeaderBlocksBytes() const override { return FBlockSize; }

private:
    std::string FTableName;
};

// FoxPro 2 and Visual FoxPro ".FPT": big-endian block headers, 512-byte header.
class TDBFFoxProMemo : public TDBFMemoFile {
public:
    TDBFFoxProMemo(const std::string& fileName, bool createNew);
    void CreateMemoFile() override;
    void Open() override;
    void Read(std::string& blob, uint32_t block, uint32_t length) override;
    uint32_t Write(const std::string& bytes) override;

protected:
    size_t HeaderLength() const override { return 512; }
    uint32_t FirstBlock() const override { return 8; }
    bool NextBlockBigEndian() const override { return true; }
};

// HiPerSix ".SMT": bare values; the length lives in the field reference.
class TDBFHiPerSixMemo : public TDBFMemoFile {
public:
    TDBFHiPerSixMemo(const std::string& fileName, bool createNew);
    void CreateMemoFile() override;
    void Open() override;
    void Read(std::string& blob, uint32_t block, uint32_t length) override;
    uint32_t Write(const std::string& bytes) override;

protected:
    size_t HeaderLength() const override { return 16; }
    uint32_t FirstBlock() const override { return 8; }
};

}  // namespace kalverin
