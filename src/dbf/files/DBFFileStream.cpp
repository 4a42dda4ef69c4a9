/*
 * Wraps one open file descriptor with three views of the file that must stay in step: a single
 * contiguous run of pending bytes in pending_, written by Flush; a read-ahead block in ahead_ that
 * mirrors the file's bytes; and an optional shared map. Every path that could let one view
 * disagree with the file does its part first: reads overlapping the run flush it, writes patch the
 * block, and Map and Truncate flush and drop the block. One global size limit is checked before
 * any write is buffered, and the first out-of-space failure latches so that every later write
 * fails the same way.
 */
#include "dbf/files/DBFFileStream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/Error.h"
#include "base/OutOfSpace.h"

namespace kalverin {

namespace {
std::string SystemError() { return std::strerror(errno); }
// One limit for every stream; relaxed order is enough because only the value itself is read.
std::atomic<uint64_t> sizeLimit{TDBFFileStream::kSizeLimit};
}  // namespace

uint64_t TDBFFileStream::SizeLimit() { return sizeLimit.load(std::memory_order_relaxed); }

void TDBFFileStream::SetSizeLimitForTests(uint64_t limit) {
    sizeLimit.store(limit == 0 ? kSizeLimit : limit, std::memory_order_relaxed);
}

void TDBFFileStream::PastSizeLimit(uint64_t end, const std::string& what) const {
    throw EKalverinError("Cannot write " + what + ": file \"" + path_ + "\" would grow to " + std::to_string(end) +
                         " bytes, past its limit of " + std::to_string(SizeLimit()) +
                         " bytes (2 GiB is the largest table or memo file that xBase programs read)");
}

// A ReadOnly stream is forced to WithTable, so it never takes the flock; 0644 applies only when
// O_CREAT creates the file.
TDBFFileStream::TDBFFileStream(const std::string& path, TMode mode, TSharing sharing) : path_(path) {
    int flags = (mode == TMode::ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
    if (mode == TMode::CreateNew) flags |= O_CREAT;
    if (mode == TMode::ReadOnly) sharing = TSharing::WithTable;
    fd_ = ::open(path.c_str(), flags, 0644);
    if (fd_ < 0) {
        std::string verb = mode == TMode::CreateNew ? "create" : "open";
        throw EKalverinError("Cannot " + verb + " file \"" + path + "\". " + SystemError());
    }
    // LOCK_NB makes a file already locked by another opener fail at once instead of waiting.
    if (sharing == TSharing::Exclusive && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
        throw EKalverinError("Cannot open file \"" + path + "\". It is in use by another process");
    }
    // CreateNew opens without O_EXCL and empties the file only here, after the lock, so a file
    // held by another opener is never cut.
    if (mode == TMode::CreateNew && ::ftruncate(fd_, 0) != 0) {
        std::string reason = SystemError();
        ::close(fd_);
        fd_ = -1;
        throw EKalverinError("Cannot create file \"" + path + "\". " + reason);
    }
}

TDBFFileStream::~TDBFFileStream() {
    try {
        Flush();
    } catch (...) {
        // Destruction cannot report; Close paths flush before this point.
    }
    Unmap();
    if (fd_ >= 0) ::close(fd_);
}

// The buffer is flushed so the map sees the pending bytes, and the read-ahead block is dropped
// because stores through the map bypass it; an existing map of the same size is reused.
bool TDBFFileStream::Map() {
    Flush();
    DropReadAhead();
    const uint64_t size = Size();
    if (map_ && size == mapSize_) return true;
    // A zero size cannot be mapped and a size past SIZE_MAX cannot be addressed, so any old map is
    // dropped and the caller falls back to WriteNow.
    if (size == 0 || size > SIZE_MAX) {
        Unmap();
        return false;
    }
    void* map = map_ ? ::mremap(map_, mapSize_, size, MREMAP_MAYMOVE)
                     : ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED) {
        Unmap();
        return false;
    }
    map_ = static_cast<char*>(map);
    mapSize_ = size;
    return true;
}

void TDBFFileStream::Unmap() noexcept {
    if (map_) ::munmap(map_, mapSize_);
    map_ = nullptr;
    mapSize_ = 0;
}

size_t TDBFFileStream::ReadAt(uint64_t offset, void* data, size_t count) {
    // A read overlapping the pending run flushes it, so the read sees those bytes.
    if (!pending_.empty() && offset < pendingOffset_ + pending_.size() && offset + count > pendingOffset_) Flush();
    auto* out = static_cast<char*>(data);
    // lastReadEnd_ starts at UINT64_MAX, so the first read of a scan never counts as following;
    // only the second read loads a block.
    const bool follows = offset == lastReadEnd_;
    lastReadEnd_ = offset + count;
    if (map_) DropReadAhead();  // stores through the map do not pass here
    else if (aheadSize_ && offset >= aheadOffset_ && offset + count <= aheadOffset_ + aheadSize_) {
        std::memcpy(out, ahead_.data() + (offset - aheadOffset_), count);
        return count;
    } else if (follows && count < kReadAheadLimit) {
        ahead_.resize(kReadAheadLimit);
        // Set to zero before reading, so a throwing read leaves no unfilled block in use.
        aheadSize_ = 0;
        aheadSize_ = ReadFully(offset, ahead_.data(), kReadAheadLimit);
        aheadOffset_ = offset;
        const size_t got = std::min(count, aheadSize_);
        std::memcpy(out, ahead_.data(), got);
        return got;
    }
    return ReadFully(offset, out, count);
}

// Retries on EINTR and stops at end of file, so a short count means the file ended.
size_t TDBFFileStream::ReadFully(uint64_t offset, char* out, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EKalverinError("Cannot read file \"" + path_ + "\" at offset " + std::to_string(offset + done) +
                                 ". " + SystemError());
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// Copies the overlap of the written range into the block. Example: block [4096, 69632), 100 bytes
// written at 4000: 4 bytes from data + 96 land at the block's start.
void TDBFFileStream::PatchReadAhead(uint64_t offset, const char* data, size_t count) {
    const uint64_t from = std::max(offset, aheadOffset_);
    const uint64_t to = std::min(offset + count, aheadOffset_ + aheadSize_);
    if (from < to) std::memcpy(ahead_.data() + (from - aheadOffset_), data + (from - offset), to - from);
}

void TDBFFileStream::WriteAt(uint64_t offset, const void* data, size_t count) {
    // The limit is checked before buffering, so no byte of a refused write is kept.
    CheckSizeLimit(offset + count,
                   [&] { return std::to_string(count) + " bytes at offset " + std::to_string(offset); });
    const auto* in = static_cast<const char*>(data);
    uint64_t end = pendingOffset_ + pending_.size();
    if (pending_.empty()) {
        pendingOffset_ = offset;
        pending_.assign(in, count);
    } else if (offset == end) {
        pending_.append(in, count);
    } else if (offset >= pendingOffset_ && offset < end) {
        size_t at = static_cast<size_t>(offset - pendingOffset_);
        size_t inside = std::min(count, pending_.size() - at);
        std::memcpy(pending_.data() + at, in, inside);
        pending_.append(in + inside, count - inside);
    } else {
        Flush();
        pendingOffset_ = offset;
        pending_.assign(in, count);
    }
    if (pending_.size() >= kBufferLimit) Flush();
}

void TDBFFileStream::WriteNow(uint64_t offset, const void* data, size_t count) {
    CheckSizeLimit(offset + count,
                   [&] { return std::to_string(count) + " bytes at offset " + std::to_string(offset); });
    // Flushing first keeps older buffered bytes from landing later over these.
    Flush();
    WriteFully(offset, data, count);
}

void TDBFFileStream::Flush() {
    if (pending_.empty()) return;
    WriteFully(pendingOffset_, pending_.data(), pending_.size());
    pending_.clear();
    // Capacity above 2 MiB is released, so that one large write does not keep its memory.
    if (pending_.capacity() > kBufferLimit * 2) pending_.shrink_to_fit();
}

void TDBFFileStream::Close() {
    Flush();
    Unmap();
    // fd_ is cleared before close, so a failing close is not repeated by the destructor; EINTR is
    // not reported as a failure.
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        throw EKalverinError("Cannot close file \"" + path_ + "\". " + SystemError());
}

void TDBFFileStream::WriteFully(uint64_t offset, const void* data, size_t count) {
    // Once the disk had no room, every write fails with the first message and drops the buffer.
    if (!outOfSpace_.empty()) {
        pending_.clear();
        throw EKalverinError(outOfSpace_);
    }
    size_t done = 0;
    const auto* in = static_cast<const char*>(data);
    // The block is patched before the bytes are written; a failed write drops it instead.
    PatchReadAhead(offset, in, count);
    while (done < count) {
        ssize_t n = ::pwrite(fd_, in + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            DropReadAhead();  // it may hold bytes the file did not get
            if (IsOutOfSpaceError(errno)) {
                // Nothing more goes to this file: what is buffered is
                // dropped, and every later write fails the same way, so
                // that a header never counts records the file did not get.
                outOfSpace_ = std::string(kOutOfSpaceText) + "file \"" + path_ + "\" cannot take " +
                              std::to_string(count - done) + " bytes at offset " + std::to_string(offset + done) +
                              " (" + SystemError() + ")";
                pending_.clear();
                throw EKalverinError(outOfSpace_);
            }
            throw EKalverinError(FormatMessage(writeErrorText_, {std::to_string(done), std::to_string(count)}) +
                                 " (file \"" + path_ + "\" at offset " + std::to_string(offset + done) + ": " +
                                 SystemError() + ")");
        }
        done += static_cast<size_t>(n);
    }
}

uint64_t TDBFFileStream::Size() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw EKalverinError("Cannot read file \"" + path_ + "\". " + SystemError());
    uint64_t size = static_cast<uint64_t>(st.st_size);
    // Pending bytes past the file's end count toward the size.
    if (!pending_.empty() && pendingOffset_ + pending_.size() > size) size = pendingOffset_ + pending_.size();
    return size;
}

void TDBFFileStream::Truncate(uint64_t size) {
    Flush();
    DropReadAhead();
    // A map past the new end would fault; Map() makes it anew.
    if (size < mapSize_) Unmap();
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
        throw EKalverinError("Cannot resize file \"" + path_ + "\". " + SystemError());
}

}  // namespace kalverin
