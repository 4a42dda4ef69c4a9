#pragma once
// The pieces a session run needs to convert several items at once: a queue
// that hands work from the item threads to the thread that runs the session
// (TWorkQueue), connections of an item thread's own, copied from the logged-on
// sides (TWorkerConnections), a private copy of the session's options from
// which each item thread loads its own session (TSessionCopyFile), and the
// grouping of items that write one file (they run one after another). TWorkQueue may be used from any thread; the
// others belong to one.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "session/ConvertContext.h"

namespace kalverin {

class TDBObjectFactory;
class TDBConvertObjectFactory;
class TConvertSession;
class TNToNItemMapOptions;

class TWorkQueue {
public:
    // Hands `work` to the thread in RunUntilClosed; work runs in the order posted.
    void Post(std::function<void()> work);
    // Lets RunUntilClosed return once the work posted before it has run.
    void Close();
    // Runs posted work on the calling thread until Close.
    void RunUntilClosed();

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> work_;
    bool closed_ = false;
};

class TWorkerConnections {
public:
    // Factories of the same kinds as `from`'s, their connections set up as
    // `from`'s are (server, port, database, login, driver options; through the
    // same tunnel end when there is one), not yet connected.
    explicit TWorkerConnections(const TConvertContext& from);
    ~TWorkerConnections();
    TWorkerConnections(const TWorkerConnections&) = delete;
    TWorkerConnections& operator=(const TWorkerConnections&) = delete;

    // Connects both sides; raises with the server's message.
    void Connect();
    const TConvertContext& Context() const { return context_; }
    // Cancels the statement the source side runs (another thread may call it).
    void Cancel();
    // Breaks the source side's connection when a cancel did not end its wait.
    void Abort();
    // Checks each side before an item and connects it again when it was lost.
    const std::vector<std::function<bool()>>& Checks() const { return checks_; }

private:
    std::unique_ptr<TDBObjectFactory> source_;
    std::unique_ptr<TDBObjectFactory> dest_;
    std::unique_ptr<TDBConvertObjectFactory> sourceConvert_;
    std::unique_ptr<TDBConvertObjectFactory> destConvert_;
    TConvertContext context_;
    std::vector<std::function<bool()>> checks_;
};

class TSessionCopyFile {
public:
    // Writes the session's options into a file of a new folder that only the
    // user may read; raises when that fails.
    explicit TSessionCopyFile(TConvertSession& session);
    ~TSessionCopyFile();
    TSessionCopyFile(const TSessionCopyFile&) = delete;
    TSessionCopyFile& operator=(const TSessionCopyFile&) = delete;

    // A new session of the same kind with the copied options, loaded with the
    // calling thread's convert context.
    std::unique_ptr<TConvertSession> Load() const;

private:
    TConvertSession& session_;
    std::string folder_;
    std::string file_;
};

// The items 0 .. Count()-1 of a many-to-many map, grouped so that items
// writing one file run in one group: the same destination table (names
// compared without letter case as a DBF folder names files; a table "To Be
// Created" named by its source table, without the schema an item names when
// `sourceSchema` is empty), or the same bad file (named after the source
// table). Groups in the order of their first item, items in session order.
std::vector<std::vector<size_t>> GroupItemsSharingFiles(const TNToNItemMapOptions& map,
                                                        const std::string& sourceSchema);

}  // namespace kalverin
