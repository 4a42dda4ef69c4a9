#pragma once
// A table or memo file held open for reading and writing, with a bounded
// write-behind buffer: consecutive writes are gathered in memory and reach
// the file in one system call at Flush (or when the buffer is full). Reads
// that touch buffered bytes flush them first, so the file always reads back
// what was written.

#include <cstdint>
#include <string>

namespace kalverin {

class TDBFFileStream {
public:
    enum class TMode { OpenExisting, CreateNew };

    // Opens (or creates, replacing any file) `path`; the file is locked so a
    // second opener fails. Errors name the file and the system's reason.
    TDBFFileStream(const std::string& path, TMode mode);
    ~TDBFFileStream();
    TDBFFileStream(const TDBFFileStream&) = delete;
    TDBFFileStream& operator=(const TDBFFileStream&) = delete;

    const std::string& Path() const { return path_; }
    // Reads up to `count` bytes at `offset`; returns how many were read.
    size_t ReadAt(uint64_t offset, void* data, size_t count);
    // Writes through the buffer.
    void WriteAt(uint64_t offset, const void* data, size_t count);
    // Writes directly, bypassing (after flushing) the buffer.
    void WriteNow(uint64_t offset, const void* data, size_t count);
    // Brings buffered bytes to the file.
    void Flush();
    // Size including buffered bytes.
    uint64_t Size();
    // Cuts (or extends) the file to `size` bytes; the buffer is flushed first.
    void Truncate(uint64_t size);
    // Largest number of bytes held back before they are written.
    static constexpr size_t kBufferLimit = 1 << 20;

private:
    void WriteFully(uint64_t offset, const void* data, size_t count);

    std::string path_;
    int fd_ = -1;
    uint64_t pendingOffset_ = 0;
    std::string pending_;
};

}  // namespace kalverin
