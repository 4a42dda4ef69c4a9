// Running the items of a many-to-many session side by side: which items must
// run one after another (they write one table or one bad file), and the Jobs setting as
// session files keep it. The runs themselves are tested end to end in
// tests/app/ParallelRun_test.cpp.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "base/IniFile.h"
#include "session/NToNItemMapOptions.h"
#include "session/ParallelItems.h"
#include "session/RunOptions.h"

using namespace kalverin;
using kalverin::test::TempDir;
using kalverin::test::WriteFile;

namespace {

using Groups = std::vector<std::vector<size_t>>;

std::unique_ptr<TNToNItemMapOptions> MapOf(const TItemMapList& items) {
    auto map = std::make_unique<TNToNItemMapOptions>(std::make_unique<TTableItemMapSourceColumnOptions>(),
                                                     std::make_unique<TTableItemMapDestColumnOptions>());
    map->Items() = items;
    return map;
}

}  // namespace

TEST(ParallelItemsTest, ItemsWritingOneFileShareAGroupInSessionOrder) {
    struct Case {
        const char* name;
        TItemMapList items;
        std::string sourceSchema;
        Groups expected;
    };
    const Case cases[] = {
        {"distinct tables each run alone",
         {{true, "Ten", "TEN"}, {true, "Eleven", ToBeCreated}, {true, "Many", "Many"}},
         "dbo",
         {{0}, {1}, {2}}},
        {"names differing in letter case are one table",
         {{true, "Ten", "Both"}, {true, "Many", "Other"}, {true, "Eleven", "BOTH"}},
         "dbo",
         {{0, 2}, {1}}},
        {"a table to be created is named by its source, without the item's schema",
         {{true, "dbo.Orders", ToBeCreated}, {true, "sales.Orders", "to be created"}, {true, "Ten", "orders"}},
         "",
         {{0, 1, 2}}},
        {"with a chosen schema the item's whole name names the table, its dot made safe",
         {{true, "sales.Orders", ToBeCreated}, {true, "Ten", "Orders"}, {true, "Eleven", "sales_orders"}},
         "dbo",
         {{0, 2}, {1}}},
        {"unchecked pairs are not items",
         {{false, "Ten", "Both"}, {true, "Eleven", "Both"}, {false, "Many", "Many"}, {true, "Many", "Both"}},
         "dbo",
         {{0, 1}}},
        {"sources of one name write one bad file",
         {{true, "dbo.Orders", "A"}, {true, "Ten", "B"}, {true, "sales.Orders", "C"}},
         "",
         {{0, 2}, {1}}},
        {"an item sharing a file with two groups joins them",
         {{true, "Ten", "X"}, {true, "Eleven", "Y"}, {true, "Many", "Z"}, {true, "dbo.Ten", "Y"}},
         "",
         {{0, 1, 3}, {2}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GroupItemsSharingFiles(*MapOf(c.items), c.sourceSchema), c.expected) << c.name;
    }
}

TEST(ParallelItemsTest, JobsIsKeptOnlyWhereSetAndReadWithinItsRange) {
    TempDir dir;
    const std::string file = dir.File("jobs.ula");

    // A session that never set Jobs writes no key: its file stays as it was.
    TConvertMiscOptions misc;
    {
        TIniFile ini(file, false);
        misc.SaveToFile(ini, "Load");
        ini.Save();
    }
    EXPECT_FALSE(TIniFile(file, false).ValueExists("Load", "Jobs"));

    // Set, it is written; set back to 1, the key is rewritten, not left at 4.
    for (int jobs : {4, 1}) {
        misc.Jobs = jobs;
        TIniFile ini(file, false);
        misc.SaveToFile(ini, "Load");
        ini.Save();
        EXPECT_EQ(TIniFile(file, false).ReadString("Load", "Jobs"), std::to_string(jobs));
    }

    const std::pair<const char*, int> reads[] = {{"3", 3},    {"0", 1}, {"-2", 1}, {"99", TConvertMiscOptions::MaxJobs},
                                                 {"many", 1}, {"", 1}};
    for (const auto& [text, expected] : reads) {
        WriteFile(file, std::string("[Load]\nJobs=") + text + "\n");
        TConvertMiscOptions read;
        read.LoadFromFile(TIniFile(file, false), "Load");
        EXPECT_EQ(read.Jobs, expected) << "Jobs=" << text;
    }
}
