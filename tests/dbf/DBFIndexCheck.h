#pragma once
// Checks an open table's indexes against its records, for tests that end a
// writer abruptly and then look at what it left.

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dbf/formats/DBFDBase.h"
#include "dbf/index/DBFIndexTableHooks.h"

namespace kalverin::test {

// Compares every index of the open table with its live records: each index
// holds exactly one entry per live record, with the key of its value, and
// its branch keys bound their children. Returns what differs, or "".
inline std::string IndexMismatch(TDBFDBase& table) {
    auto* hooks = dynamic_cast<TDBFIndexTableHooks*>(table.IndexHooks());
    if (!hooks) return "the table opened without its index";
    TDBFIndexFile& file = hooks->File();
    using TEntries = std::multiset<std::pair<std::string, uint32_t>>;
    std::vector<TEntries> expected(static_cast<size_t>(file.GetIndexCount()));
    for (int32_t r = 0; r < table.GetRecordCount(); ++r) {
        table.SetRecno(r);
        if (!table.ReadRecord()) return "record " + std::to_string(r) + " cannot be read";
        if (table.GetRecordDeleted()) continue;
        for (int i = 0; i < file.GetIndexCount(); ++i) {
            const int field = file.GetIndexExpression(i).FieldNo;
            expected[i].insert({file.GetIndexKeyData(i, table.GetFieldValue(field)), static_cast<uint32_t>(r + 1)});
        }
    }
    for (int i = 0; i < file.GetIndexCount(); ++i) {
        auto dump = file.Dump(i);
        if (TEntries(dump.begin(), dump.end()) != expected[i])
            return "index " + file.GetIndexName(i) + " holds " + std::to_string(dump.size()) + " entries for " +
                   std::to_string(expected[i].size()) + " live rows, or other keys";
        std::string branches = file.CheckBranchKeys(i);
        if (!branches.empty()) return "index " + file.GetIndexName(i) + ": " + branches;
    }
    return "";
}

}  // namespace kalverin::test
