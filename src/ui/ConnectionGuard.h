#pragma once
// A side's connection may be used by the main thread (object tree, dialogs)
// and by the worker of a SQL window that shares it. Every use takes the
// connection's mutex; the main thread never waits for it, it reports the
// connection as busy instead, so a long statement cannot freeze the window.

#include <mutex>

namespace kalverin {

class TUniConnection;

// The mutex of a connection (made on first use, kept for the process).
std::mutex& ConnectionMutex(const TUniConnection* connection);

// Takes the mutex without waiting; fails with "The connection is busy ..."
// when a statement runs on it.
class TConnectionUse {
public:
    explicit TConnectionUse(const TUniConnection* connection);
    ~TConnectionUse() = default;
    TConnectionUse(const TConnectionUse&) = delete;
    TConnectionUse& operator=(const TConnectionUse&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace kalverin
