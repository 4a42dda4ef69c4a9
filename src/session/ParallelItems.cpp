/*
 * Supplies the parts for running items on several threads at once. Threads post work to a
 * TWorkQueue, and the thread in RunUntilClosed drains it in posting order. TWorkerConnections
 * copies the logged-on context into unconnected factories of its own, and TSessionCopyFile writes
 * the session's options to a private file from which Load makes independent sessions.
 * GroupItemsSharingFiles decides which checked items must stay together because they write one
 * table file or one bad file. Only the queue takes a lock.
 */
#include "session/ParallelItems.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "db/creators/DBFTableCreator.h"
#include "db/DBObjectFactory.h"
#include "db/UniConnection.h"
#include "db/logon/DBLogon.h"
#include "session/ConvertSession.h"
#include "session/NToNItemMapOptions.h"
#include "session/SessionObjectFactory.h"

namespace kalverin {

// --- TWorkQueue

void TWorkQueue::Post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        // Queued under the lock; the notify comes after the lock is released, so the woken runner
        // does not block on the mutex at once.
        work_.push_back(std::move(work));
    }
    posted_.notify_one();
}

void TWorkQueue::Close() {
    {
        std::lock_guard lock(mutex_);
        // Closing discards nothing: RunUntilClosed keeps running entries until the deque is empty.
        closed_ = true;
    }
    // Only one waiting thread is woken; a second thread waiting in RunUntilClosed would sleep
    // until more work is posted.
    posted_.notify_one();
}

void TWorkQueue::RunUntilClosed() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Sleeps until there is work or the queue is closed; the predicate also covers spurious
        // wakeups.
        posted_.wait(lock, [this] { return closed_ || !work_.empty(); });
        // Returning needs both closed_ and an empty deque, so any work queued when this is checked
        // still runs, even work posted after Close.
        if (work_.empty()) return;
        auto work = std::move(work_.front());
        work_.pop_front();
        // The lock is dropped while the work runs, so other threads can Post meanwhile and a work
        // item may itself Post without deadlocking.
        lock.unlock();
        work();
        lock.lock();
    }
}

// --- TWorkerConnections

namespace {

// A factory of `side`'s kind whose connection is set up as `side`'s is.
std::unique_ptr<TDBObjectFactory> CopyOfSide(const TDBObjectFactory& side) {
    // Only the database type and the logon settings are carried over; the new connection is left
    // unconnected.
    auto copy = std::make_unique<TDBObjectFactory>(side.GetDBType());
    CopyLogonSettings(*side.GetConnection(), *copy->GetConnection());
    return copy;
}

}  // namespace

TWorkerConnections::TWorkerConnections(const TConvertContext& from) {
    if (from.SourceDB) source_ = CopyOfSide(*from.SourceDB);
    // When both sides are one factory, no second copy is made and dest_ stays null; the
    // destination then shares the source copy's connection.
    if (from.DestDB && from.DestDB != from.SourceDB) dest_ = CopyOfSide(*from.DestDB);
    TDBObjectFactory* dest = from.DestDB == from.SourceDB ? source_.get() : dest_.get();
    sourceConvert_ = std::make_unique<TDBConvertObjectFactory>();
    destConvert_ = std::make_unique<TDBConvertObjectFactory>();
    if (source_) sourceConvert_->SetConnection(source_->GetConnection());
    if (dest) destConvert_->SetConnection(dest->GetConnection());
    // Every pointer in the context points into this object, so the context is valid only while the
    // object lives.
    context_ = {source_.get(), dest, sourceConvert_.get(), destConvert_.get()};
    // Iterating source_ and dest_ rather than `dest` gives one check per distinct connection, so a
    // shared destination is not checked twice.
    for (TDBObjectFactory* side : {source_.get(), dest_.get()}) {
        if (side) checks_.push_back([side] { return side->GetDBLogon()->EnsureConnected(); });
    }
}

TWorkerConnections::~TWorkerConnections() = default;

void TWorkerConnections::Connect() {
    // dest_ is null when the destination shares the source's factory, so a shared connection is
    // connected only once.
    if (source_) source_->GetConnection()->Connect();
    if (dest_) dest_->GetConnection()->Connect();
}

void TWorkerConnections::Cancel() {
    // Acts on the source connection alone; the destination connection is left as it is.
    if (source_) source_->GetConnection()->Cancel();
}

void TWorkerConnections::Abort() {
    if (source_) source_->GetConnection()->Abort();
}

// --- TSessionCopyFile

TSessionCopyFile::TSessionCopyFile(TConvertSession& session) : session_(session) {
    std::error_code ec;
    // mkdtemp replaces the trailing XXXXXX in place, so the buffer of `pattern` itself becomes the
    // folder's name.
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "kalverin-items-XXXXXX").string();
    // Falls back to /tmp when the system temp folder cannot be found.
    if (ec) pattern = "/tmp/kalverin-items-XXXXXX";
    // mkdtemp creates the folder with owner-only permissions and fails rather than reuse a name
    // that exists.
    if (!::mkdtemp(pattern.data()))
        throw EKalverinError("Cannot create a folder for the session's copy in " + pattern + ": " +
                             std::strerror(errno));
    folder_ = pattern;
    // Example: DefaultExt "ini" gives <folder>/session.ini; an empty DefaultExt gives session.ula.
    file_ = folder_ + "/session." + (session.FileSetting.DefaultExt.empty() ? "ula" : session.FileSetting.DefaultExt);
    session.SaveOptions(file_);
}

TSessionCopyFile::~TSessionCopyFile() {
    std::error_code ec;
    // The error-code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left behind without notice.
    std::filesystem::remove_all(folder_, ec);
}

std::unique_ptr<TConvertSession> TSessionCopyFile::Load() const {
    // Each call makes a separate session, so every caller gets its own option objects read from
    // the same file.
    auto copy = CurrentSessionObjectFactory().NewSession(session_.ConvertType());
    copy->SectionName = session_.SectionName;
    copy->LoadOptions(file_);
    // SectionName is copied before LoadOptions runs; the strict flag is copied after it, from the
    // live session rather than the file.
    copy->DestSet().SetStrict(session_.DestSet().Strict());
    // The items remember their watermarks where the session does, not beside the copy.
    copy->WatermarkFile = session_.WatermarkFilePath();
    return copy;
}

// --- grouping

std::vector<std::vector<size_t>> GroupItemsSharingFiles(const TNToNItemMapOptions& map,
                                                        const std::string& sourceSchema) {
    // A group holds its item numbers and the file keys of every member; keys may repeat after
    // merges, which only lengthens the lookups.
    struct TGroup {
        std::vector<size_t> items;
        std::vector<std::string> keys;
    };
    std::vector<TGroup> groups;
    // Walks the checked entries only; k is the position among them, mapped through GetOriginIndex
    // to its Items() entry.
    for (size_t k = 0; k < map.Count(); ++k) {
        const TItemMapItem& entry = map.Items()[map.GetOriginIndex(k)];
        // The source table without the schema an item names when the set has none.
        std::string source = Trim(entry.SourceName);
        const auto dot = source.rfind('.');
        // Example: with sourceSchema empty, "dbo.Orders" becomes "Orders"; with a schema set, the
        // full text stays.
        if (Trim(sourceSchema).empty() && dot != std::string::npos) source = source.substr(dot + 1);
        // A table "To Be Created" is named like its source table; the name as
        // a DBF folder names the table's file, compared without letter case.
        std::string dest = Trim(entry.DestName);
        if (SameText(dest, ToBeCreated)) dest = source;
        // The bad file is named after the source table without its schema.
        std::string badFile = Trim(entry.SourceName);
        if (const auto at = badFile.rfind('.'); at != std::string::npos) badFile = badFile.substr(at + 1);
        // The prefixes keep a table key and a bad-file key that have the same name from matching
        // each other.
        const std::vector<std::string> keys = {"table:" + UpperAscii(SafeDBFTableName(dest)),
                                               "bad:" + UpperAscii(badFile)};
        // The item joins every group that shares a file with it; they become one.
        TGroup joined;
        // Every group that shares either key is absorbed and erased, so an item linking two
        // earlier groups merges them. Example: item 0 writes table ORDERS and item 1 table LINES,
        // giving two groups; item 2 writes table ORDERS and its source is named Lines, so both
        // groups join it as {0,1,2}.
        for (auto it = groups.begin(); it != groups.end();) {
            const bool shares = std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
                return std::find(it->keys.begin(), it->keys.end(), key) != it->keys.end();
            });
            if (!shares) {
                ++it;
                continue;
            }
            joined.items.insert(joined.items.end(), it->items.begin(), it->items.end());
            joined.keys.insert(joined.keys.end(), it->keys.begin(), it->keys.end());
            it = groups.erase(it);
        }
        joined.items.push_back(k);
        joined.keys.insert(joined.keys.end(), keys.begin(), keys.end());
        // Merged groups can interleave, so the items are sorted back into session order.
        std::sort(joined.items.begin(), joined.items.end());
        groups.push_back(std::move(joined));
    }
    // A merge appends its group last, so groups are sorted by their first item to restore session
    // order.
    std::sort(groups.begin(), groups.end(),
              [](const TGroup& a, const TGroup& b) { return a.items.front() < b.items.front(); });
    std::vector<std::vector<size_t>> result;
    for (auto& group : groups) result.push_back(std::move(group.items));
    return result;
}

}  // namespace kalverin
