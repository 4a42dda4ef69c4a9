#pragma once
// TDBFReplaceTable: replaces a table's rows all at once. Begin makes an empty
// copy of the table (same fields, tags and autoincrement counters) in the
// hidden folder ".kalverin-replace-<TABLE>" of the table's folder and
// registers it under WorkName(); rows are written there. Commit puts the copy
// in the old table's place; Discard removes it and leaves the old table as it
// was. Commit first writes a marker listing its renames: when the process
// dies between two renames, FinishPendingReplaces (run whenever a connection
// opens the folder) completes them, and a copy left without a marker is
// removed. A working copy is locked (flock) so that other connections of the
// folder leave it alone. Used by one thread; failures raise EKalverinError
// naming the file and the system's reason.

#include <string>
#include <vector>

namespace kalverin {

class TDBFDatabase;

class TDBFReplaceTable {
public:
    TDBFReplaceTable() = default;
    ~TDBFReplaceTable();
    TDBFReplaceTable(const TDBFReplaceTable&) = delete;
    TDBFReplaceTable& operator=(const TDBFReplaceTable&) = delete;

    // Makes and registers the empty copy of registered table `table`.
    void Begin(TDBFDatabase& database, const std::string& table);
    bool Active() const { return !workName_.empty(); }
    // The registered name of the copy.
    const std::string& WorkName() const { return workName_; }
    // Swaps the copy in (the caller has committed its rows); the table is
    // registered again under its own name.
    void Commit();
    // Removes the copy; the old table stays. Never raises.
    void Discard() noexcept;

    // Called between the renames of Commit with the number of renames done;
    // tests use it to kill the process there.
    static void SetStepHook(void (*hook)(int renamesDone));

private:
    void Release() noexcept;

    TDBFDatabase* database_ = nullptr;
    std::string table_;     // registered name of the old table
    std::string workName_;  // registered name of the copy
    std::string folder_;    // the hidden folder of the copy
    // Pairs of file names: the copy's file and the old table's file it replaces.
    std::vector<std::pair<std::string, std::string>> files_;
    int lockFd_ = -1;
    bool swapping_ = false;  // the marker is written: the copy folder must stay
};

// Completes the replacements of `folder` that a dead process left half done,
// and removes the unfinished copies nobody holds.
void FinishPendingReplaces(const std::string& folder);

}  // namespace kalverin
