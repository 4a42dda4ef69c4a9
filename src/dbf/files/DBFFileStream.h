#pragma once
// A table, memo or index file held open for reading and writing, with a bounded
// write-behind buffer: consecutive writes are gathered in memory and reach
// the file in one system call at Flush (or when the buffer is full). Reads
// that touch buffered bytes flush them first, so the file always reads back
// what was written. No file grows past SizeLimit(): a write that would
// fails, naming the file and the limit, before any of its bytes is written.
// A file may also be written through a shared map of it (Map).

#include <cstdint>
#include <string>
#include <utility>

namespace kalverin {

class TDBFFileStream {
public:
    // ReadOnly opens an existing file for reading only (a write then fails
    // naming the file); it never takes the lock.
    enum class TMode { OpenExisting, CreateNew, ReadOnly };

    // Whether the file is locked against a second opener. A table file is;
    // its index file is reached only through the table and is not.
    enum class TSharing { Exclusive, WithTable };

    // Opens (or creates, replacing any file) `path`; an exclusive file is
    // locked so a second opener fails. Errors name the file and the system's reason.
    TDBFFileStream(const std::string& path, TMode mode, TSharing sharing = TSharing::Exclusive);
    ~TDBFFileStream();
    TDBFFileStream(const TDBFFileStream&) = delete;
    TDBFFileStream& operator=(const TDBFFileStream&) = delete;

    const std::string& Path() const { return path_; }
    // Reads up to `count` bytes at `offset`; returns how many were read.
    // Reads that follow one another (a scan of the records) are served from
    // a block read ahead, one system call per block instead of per read.
    size_t ReadAt(uint64_t offset, void* data, size_t count);
    // Writes through the buffer.
    void WriteAt(uint64_t offset, const void* data, size_t count);
    // Writes directly, bypassing (after flushing) the buffer.
    void WriteNow(uint64_t offset, const void* data, size_t count);
    // Brings buffered bytes to the file.
    void Flush();
    // Flushes and closes the file, failing when the system reports that the
    // bytes did not arrive (the file cannot be used afterwards). Dropping the
    // stream without Close also closes it, but cannot report.
    void Close();
    // The text a failed write starts with, with the bytes written and the
    // bytes asked for as its two %d ("Written %d bytes instead of %d"); the
    // file, the offset and the system's reason follow it.
    void SetWriteErrorText(std::string text) { writeErrorText_ = std::move(text); }
    // Size including buffered bytes.
    uint64_t Size();
    // Cuts (or extends) the file to `size` bytes; the buffer is flushed first.
    void Truncate(uint64_t size);
    // A shared writable map of the whole file, for files that write many
    // scattered blocks at a time (the index files' nodes): a store into it is
    // in the file (the page cache) at once, like a write, and costs no system
    // call. Map() flushes the buffer, then maps the file's current size,
    // growing the map or shrinking it to a file cut short behind our back (a
    // store past the end would fault). False when the system refuses a map:
    // the caller then writes with WriteNow, slower but the same. A mapped
    // file is written with WriteNow or through the map, never with WriteAt,
    // whose buffered bytes could land over newer stores.
    bool Map();
    // The mapped bytes [offset, offset + count), or null when not all of them
    // are mapped.
    char* Mapped(uint64_t offset, size_t count) const {
        return map_ && offset + count <= mapSize_ ? map_ + offset : nullptr;
    }
    void Unmap() noexcept;
    // Largest number of bytes held back before they are written.
    static constexpr size_t kBufferLimit = 1 << 20;

    // The largest size of a table or memo file: 2 GiB, the limit of the
    // xBase programs that read them and of their 32-bit offsets.
    static constexpr uint64_t kSizeLimit = uint64_t(1) << 31;
    static uint64_t SizeLimit();
    // Lowers the limit so that tests reach it with small files; 0 restores it.
    static void SetSizeLimitForTests(uint64_t limit);
    // Fails when this file would have to grow to `end` bytes past the limit;
    // `what()` names what was to be written ("record 12", "memo value"), and
    // is called only then: writes within the limit build no text.
    template <class TWhat>
    void CheckSizeLimit(uint64_t end, TWhat&& what) const {
        if (end > SizeLimit()) PastSizeLimit(end, what());
    }

    // Bytes read at once when reads follow one another.
    static constexpr size_t kReadAheadLimit = 64 * 1024;

private:
    [[noreturn]] void PastSizeLimit(uint64_t end, const std::string& what) const;
    void WriteFully(uint64_t offset, const void* data, size_t count);
    size_t ReadFully(uint64_t offset, char* out, size_t count);
    // The read-ahead block is what the file holds: the bytes written
    // through it are copied into it; a map or a cut file drops it.
    void PatchReadAhead(uint64_t offset, const char* data, size_t count);
    void DropReadAhead() { aheadSize_ = 0; }

    std::string path_;
    std::string writeErrorText_ = "Written %d bytes instead of %d";
    std::string outOfSpace_;  // set by the first write the disk had no room for
    int fd_ = -1;
    char* map_ = nullptr;  // shared map of the first mapSize_ bytes
    uint64_t mapSize_ = 0;
    uint64_t pendingOffset_ = 0;
    std::string pending_;
    uint64_t lastReadEnd_ = UINT64_MAX;  // where the last read ended
    uint64_t aheadOffset_ = 0;           // the read-ahead block: the file's bytes
    size_t aheadSize_ = 0;               // [aheadOffset_, aheadOffset_ + aheadSize_)
    std::string ahead_;
};

}  // namespace kalverin
