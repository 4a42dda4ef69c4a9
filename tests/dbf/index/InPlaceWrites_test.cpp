// A node written again at a commit keeps the bytes of its unchanged entries
// and moves the rest; the file must come out byte for byte as if every node
// had been written whole once at the end.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "IndexTestUtil.h"
#include "TestSupport.h"

namespace kalverin {
namespace {

struct TInPlaceCase {
    const char* Name;
    std::function<std::unique_ptr<TDBFIndexFile>()> Make;
    TIndexTableInfo Table;
    std::function<TVirtualValue(std::mt19937&)> Value;
};

std::vector<TInPlaceCase> Cases() {
    auto number = [](std::mt19937& rng) { return TVirtualValue::Integer(static_cast<int>(rng() % 100000) - 50000); };
    // Shared prefixes, trailing blanks and repeats: all the packed-key counts vary.
    auto text = [](std::mt19937& rng) {
        return TVirtualValue::Text(std::string("C-") + std::to_string(rng() % 3000) + std::string(rng() % 4, 'x'));
    };
    auto maybeNull = [text](std::mt19937& rng) { return rng() % 9 == 0 ? TVirtualValue::Null() : text(rng); };
    return {
        {"cdx_int", [] { return std::make_unique<TCDXFile>(); }, test::OneFieldTable("id", 'I', 4), number},
        {"cdx_char", [] { return std::make_unique<TCDXFile>(); }, test::OneFieldTable("name", 'C', 20), text},
        {"cdx_nullable", [] { return std::make_unique<TCDXFile>(); }, test::OneFieldTable("name", 'C', 12, 0, true),
         maybeNull},
        {"mdx_int", [] { return std::make_unique<TMDXFile>(true); }, test::OneFieldTable("id", 'I', 4), number},
        {"mdx_char", [] { return std::make_unique<TMDXFile>(false); }, test::OneFieldTable("name", 'C', 20), text},
    };
}

TEST(InPlaceWrites, CommitsAfterEveryFewChangesGiveTheSameFileAsOneWrite) {
    for (const TInPlaceCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        test::TempDir dir;
        auto often = c.Make();
        auto once = c.Make();
        often->Create(dir.File("OFTEN.IDX"), c.Table, {{0, "key"}});
        once->Create(dir.File("ONCE.IDX"), c.Table, {{0, "key"}});
        std::mt19937 rng(99);
        std::vector<std::pair<uint32_t, std::string>> live;
        uint32_t next = 1;
        for (int op = 0; op < 20000; ++op) {
            if (live.empty() || rng() % 4 != 0) {
                std::string key = often->GetIndexKeyData(0, c.Value(rng));
                ASSERT_TRUE(often->Add(0, next, key));
                ASSERT_TRUE(once->Add(0, next, key));
                live.emplace_back(next++, key);
            } else {
                size_t k = rng() % live.size();
                ASSERT_TRUE(often->Delete(0, live[k].first, live[k].second));
                ASSERT_TRUE(once->Delete(0, live[k].first, live[k].second));
                live[k] = live.back();
                live.pop_back();
            }
            // Commits after a handful of changes: most written nodes changed in one place.
            if (op % 7 == 6) often->Flush();
        }
        often->Close();
        once->Close();
        const std::string a = test::ReadFile(dir.File("OFTEN.IDX"));
        const std::string b = test::ReadFile(dir.File("ONCE.IDX"));
        ASSERT_EQ(a.size(), b.size());
        size_t first = 0;
        while (first < a.size() && a[first] == b[first]) ++first;
        EXPECT_EQ(first, a.size()) << "first difference at byte " << first;
    }
}

}  // namespace
}  // namespace kalverin
