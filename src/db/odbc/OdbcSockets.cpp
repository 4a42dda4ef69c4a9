/*
 * Finds the TCP sockets an ODBC driver opened by listing /proc/self/fd before and after a login
 * and keeping the new ones. Each socket is identified by descriptor number and inode. Connect
 * calls BeginLogin, EndLogin, TakeNew and KeepAlive in that order. Shutdown may come from another
 * thread at any time, and during a login it finds the new sockets itself. Every member except
 * Snapshot takes the lock.
 */
#include "db/odbc/OdbcSockets.h"

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace kalverin {

namespace {

// The inode of descriptor `fd` when it is a socket, else 0.
ino_t SocketInode(int fd) {
    struct stat st {};
    // A failed fstat (as for a descriptor closed meanwhile) and every non-socket give 0, which
    // Snapshot skips.
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return 0;
    return st.st_ino;
}

bool IsTcp(int fd) {
    int type = 0;
    socklen_t length = sizeof type;
    sockaddr_storage address{};
    socklen_t addressLength = sizeof address;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0) return false;
    // Unix-domain and datagram sockets are excluded.
    return address.ss_family == AF_INET || address.ss_family == AF_INET6;
}

}  // namespace

std::vector<TOdbcSockets::TSocket> TOdbcSockets::Snapshot() {
    std::vector<TSocket> out;
    DIR* dir = opendir("/proc/self/fd");
    // Without /proc nothing is found, so keepalive and Shutdown have no sockets to act on.
    if (!dir) return out;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which do not parse as numbers, and the descriptor of the directory
        // being listed.
        if (end == entry->d_name || *end != '\0' || fd == dirfd(dir)) continue;
        if (const ino_t inode = SocketInode(static_cast<int>(fd))) out.push_back({static_cast<int>(fd), inode});
    }
    closedir(dir);
    return out;
}

void TOdbcSockets::TakeNew(const std::vector<TSocket>& before) {
    std::lock_guard<std::mutex> lock(mutex_);
    TakeNewLocked(before);
}

void TOdbcSockets::BeginLogin(const std::vector<TSocket>& before) {
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.clear();
    beforeLogin_ = before;
    loggingIn_ = true;
    loginShutDown_ = false;
}

bool TOdbcSockets::EndLogin() {
    std::lock_guard<std::mutex> lock(mutex_);
    loggingIn_ = false;
    beforeLogin_.clear();
    return loginShutDown_;
}

void TOdbcSockets::TakeNewLocked(const std::vector<TSocket>& before) {
    sockets_.clear();
    for (const TSocket& s : Snapshot()) {
        const bool old = std::any_of(before.begin(), before.end(),
                                     [&](const TSocket& b) { return b.Fd == s.Fd && b.Inode == s.Inode; });
        if (!old && IsTcp(s.Fd)) sockets_.push_back(s);
    }
}

void TOdbcSockets::KeepAlive() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const TSocket& s : sockets_) {
        // The inode check skips a descriptor that the driver closed and the process reused for
        // something else.
        if (SocketInode(s.Fd) != s.Inode) continue;
        // With these values, a silent peer is given up about 60 + 6 × 10 = 120 seconds after the
        // last traffic.
        int on = 1, idle = 60, interval = 10, count = 6;
        setsockopt(s.Fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        setsockopt(s.Fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        setsockopt(s.Fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        setsockopt(s.Fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    }
}

void TOdbcSockets::Shutdown() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (loggingIn_) {
        // The driver's sockets are not known yet: those opened since the
        // login began are its.
        TakeNewLocked(beforeLogin_);
        loginShutDown_ = true;
    }
    for (const TSocket& s : sockets_)
        if (SocketInode(s.Fd) == s.Inode) shutdown(s.Fd, SHUT_RDWR);
}

void TOdbcSockets::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.clear();
}

}  // namespace kalverin
