/*
 * Gives each connection pointer its own mutex from a map guarded by a second mutex, and lets
 * TConnectionUse hold it for one scope without waiting.
 */
#include "ui/ConnectionGuard.h"

#include <map>
#include <memory>

#include "base/Error.h"

namespace kalverin {

std::mutex& ConnectionMutex(const TUniConnection* connection) {
    static std::mutex tableLock;
    static std::map<const TUniConnection*, std::unique_ptr<std::mutex>> mutexes;
    std::lock_guard<std::mutex> guard(tableLock);
    auto& slot = mutexes[connection];
    // Held through unique_ptr because a mutex cannot be moved; entries are never removed.
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

TConnectionUse::TConnectionUse(const TUniConnection* connection)
    : lock_(ConnectionMutex(connection), std::try_to_lock) {
    if (!lock_.owns_lock())
        throw EKalverinError(
            "The connection is busy running a statement of a SQL window; stop it or wait until it ends.");
}

}  // namespace kalverin
