/*
 * Routes the store's warnings to one process-wide handler, or to standard error when none is set,
 * under a mutex. DBFWarningOnce filters repeats by subject and kind before handing text on.
 */
#include "dbf/formats/DBFWarnings.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "base/Error.h"

namespace kalverin {

namespace {
std::mutex& HandlerMutex() {
    static std::mutex mutex;
    return mutex;
}
TDBFWarningHandler& Handler() {
    static TDBFWarningHandler handler;
    return handler;
}
}  // namespace

void SetDBFWarningHandler(TDBFWarningHandler handler) {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    Handler() = std::move(handler);
}

void DBFWarning(const std::string& text) {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    // The handler runs with the lock held, so calls from several threads reach it one at a time.
    if (Handler()) Handler()(text);
    else std::fprintf(stderr, "warning: %s\n", text.c_str());
}

void DBFWarningOfCaught(const std::string& context) noexcept {
    try {
        // Building the text can itself throw; the catch below keeps the function noexcept.
        DBFWarning(context + ": " + CaughtExceptionText());
    } catch (...) {
        // Out of memory while warning: the clean-up goes on without the line.
    }
}

void DBFWarningOnce(const std::string& subject, const std::string& kind, const std::string& text) {
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::string>> told;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // emplace reports false for a pair already seen. The lock is released before warning, so
        // this mutex and the handler's are never held together.
        if (!told.emplace(subject, kind).second) return;
    }
    DBFWarning(text);
}

}  // namespace kalverin
