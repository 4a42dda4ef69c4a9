#pragma once
// TOdbcSockets: the TCP sockets an ODBC connection opened, found by comparing
// the process's open sockets before and after the driver connected. It turns
// on TCP keepalive for them (a dead link is noticed within minutes) and can
// shut them down from another thread, which ends a call the driver is
// blocked in. The descriptors stay open: the driver closes them, and a
// descriptor reused for another socket since is recognised and left alone.
// Guarded by its own lock.

#include <mutex>
#include <vector>

#include <sys/types.h>

namespace kalverin {

class TOdbcSockets {
public:
    // The socket descriptors of the process now, with their inode numbers.
    struct TSocket {
        int Fd = -1;
        ino_t Inode = 0;
    };
    static std::vector<TSocket> Snapshot();

    // Takes the sockets found now that `before` did not hold.
    void TakeNew(const std::vector<TSocket>& before);
    // Sets SO_KEEPALIVE: probes after a minute idle, then every 10 seconds.
    void KeepAlive();
    // A login begins: `before` are the sockets the process had, so that a
    // Shutdown during the login finds the login's own sockets and ends it.
    void BeginLogin(const std::vector<TSocket>& before);
    // The login ended; true when a Shutdown came while it ran.
    bool EndLogin();
    // Shuts the sockets down: blocked reads and writes on them return.
    void Shutdown();
    void Clear();

private:
    // The sockets now that `before` does not hold (the lock held).
    void TakeNewLocked(const std::vector<TSocket>& before);

    std::mutex mutex_;
    std::vector<TSocket> sockets_;
    bool loggingIn_ = false;
    bool loginShutDown_ = false;
    std::vector<TSocket> beforeLogin_;
};

}  // namespace kalverin
