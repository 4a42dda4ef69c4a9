#pragma once
// The single-key index files of dBASE III programs (.NDX, 512-byte blocks,
// a B+ tree whose leaves hold every key) and of the compiled xBase dialects
// (.NTX, 1024-byte pages, a B-tree whose branch entries are keys as well),
// read and written whole. A file is read into its keys in order, checked on
// the way (every page reached once, keys in order, record numbers given),
// and written again from such a list, its tree built bottom up.
//
// Both keep a rebuild mark in a header byte the formats leave unused
// (NTX: 1023, NDX: 511): set while the file lags behind its table.
// Failures throw EKalverinError naming the file and what is wrong.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kalverin {

enum class TSingleKeyFormat { Ntx, Ndx };

// The format of a file name by its extension (".NDX" in any case: Ndx).
TSingleKeyFormat SingleKeyFormatOf(const std::string& fileName);

// What a single-key file holds. Keys are the file's own bytes: text, or
// for an NDX numeric key (Numeric) the 8-byte little-endian double.
struct TSingleKeyImage {
    TSingleKeyFormat Format = TSingleKeyFormat::Ntx;
    std::string Expression;  // the key expression, in the table's code page
    int KeyLength = 0;
    bool Numeric = false;  // NDX: numbers and dates keyed as doubles
    bool Unique = false;
    bool RebuildMark = false;
    std::vector<std::pair<std::string, uint32_t>> Entries;  // (key, record number) in key order
};

// Reads and checks a whole file.
TSingleKeyImage ReadSingleKeyFile(const std::string& fileName);
// Reads and checks the header alone: every field but the entries.
TSingleKeyImage ReadSingleKeyHeader(const std::string& fileName);
// Gives a file's entries in key order, one per call: false after the last.
using TSingleKeyEntries = std::function<bool(std::string& key, uint32_t& recNo)>;

// Writes `image` as the whole file (a temporary file renamed into place),
// with the rebuild mark of `image`.
void WriteSingleKeyFile(const std::string& fileName, const TSingleKeyImage& image);
// The same with the `count` entries that `next` gives instead of those of
// `image`: the file is written as they come, page by page, without holding
// them all.
void WriteSingleKeyFile(const std::string& fileName, const TSingleKeyImage& image, size_t count,
                        const TSingleKeyEntries& next);
// Sets or clears the rebuild mark of an existing file; a missing file is
// left alone.
void WriteSingleKeyRebuildMark(const std::string& fileName, TSingleKeyFormat format, bool marked);
// The longest key each format takes.
int MaxSingleKeyLength(TSingleKeyFormat format);

}  // namespace kalverin
