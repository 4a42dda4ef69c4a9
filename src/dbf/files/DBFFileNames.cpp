// Table, memo and index file names: the checks on a table name and the
// letter-case matching of names on a case-sensitive file system.
#include "dbf/files/DBFFileNames.h"

#include <dirent.h>
#include <sys/stat.h>

#include "base/Error.h"
#include "base/TextUtil.h"

namespace kalverin {

// stat follows links, so a link to a regular file counts as one, while a folder or a missing path
// does not.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The dot must lie in the last path part with a character after it: "a/b.c" has an extension,
// "a.b/c" and "name." do not.
bool HasExtension(const std::string& name) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < name.size();
}

std::string ChangeExt(const std::string& path, const std::string& upperExt) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    std::string base = path;
    bool lower = false;
    // A dot before the last slash belongs to a folder, so the new extension is appended to the
    // whole path.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string ext = path.substr(dot);
        // Lower case only when the old extension has letters and all are lower: ".dbf" gives
        // ".dbt", while ".DBF", ".Dbf" or ".1" keep upperExt as it is.
        lower = ext == LowerAscii(ext) && ext != UpperAscii(ext);
        base = path.substr(0, dot);
    }
    return base + (lower ? LowerAscii(upperExt) : upperExt);
}

std::string ResolveFileNameCase(const std::string& path) {
    if (IsRegularFile(path)) return path;
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return path;
    std::string found;
    while (dirent* e = ::readdir(d)) {
        if (SameText(e->d_name, name)) {
            std::string candidate = (slash == std::string::npos ? "" : dir + "/") + e->d_name;
            // Among several entries SameText accepts, the smallest by byte order wins, so the
            // choice does not depend on the order readdir returns them.
            if (IsRegularFile(candidate) && (found.empty() || candidate < found)) found = candidate;
        }
    }
    ::closedir(d);
    return found.empty() ? path : found;
}

void CheckTableFileNameLength(const std::string& tableName, size_t maxBytes) {
    // The 4 bytes are the ".DBF" that MakeTableFileName appends: "orders" needs 10 bytes,
    // "orders.dbf" also 10.
    const size_t bytes = tableName.size() + (HasExtension(tableName) ? 0 : 4);
    if (bytes <= maxBytes) return;
    throw EKalverinError("Table name \"" + tableName.substr(0, 32) + "...\" is too long: its file name would hold " +
                         std::to_string(bytes) + " bytes, more than the " + std::to_string(maxBytes) + " allowed");
}

void CheckTableName(const std::string& tableName) {
    // The length check runs first, so a name that is too long is reported for its length even when
    // it is also refused below.
    CheckTableFileNameLength(tableName, kMaxFileNameBytes);
    const bool bad = tableName.empty() || tableName == "." || tableName.find("..") != std::string::npos ||
                     tableName.find_first_of(std::string("/\\\0", 3)) != std::string::npos;
    if (!bad) return;
    std::string shown;
    // A NUL byte is shown as "\0" so that the message is not cut at it.
    for (char c : tableName) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    throw EKalverinError("Table name \"" + shown +
                         "\" is not allowed: a table is one file of the database folder, so its name "
                         "cannot be empty or \".\" nor hold \"..\", \"/\", \"\\\" or a NUL byte");
}

std::string MakeTableFileName(const std::string& folder, const std::string& tableName) {
    CheckTableName(tableName);
    std::string path = folder;
    // An empty folder leaves the bare name, a path relative to the current folder.
    if (!path.empty() && path.back() != '/') path += '/';
    path += tableName;
    // The extension is judged on the table name, not on the path, so a dot in a folder name does
    // not count.
    if (!HasExtension(tableName)) path += ".DBF";
    return ResolveFileNameCase(path);
}

}  // namespace kalverin
