#include "dbf/sql/DBFReplaceTable.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/files/DBFFileSwap.h"
#include "dbf/formats/DBFWarnings.h"
#include "dbf/sql/DBFData.h"
#include "dbf/sql/DBFDatabase.h"

namespace kalverin {

namespace fs = std::filesystem;

namespace {

constexpr const char* FolderPrefix = ".kalverin-replace-";
// A copy folder is made under this prefix, the process id and a number, and
// takes its place only once its lock is held, so that no other connection
// ever meets it unlocked and takes it for a dead run's.
constexpr const char* StagingPrefix = ".kalverin-staging-";
constexpr const char* LockName = "lock";

std::string SystemError() { return std::strerror(errno); }

// Brings a file to the disk; fails naming the path.
void SyncPath(const std::string& path) {
    if (const int error = SyncToDisk(path); error != 0)
        throw EKalverinError("Cannot flush \"" + path + "\" to the disk: " + std::strerror(error));
}

// Opens and locks the lock file of a copy folder; -1 when another holder has it.
int LockFolder(const std::string& folder, bool create) {
    const std::string path = folder + "/" + LockName;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (fd < 0) {
        if (create) throw EKalverinError("Cannot create \"" + path + "\": " + SystemError());
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    // The holder may have removed its folder, and a new one may stand in its
    // place, between our open and our lock: the lock counts only when it is
    // on the file that is there now.
    struct stat held {
    }, there{};
    if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &there) != 0 || held.st_ino != there.st_ino ||
        held.st_dev != there.st_dev) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A folder name of `parent` that no other process or thread uses.
std::string StagingName(const std::string& parent) {
    static std::atomic<unsigned> made{0};
    return parent + "/" + StagingPrefix + std::to_string(::getpid()) + "-" + std::to_string(made++);
}

// Removes copy folder `folder` of `parent`, whose lock the caller holds: it
// leaves its name at once (renamed to a staging name) so that a new copy
// folder of the same table is never taken for it.
void RemoveLockedFolder(const std::string& parent, const std::string& folder) noexcept {
    try {
        std::error_code error;
        const std::string staging = StagingName(parent);
        fs::remove_all(::rename(folder.c_str(), staging.c_str()) == 0 ? staging : folder, error);
    } catch (...) {
        // Out of memory: the copy stays for the next connection to remove.
    }
}

// A new, empty copy folder at `folder`, its lock already held in `lockFd`.
// False when another conversion's copy is there.
bool CreateLockedFolder(const std::string& parent, const std::string& folder, int& lockFd) {
    const std::string staging = StagingName(parent);
    std::error_code error;
    fs::create_directory(staging, error);
    if (error) throw EKalverinError("Cannot create \"" + staging + "\": " + error.message());
    lockFd = LockFolder(staging, true);
    if (::rename(staging.c_str(), folder.c_str()) == 0) return true;
    const int renameError = errno;
    ::close(lockFd);
    lockFd = -1;
    fs::remove_all(staging, error);
    if (renameError == EEXIST || renameError == ENOTEMPTY) return false;
    errno = renameError;
    throw EKalverinError("Cannot create \"" + folder + "\": " + SystemError());
}

// Whether the process that made staging folder `name` is gone.
bool StagingOfDeadProcess(const std::string& name) {
    const std::string rest = name.substr(std::string(StagingPrefix).size());
    const long pid = std::strtol(rest.c_str(), nullptr, 10);
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

TDBFReplaceTable::~TDBFReplaceTable() { Discard(); }

void TDBFReplaceTable::Begin(TDBFDatabase& database, const std::string& table) {
    Discard();
    TDBFData* old = database.FindTable(table);
    if (!old) throw EKalverinError(FormatMessage("Table %s not found", {table}));
    database_ = &database;
    table_ = old->Name();
    folder_ = database.Path() + "/" + FolderPrefix + UpperAscii(table_);
    const std::string busy = "The table " + table_ + " is being replaced by another conversion";
    try {
        std::error_code error;
        if (fs::exists(folder_, error)) {
            // An abandoned copy of an earlier run goes; one another
            // conversion holds stays.
            const int abandoned = LockFolder(folder_, false);
            if (abandoned < 0) {
                folder_.clear();  // not ours to remove
                throw EKalverinError(busy);
            }
            RemoveLockedFolder(database.Path(), folder_);
            ::close(abandoned);
        }
        if (!CreateLockedFolder(database.Path(), folder_, lockFd_)) {
            folder_.clear();  // not ours to remove
            throw EKalverinError(busy);
        }

        old->Flush();
        files_ = old->File().WriteEmptyCopy(folder_);
        workName_ = "KVREPLACE_" + table_;
        database.RegisterTable(workName_, files_.back().first);
        database.FindTable(workName_)->File().ZapTable();
        database.FindTable(workName_)->Flush();
    } catch (...) {
        Discard();
        throw;
    }
}

void TDBFReplaceTable::Commit() {
    if (!Active()) return;
    TDBFDatabase& database = *database_;
    database.UnregisterTable(workName_);
    workName_.clear();
    // The copies are on the disk before the journal promises them; until the
    // journal is there, a failure leaves the old table as it was.
    std::vector<TFileSwapStep> steps;
    for (const auto& [copy, target] : files_) {
        SyncPath(copy);
        steps.push_back({copy, target});
    }
    const std::string tableFile = files_.back().second;
    database.UnregisterTable(table_);
    swapping_ = true;
    SwapTableFiles(tableFile, steps);
    swapping_ = false;
    Release();
    database.RegisterTable(table_, tableFile);
}

void TDBFReplaceTable::Discard() noexcept {
    if (database_ && !workName_.empty()) {
        try {
            database_->UnregisterTable(workName_);
        } catch (...) {
            DBFWarningOfCaught("The copy " + workName_ + " of table " + table_ + " could not be closed");
        }
    }
    workName_.clear();
    Release();
}

void TDBFReplaceTable::Release() noexcept {
    // A swap cut short keeps the files its journal still has to move.
    if (!folder_.empty() && !swapping_ && database_) RemoveLockedFolder(database_->Path(), folder_);
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
    folder_.clear();
    files_.clear();
    database_ = nullptr;
    swapping_ = false;
}

void FinishPendingReplaces(const std::string& folder) {
    std::error_code error;
    std::vector<std::string> pending;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::error_code statError;
        if (!entry.is_directory(statError)) continue;
        const std::string name = entry.path().filename().string();
        if (name.rfind(FolderPrefix, 0) == 0) pending.push_back(entry.path().string());
        else if (name.rfind(StagingPrefix, 0) == 0 && StagingOfDeadProcess(name))
            fs::remove_all(entry.path(), statError);
    }
    for (const std::string& copyFolder : pending) {
        // A copy folder is held by its conversion from the moment it has its
        // name until it loses it; one whose lock can be taken is a dead
        // run's.
        const int fd = LockFolder(copyFolder, false);
        if (fd < 0) continue;
        try {
            // A swap cut short moves the rest of the new table out of the
            // copy first (its journal names them); without a journal the
            // old table was never touched and the copy goes.
            std::vector<std::string> tables;
            for (const auto& entry : fs::directory_iterator(copyFolder, error))
                if (SameText(entry.path().extension().string(), ".dbf"))
                    tables.push_back(entry.path().filename().string());
            for (const std::string& name : tables) FinishTableFileSwap(folder + "/" + name);
            RemoveLockedFolder(folder, copyFolder);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
    }
}

}  // namespace kalverin
