// CHECK TABLE's part of TDBFIndexTableHooks: every index of the file against
// the records of its table.
#include <algorithm>
#include <iterator>

#include "base/Error.h"
#include "dbf/index/DBFIndexTableHooks.h"

namespace kalverin {

namespace {
// Problems told one by one per index; the rest are counted.
constexpr size_t kMaxProblemsPerIndex = 20;

// Orders an index's entries, (record, key), by record alone.
constexpr auto ByRecord = [](const auto& a, const auto& b) { return a.first < b.first; };
}  // namespace

void TDBFIndexTableHooks::CheckProblem(size_t index, std::string text) {
    TTagCheck& check = FCheck[index];
    if (check.Problems.size() < kMaxProblemsPerIndex)
        check.Problems.push_back("index " + FFile->GetIndexName(static_cast<int>(index)) + ": " + std::move(text));
    else ++check.Unreported;
}

void TDBFIndexTableHooks::BeginCheck(std::vector<std::string>& problems) {
    Tags();
    FCheck.assign(FTags.size(), {});
    for (size_t i = 0; i < FTags.size(); ++i) {
        const int index = static_cast<int>(i);
        TTagCheck& check = FCheck[i];
        std::string damage = FFile->TreeDamage(index, check.Entries);
        if (!damage.empty()) {
            // Damage of the whole file is the same text for every index.
            if (problems.empty() || problems.back() != damage) problems.push_back(damage);
            continue;
        }
        check.Usable = true;
        check.Unique = FFile->GetIndexIsUnique(index);
        // A key that grows with the record (a key filled in order) lists
        // the records in order already: checking that costs one pass.
        if (!std::is_sorted(check.Entries.begin(), check.Entries.end(), ByRecord))
            std::stable_sort(check.Entries.begin(), check.Entries.end(), ByRecord);
    }
}

void TDBFIndexTableHooks::CheckKey(int fieldNo, int recNo, const TDBFStoredField& field) {
    for (size_t i = 0; i < FTags.size() && i < FCheck.size(); ++i) {
        if (FTags[i].Trigger != fieldNo || !FCheck[i].Usable) continue;
        TTagCheck& check = FCheck[i];
        MakeKey(static_cast<int>(i), field, FKey);
        // Records come in ascending order: the search starts where the
        // last record's entries ended, which is where this one's begin
        // unless entries of records in between (deleted ones) come first.
        const auto end = check.Entries.end();
        auto first = check.Entries.begin() + static_cast<std::ptrdiff_t>(check.Searched);
        const std::pair<uint32_t, std::string> probe{static_cast<uint32_t>(recNo), {}};
        if (first != check.Entries.begin() && std::prev(first)->first >= uint32_t(recNo))
            first = std::lower_bound(check.Entries.begin(), end, probe, ByRecord);
        else if (first != end && first->first < uint32_t(recNo))
            first = std::lower_bound(first, end, probe, ByRecord);
        auto last = first;
        while (last != end && last->first == uint32_t(recNo)) ++last;
        check.Searched = static_cast<size_t>(last - check.Entries.begin());
        const auto listed = last - first;
        if (listed == 0) {
            // A unique index keeps one record of each key.
            const auto before = [&](const std::string& a, const std::string& b) {
                return FFile->CompareKeys(static_cast<int>(i), a, b) < 0;
            };
            if (check.Unique && !check.KeysMade) {
                check.Keys.reserve(check.Entries.size());
                for (const auto& entry : check.Entries) check.Keys.push_back(entry.second);
                std::sort(check.Keys.begin(), check.Keys.end(), before);
                check.KeysMade = true;
            }
            if (!std::binary_search(check.Keys.begin(), check.Keys.end(), FKey, before))
                CheckProblem(i, "record " + std::to_string(recNo) + " is missing");
        } else if (listed > 1) {
            CheckProblem(i, "record " + std::to_string(recNo) + " is listed " + std::to_string(listed) + " times");
        } else if (first->second != FKey) {
            CheckProblem(i, "record " + std::to_string(recNo) + " is listed under a key that its field " +
                                FTable.Fields.at(static_cast<size_t>(fieldNo)).Name + " does not hold");
        }
    }
}

void TDBFIndexTableHooks::EndCheck(int32_t recordCount, std::vector<std::string>& problems) {
    for (size_t i = 0; i < FCheck.size(); ++i) {
        TTagCheck& check = FCheck[i];
        // Entries no live record accounted for belong to deleted records
        // (which keep their keys) or to records the table does not hold:
        // the latter are told, each record once.
        std::vector<uint32_t> strays;
        for (const auto& entry : check.Entries)
            if ((entry.first == 0 || entry.first > static_cast<uint32_t>(recordCount)) &&
                (strays.empty() || strays.back() != entry.first))
                strays.push_back(entry.first);
        for (uint32_t recNo : strays)
            CheckProblem(i, "lists record " + std::to_string(recNo) + ", which the table does not hold");
        for (auto& problem : check.Problems) problems.push_back(std::move(problem));
        if (check.Unreported > 0)
            problems.push_back("index " + FFile->GetIndexName(static_cast<int>(i)) + ": " +
                               std::to_string(check.Unreported) + " more problems");
    }
    FCheck.clear();
}

}  // namespace kalverin
