#include "dbf/sql/DBFReplaceTable.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/DBFWarnings.h"
#include "dbf/sql/DBFData.h"
#include "dbf/sql/DBFDatabase.h"

namespace kalverin {

namespace fs = std::filesystem;

namespace {

constexpr const char* FolderPrefix = ".kalverin-replace-";
constexpr const char* LockName = "lock";
constexpr const char* MarkerName = "swap";

void (*stepHook)(int) = nullptr;

std::string SystemError() { return std::strerror(errno); }

// Brings a file, or a folder's entries, to the disk; fails naming the path.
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

void RenameFile(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw EKalverinError("Cannot rename \"" + from + "\" to \"" + to + "\": " + SystemError());
}

// The marker: one "copy<TAB>target" line per file.
void WriteMarker(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string temp = folder + "/" + MarkerName + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const auto& [copy, target] : files) out << copy << '\t' << target << '\n';
        out.flush();
        if (!out) throw EKalverinError("Cannot write \"" + temp + "\"");
    }
    SyncPath(temp);
    RenameFile(temp, folder + "/" + MarkerName);
    SyncPath(folder);
}

// Renames what the marker lists and is still there; true when a marker was found.
bool RollForward(const std::string& folder) {
    std::ifstream in(folder + "/" + MarkerName, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string copy = line.substr(0, tab), target = line.substr(tab + 1);
        std::error_code error;
        if (fs::exists(copy, error)) RenameFile(copy, target);
    }
    return true;
}

}  // namespace

void TDBFReplaceTable::SetStepHook(void (*hook)(int)) { stepHook = hook; }

TDBFReplaceTable::~TDBFReplaceTable() { Discard(); }

void TDBFReplaceTable::Begin(TDBFDatabase& database, const std::string& table) {
    Discard();
    TDBFData* old = database.FindTable(table);
    if (!old) throw EKalverinError(FormatMessage("Table %s not found", {table}));
    database_ = &database;
    table_ = old->Name();
    folder_ = database.Path() + "/" + FolderPrefix + UpperAscii(table_);
    try {
        std::error_code error;
        fs::remove_all(folder_, error);  // an abandoned copy of an earlier run
        fs::create_directory(folder_, error);
        if (error) throw EKalverinError("Cannot create \"" + folder_ + "\": " + error.message());
        lockFd_ = LockFolder(folder_, true);
        if (lockFd_ < 0) throw EKalverinError("The table " + table_ + " is being replaced by another conversion");

        TDBFDBase& file = old->File();
        old->Flush();
        const std::string tableFile = old->FileName();
        files_.clear();
        std::vector<std::string> sources{tableFile, file.MemoFileName()};
        for (const std::string& index : file.IndexFileNames()) sources.push_back(index);
        for (const std::string& source : sources) {
            if (source.empty() || !fs::exists(source, error)) continue;
            const std::string copy = folder_ + "/" + fs::path(source).filename().string();
            fs::copy_file(source, copy, fs::copy_options::overwrite_existing, error);
            if (error) throw EKalverinError("Cannot copy \"" + source + "\" to \"" + copy + "\": " + error.message());
            files_.emplace_back(copy, source);
        }
        workName_ = "KVREPLACE_" + table_;
        database.RegisterTable(workName_, folder_ + "/" + fs::path(tableFile).filename().string());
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
    // The copies are on the disk before the marker promises them; until the
    // marker is there, a failure leaves the old table as it was.
    for (const auto& [copy, target] : files_) SyncPath(copy);
    database.UnregisterTable(table_);
    WriteMarker(folder_, files_);
    swapping_ = true;
    int done = 0;
    for (const auto& [copy, target] : files_) {
        if (stepHook) stepHook(done);
        RenameFile(copy, target);
        ++done;
    }
    if (stepHook) stepHook(done);
    swapping_ = false;
    std::string unsynced;
    try {
        SyncPath(database.Path());
    } catch (const std::exception& e) {
        unsynced = e.what();
    }
    const std::string tableFile = files_.front().second;
    Release();
    database.RegisterTable(table_, tableFile);
    // The new table is in place and in use, but a crash now could bring the old one back.
    if (!unsynced.empty())
        throw EKalverinError("The table " + table_ + " was replaced, but its folder was not flushed: " + unsynced);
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
    // A swap cut short keeps its marker for FinishPendingReplaces.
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
            // A marker means the copy was complete: finish the swap. Without
            // one the old table was never touched: drop the copy.
            RollForward(copyFolder);
            SyncPath(folder);
            fs::remove_all(copyFolder, error);
        } catch (...) {
            if (fd >= 0) ::close(fd);
            throw;
        }
        if (fd >= 0) ::close(fd);
    }
}

}  // namespace kalverin
