#pragma once
// The list of a table's single-key index files (.NTX, .NDX): a small text
// file beside the table, named after it with the extension ".INDEXES", one
// line per index file: the file's name (in the table's folder), a tab, the
// key expression, and a tab and "PRIMARY" for a primary key, whose keys the
// table takes once each. Other programs open such files one by one; this list
// is how the store knows which belong to the table.
//
// Reading a missing list gives no entries; a line that names a path instead
// of a file of the folder fails. Writing replaces the file in one step.

#include <string>
#include <vector>

namespace kalverin {

struct TDBFIndexListEntry {
    std::string FileName;  // e.g. "PK_ORDERS.NTX", no folder
    std::string Expression;
    bool PrimaryKey = false;
};

// The extension of the list file.
inline constexpr const char* kIndexListExt = ".INDEXES";

std::vector<TDBFIndexListEntry> ReadDBFIndexList(const std::string& listFile);
void WriteDBFIndexList(const std::string& listFile, const std::vector<TDBFIndexListEntry>& entries);
// The paths of the list file and of every file it names that exists.
std::vector<std::string> DBFIndexListFiles(const std::string& listFile);
// The folder part of a path ("." for a bare name).
std::string DBFFolderOf(const std::string& path);

}  // namespace kalverin
