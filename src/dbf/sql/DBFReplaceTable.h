#pragma once
// TDBFReplaceTable: replaces a table's rows all at once. Begin writes the
// table emptied (same fields, header flags, code page, memo block size, tags
// and autoincrement counters; none of the old rows) into the hidden folder
// ".kalverin-replace-<TABLE>" of the table's folder and registers it under
// WorkName(); rows are written there. Commit moves the new files over the
// old ones through the table's swap journal (DBFFileSwap.h), so that a
// process killed between two renames leaves a journal that the next open of
// the table, or of the folder, finishes. Discard removes the new table and
// leaves the old one as it was. A working folder is locked (flock) so that
// other connections of the folder leave it alone; it is made under a staging
// name and renamed into place with its lock held, so it is never seen
// unlocked. One left by a dead process is removed by FinishPendingReplaces
// (run whenever a connection opens the folder). Used by one thread; failures raise EKalverinError naming the file
// and the system's reason.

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

private:
    void Release() noexcept;

    TDBFDatabase* database_ = nullptr;
    std::string table_;     // registered name of the old table
    std::string workName_;  // registered name of the copy
    std::string folder_;    // the hidden folder of the copy
    // Pairs of file names: the copy's file and the old table's file it
    // replaces, the table file last.
    std::vector<std::pair<std::string, std::string>> files_;
    int lockFd_ = -1;
    bool swapping_ = false;  // the journal is written: the copy folder must stay
};

// Completes the replacements of `folder` that a dead process left half done,
// and removes the unfinished copies nobody holds.
void FinishPendingReplaces(const std::string& folder);

}  // namespace kalverin
