#include "dbf/sql/DBFReplaceTable.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/DBFFileSwap.h"
#include "dbf/DBFWarnings.h"
#include "dbf/sql/DBFData.h"
#include "dbf/sql/DBFDatabase.h"

namespace kalverin {

namespace fs = std::filesystem;

namespace {

constexpr const char* FolderPrefix = ".kalverin-replace-";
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
    return fd;
}

// Whether another process holds the copy folder `folder`.
bool HeldElsewhere(const std::string& folder) {
    const int fd = LockFolder(folder, false);
    if (fd >= 0) ::close(fd);
    std::error_code error;
    return fd < 0 && fs::exists(folder + "/" + LockName, error);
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
            if (HeldElsewhere(folder_)) {
                folder_.clear();  // not ours to remove
                throw EKalverinError(busy);
            }
            fs::remove_all(folder_, error);  // an abandoned copy of an earlier run
        }
        fs::create_directory(folder_, error);
        if (error) throw EKalverinError("Cannot create \"" + folder_ + "\": " + error.message());
        lockFd_ = LockFolder(folder_, true);
        if (lockFd_ < 0) throw EKalverinError(busy);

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
    if (!folder_.empty() && !swapping_) {
        std::error_code error;
        fs::remove_all(folder_, error);
    }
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
        if (entry.is_directory(statError) && entry.path().filename().string().rfind(FolderPrefix, 0) == 0)
            pending.push_back(entry.path().string());
    }
    for (const std::string& copyFolder : pending) {
        const int fd = LockFolder(copyFolder, false);
        if (fd < 0 && fs::exists(copyFolder + "/" + LockName, error)) continue;  // still being written
        try {
            // A swap cut short moves the rest of the new table out of the
            // copy first (its journal names them); without a journal the
            // old table was never touched and the copy goes.
            std::vector<std::string> tables;
            for (const auto& entry : fs::directory_iterator(copyFolder, error))
                if (SameText(entry.path().extension().string(), ".dbf"))
                    tables.push_back(entry.path().filename().string());
            for (const std::string& name : tables) FinishTableFileSwap(folder + "/" + name);
            fs::remove_all(copyFolder, error);
        } catch (...) {
            if (fd >= 0) ::close(fd);
            throw;
        }
        if (fd >= 0) ::close(fd);
    }
}

}  // namespace kalverin
