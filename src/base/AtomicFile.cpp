#include "base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/Error.h"

namespace kalverin {

namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
    throw EKalverinError("Cannot write \"" + path + "\": " + std::strerror(error));
}

// The folder that holds `path` ("." for a bare name).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int SyncToDisk(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = 0;
    while (::fsync(fd) != 0 && (error = errno) == EINTR) error = 0;
    ::close(fd);
    return error == EINVAL ? 0 : error;
}

void WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode) {
    const std::string temp = path + ".tmp";
    int fd = -1;
    while ((fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode)) < 0 && errno == EINTR) {}
    if (fd < 0) Fail(path, errno);
    auto abandon = [&](int error) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        Fail(path, error);
    };
    // The mode asked for, whatever the umask or an older temporary file had.
    if (::fchmod(fd, mode) != 0) abandon(errno);
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) abandon(n < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(n);
    }
    // The content reaches the disk before the name does: after a crash the
    // path holds the old file or the whole new one, never an empty one.
    while (::fsync(fd) != 0)
        if (errno != EINTR) abandon(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR) abandon(errno);
    if (std::rename(temp.c_str(), path.c_str()) != 0) abandon(errno);
    if (const int error = SyncToDisk(FolderOf(path)); error != 0) Fail(path, error);
}

}  // namespace kalverin
