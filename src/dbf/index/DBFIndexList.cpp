/*
 * Reads, writes and lists the ".INDEXES" text file that names a table's single-key index files.
 * ReadDBFIndexList parses tab-separated lines into entries and rejects any name that is not a
 * plain file of the list's folder. WriteDBFIndexList builds the whole text, starting with a '#'
 * header line that the reader skips, and replaces the file in one step. DBFIndexListFiles joins
 * each entry to DBFFolderOf of the list and keeps only the paths that exist.
 */
#include "dbf/index/DBFIndexList.h"

#include <unistd.h>

#include <fstream>

#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/files/DBFFileNames.h"

namespace kalverin {

std::string DBFFolderOf(const std::string& path) {
    // "data/T.INDEXES" gives "data" and "T.INDEXES" gives "."; a path such as "/T.INDEXES" gives
    // the empty string, so the joined "/" + name still points at the root.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::vector<TDBFIndexListEntry> ReadDBFIndexList(const std::string& listFile) {
    std::vector<TDBFIndexListEntry> entries;
    std::ifstream in(listFile, std::ios::binary);
    // A list that is missing or cannot be opened reads as no entries rather than an error.
    if (!in) return entries;
    std::string line;
    // Counts every line, blank and comment lines included, so an error message names the line as
    // it appears in the file.
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Strips the carriage return that CRLF line endings leave behind.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A line is a comment only when '#' is its very first character; leading blanks before '#'
        // make it an entry.
        if (Trim(line).empty() || line[0] == '#') continue;
        TDBFIndexListEntry entry;
        const size_t tab = line.find('\t');
        // Without a tab, substr(0, npos) takes the whole line, and the entry keeps an empty
        // expression and PrimaryKey false.
        entry.FileName = Trim(line.substr(0, tab));
        if (tab != std::string::npos) {
            std::string rest = line.substr(tab + 1);
            const size_t second = rest.find('\t');
            entry.Expression = Trim(rest.substr(0, second));
            // The third column must be exactly PRIMARY under SameText after trimming; a further
            // tab and more text after it leaves PrimaryKey false.
            entry.PrimaryKey = second != std::string::npos && SameText(Trim(rest.substr(second + 1)), "PRIMARY");
        }
        // Only files beside the table: a name never leads elsewhere.
        if (entry.FileName.empty() || entry.FileName == "." || entry.FileName.find("..") != std::string::npos ||
            entry.FileName.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
            throw EKalverinError("Index list \"" + listFile + "\", line " + std::to_string(number) + ": \"" +
                                 entry.FileName + "\" is not the name of a file beside the table");
        entries.push_back(entry);
    }
    return entries;
}

void WriteDBFIndexList(const std::string& listFile, const std::vector<TDBFIndexListEntry>& entries) {
    std::string text =
        "# The index files of the table beside this file: name, key expression, PRIMARY for a primary key\n";
    for (const auto& entry : entries)
        text += entry.FileName + "\t" + entry.Expression + (entry.PrimaryKey ? "\tPRIMARY" : "") + "\n";
    // The header line begins with '#', so ReadDBFIndexList skips it on the next read.
    WriteFileAtomically(listFile, text, 0644);
}

std::vector<std::string> DBFIndexListFiles(const std::string& listFile) {
    std::vector<std::string> files;
    // Without a list file not even its own path is returned.
    if (::access(listFile.c_str(), F_OK) != 0) return files;
    files.push_back(listFile);
    for (const auto& entry : ReadDBFIndexList(listFile)) {
        // Names that fail validation make ReadDBFIndexList throw here; listed files that do not
        // exist are left out silently.
        const std::string path = ResolveFileNameCase(DBFFolderOf(listFile) + "/" + entry.FileName);
        if (::access(path.c_str(), F_OK) == 0) files.push_back(path);
    }
    return files;
}

}  // namespace kalverin
