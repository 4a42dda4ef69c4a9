// Random inserts, updates and deletes against an in-memory model: after every
// batch the index holds exactly the model's entries in order, also when read
// back from disk, and rebuilding it from scratch gives an equivalent index.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>

#include "IndexTestUtil.h"
#include "TestSupport.h"

namespace kalverin {
namespace {

using TEntries = std::vector<std::pair<std::string, uint32_t>>;

struct Scenario {
    const char* name;
    std::function<std::unique_ptr<TDBFIndexFile>()> make;
    TIndexTableInfo table;
    std::function<TVirtualValue(std::mt19937&)> value;
};

std::vector<Scenario> Scenarios() {
    auto smallInt = [](std::mt19937& rng) { return TVirtualValue::Integer(static_cast<int>(rng() % 2000) - 1000); };
    auto text = [](std::mt19937& rng) {
        // Shared prefixes and many duplicates exercise compression and runs of equal keys.
        return TVirtualValue::Text("customer-" + std::to_string(rng() % 1500));
    };
    auto money = [](std::mt19937& rng) {
        return TVirtualValue::Text(std::to_string(static_cast<int>(rng() % 20000) - 10000) + "." +
                                   std::to_string(rng() % 100));
    };
    auto maybeNull = [text](std::mt19937& rng) { return rng() % 7 == 0 ? TVirtualValue::Null() : text(rng); };
    // Mostly growing keys (the append fast path), now and then an older one.
    auto growing = [next = std::make_shared<int>(0)](std::mt19937& rng) {
        *next += static_cast<int>(rng() % 3);
        return TVirtualValue::Integer(rng() % 10 == 0 ? static_cast<int>(rng() % (*next + 1)) : *next);
    };
    return {
        {"mdx7_int", [] { return std::make_unique<TMDXFile>(true); }, test::OneFieldTable("id", 'I', 4), smallInt},
        {"mdx4_char", [] { return std::make_unique<TMDXFile>(false); }, test::OneFieldTable("name", 'C', 20), text},
        {"mdx4_numeric", [] { return std::make_unique<TMDXFile>(false); }, test::OneFieldTable("amount", 'N', 12, 2),
         money},
        {"cdx_int", [] { return std::make_unique<TCDXFile>(); }, test::OneFieldTable("id", 'I', 4), smallInt},
        {"cdx_char", [] { return std::make_unique<TCDXFile>(); }, test::OneFieldTable("name", 'C', 20), text},
        {"cdx_nullable", [] { return std::make_unique<TCDXFile>(); }, test::OneFieldTable("name", 'C', 20, 0, true),
         maybeNull},
        {"cdx_numeric", [] { return std::make_unique<TCDXFile>(); }, test::OneFieldTable("amount", 'N', 12, 2), money},
        {"mdx7_growing", [] { return std::make_unique<TMDXFile>(true); }, test::OneFieldTable("id", 'I', 4), growing},
        {"cdx_growing", [] { return std::make_unique<TCDXFile>(); }, test::OneFieldTable("id", 'I', 4), growing},
    };
}

class IndexModel : public ::testing::TestWithParam<size_t> {};

TEST_P(IndexModel, FollowsRandomChangesAndRebuildsEquivalently) {
    Scenario s = Scenarios()[GetParam()];
    test::TempDir dir;
    std::string path = dir.File("T.IDX");
    auto file = s.make();
    file->Create(path, s.table, {{0, "pk_t"}});
    std::mt19937 rng(1234 + static_cast<unsigned>(GetParam()));

    std::map<uint32_t, std::string> records;  // record number -> current key
    TEntries model;                           // ordered entries
    auto insertModel = [&](const std::string& key, uint32_t rec) {
        auto it = std::upper_bound(model.begin(), model.end(), key, [&](const std::string& k, const auto& e) {
            return file->CompareKeys(0, k, e.first) < 0;
        });
        model.insert(it, {key, rec});
    };
    auto eraseModel = [&](const std::string& key, uint32_t rec) {
        auto it = std::find(model.begin(), model.end(), std::make_pair(key, rec));
        ASSERT_NE(it, model.end());
        model.erase(it);
    };
    uint32_t nextRec = 1;
    for (int batch = 0; batch < 8; ++batch) {
        for (int op = 0; op < 2500; ++op) {
            unsigned dice = rng() % 10;
            if (dice < 6 || records.empty()) {
                std::string key = file->GetIndexKeyData(0, s.value(rng));
                ASSERT_TRUE(file->Add(0, nextRec, key));
                insertModel(key, nextRec);
                records[nextRec++] = key;
            } else {
                auto it = records.begin();
                std::advance(it, rng() % records.size());
                ASSERT_TRUE(file->Delete(0, it->first, it->second));
                eraseModel(it->second, it->first);
                if (dice < 8) {  // an update: the record gets a new key
                    std::string key = file->GetIndexKeyData(0, s.value(rng));
                    ASSERT_TRUE(file->Add(0, it->first, key));
                    insertModel(key, it->first);
                    it->second = key;
                } else {
                    records.erase(it);
                }
            }
        }
        ASSERT_EQ(file->Dump(0), model) << s.name << " batch " << batch;
        // What a commit leaves on disk is the same index: nodes written again
        // after changes (in place, keeping unchanged entries) must read back whole.
        file->Flush();
        {
            auto reader = s.make();
            reader->Open(path, s.table);
            ASSERT_EQ(reader->Dump(0), model) << s.name << " batch " << batch << " read from disk";
            ASSERT_EQ(reader->CheckBranchKeys(0), "") << s.name << " batch " << batch << " read from disk";
        }
        // Searching agrees with the model: the run of one key, found both ways.
        const std::string probe = model[rng() % model.size()].first;
        TDBFIndexPath first, last;
        ASSERT_TRUE(file->FindFirstEntry(0, probe, first));
        ASSERT_TRUE(file->FindLastEntry(0, probe, last));
        std::vector<uint32_t> found, expected;
        file->FillListByEntries(0, first, last, found);
        for (const auto& [k, r] : model)
            if (file->CompareKeys(0, k, probe) == 0) expected.push_back(r);
        ASSERT_EQ(found, expected);
        TDBFIndexPath p;
        ASSERT_TRUE(file->GetRightmostEntry(0, p));
        ASSERT_EQ(file->GetEntryRecNo(0, p), model.back().second);
        ASSERT_TRUE(file->DecEntryNo(0, p));
        ASSERT_EQ(file->GetEntryRecNo(0, p), model[model.size() - 2].second);
    }
    file->Close();

    auto reopened = s.make();
    reopened->Open(path, s.table);
    ASSERT_EQ(reopened->Dump(0), model) << "read back from disk";

    // Rebuild: empty the index and add every record's key in record order.
    reopened->ZapIndex();
    for (const auto& [rec, key] : records) reopened->Add(0, rec, key);
    reopened->Close();
    auto rebuilt = s.make();
    rebuilt->Open(path, s.table);
    TEntries after = rebuilt->Dump(0);
    ASSERT_EQ(after.size(), model.size());
    for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i].first, model[i].first);
    TEntries sortedAfter = after, sortedModel = model;
    std::sort(sortedAfter.begin(), sortedAfter.end());
    std::sort(sortedModel.begin(), sortedModel.end());
    ASSERT_EQ(sortedAfter, sortedModel);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, IndexModel, ::testing::Range<size_t>(0, 9),
                         [](const auto& info) { return std::string(Scenarios()[info.param].name); });

}  // namespace
}  // namespace kalverin

namespace kalverin {
namespace {

// Keys appended in ascending order leave the branch keys above the right end
// behind until the next commit; every search in between must still land
// right, and the commit must bring them up to date.
TEST(IndexAppends, SearchesBetweenCommitsFindEveryAppendedKey) {
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "char" : "int");
        test::TempDir dir;
        const std::string path = dir.File("T.CDX");
        TCDXFile file;
        file.Create(path, text ? test::OneFieldTable("name", 'C', 12) : test::OneFieldTable("id", 'I', 4), {{0, "k"}});
        auto key = [&](int i) {
            char name[16];
            std::snprintf(name, sizeof name, "N%08d", i);
            return file.GetIndexKeyData(0, text ? TVirtualValue::Text(name) : TVirtualValue::Integer(i));
        };
        const int count = 20000;  // three levels of nodes
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(file.Add(0, static_cast<uint32_t>(i + 1), key(i)));
            if (i % 997 != 996) continue;
            // Between commits: the newest keys, older ones and one past the end.
            for (int probe : {i, i - 1, i / 2, 0}) {
                TDBFIndexPath found;
                ASSERT_TRUE(file.FindFirstEntry(0, key(probe), found)) << probe << " after " << i;
                ASSERT_EQ(file.GetEntryRecNo(0, found), static_cast<uint32_t>(probe + 1));
                ASSERT_TRUE(file.FindLastEntry(0, key(probe), found)) << probe << " after " << i;
                ASSERT_EQ(file.GetEntryRecNo(0, found), static_cast<uint32_t>(probe + 1));
            }
            TDBFIndexPath beyond;
            ASSERT_FALSE(file.FindFirstEntry(0, key(i + 1), beyond));
            if (i % 3 == 2) file.Flush();
        }
        file.Flush();
        ASSERT_EQ(file.CheckBranchKeys(0), "");
        file.Close();
        TCDXFile reader;
        reader.Open(path, text ? test::OneFieldTable("name", 'C', 12) : test::OneFieldTable("id", 'I', 4));
        ASSERT_EQ(reader.CheckBranchKeys(0), "");
        ASSERT_EQ(reader.Dump(0).size(), static_cast<size_t>(count));
    }
}

}  // namespace
}  // namespace kalverin

namespace kalverin {
namespace {

// An index of many more nodes than its cache keeps while keys are appended
// in order: the cache writes its leaves out and reads them again on demand,
// while appends go on filling the leaf they last reached. Now and then an
// older key comes or goes, in a leaf long written out. Long keys make
// thousands of nodes from few rows. The index holds every entry in order, in
// memory and read back from disk.
TEST(IndexCacheTrim, ManyMoreNodesThanTheCacheKeepsStayWhole) {
    struct TCase {
        const char* name;
        std::function<std::unique_ptr<TDBFIndexFile>()> make;
    };
    const std::vector<TCase> cases = {
        {"mdx", [] { return std::make_unique<TMDXFile>(false); }},
        {"cdx", [] { return std::make_unique<TCDXFile>(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.File("T.IDX");
        const TIndexTableInfo table = test::OneFieldTable("name", 'C', 100);
        auto file = c.make();
        file->Create(path, table, {{0, "k"}});
        std::mt19937 rng(77);
        TEntries model;
        const uint32_t rows = 48000;  // several thousand leaves of a few keys each
        for (uint32_t rec = 1; rec <= rows; ++rec) {
            char name[24];
            const bool older = rec % 40 == 0;
            std::snprintf(name, sizeof name, "%010u", older ? static_cast<unsigned>(rng() % rec) : rec);
            // A tail that shares nothing with its neighbours keeps the keys long in compact leaves too.
            std::string text(name);
            while (text.size() < 100) text += static_cast<char>('a' + rng() % 26);
            const std::string key = file->GetIndexKeyData(0, TVirtualValue::Text(text));
            ASSERT_TRUE(file->Add(0, rec, key));
            model.emplace_back(key, rec);
            if (rec % 40 == 20) {
                const size_t at = rng() % model.size();
                ASSERT_TRUE(file->Delete(0, model[at].second, model[at].first));
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
        std::sort(model.begin(), model.end());
        ASSERT_EQ(file->Dump(0), model);
        file->Close();
        auto reader = c.make();
        reader->Open(path, table);
        ASSERT_EQ(reader->Dump(0), model) << "read back from disk";
        ASSERT_EQ(reader->CheckBranchKeys(0), "");
    }
}

}  // namespace
}  // namespace kalverin
