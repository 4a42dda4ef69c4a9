#pragma once
// File names of the DBF store: a table name becomes one file of the
// database folder (".DBF" added when it has no extension), its memo and
// index files take the table file's name with their own extension, and a
// name is matched without regard to letter case when the exact one does not
// exist. Pure functions; the only failure is a refused table name.

#include <cstddef>
#include <string>

namespace kalverin {

// The most bytes a file name may hold.
constexpr size_t kMaxFileNameBytes = 255;
// Refuses (naming it) a table name that is not one file name inside the
// folder: empty, ".", holding "..", "/", "\" or a NUL byte, or giving a file
// name longer than kMaxFileNameBytes.
// Every path the store builds from a table name goes through it.
void CheckTableName(const std::string& tableName);
// Refuses a table name whose file name (".DBF" added when it has no
// extension) would hold more than `maxBytes` bytes.
void CheckTableFileNameLength(const std::string& tableName, size_t maxBytes);
// Folder + table name, ".DBF" appended when the name has no extension; an
// existing file whose name differs only in letter case is found.
std::string MakeTableFileName(const std::string& folder, const std::string& tableName);
// `path` itself when it exists, else a file of the same folder whose name
// differs only in letter case, else `path`.
std::string ResolveFileNameCase(const std::string& path);
// `path` with its extension replaced by `upperExt` (".DBT"), lower-cased
// when the old extension was lower case.
std::string ChangeExt(const std::string& path, const std::string& upperExt);
// Whether the last part of `name` has an extension.
bool HasExtension(const std::string& name);
bool IsRegularFile(const std::string& path);

}  // namespace kalverin
