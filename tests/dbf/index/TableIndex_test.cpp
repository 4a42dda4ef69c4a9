// The index files behind the table: created with the table, kept current by
// inserts and edits, rebuilt by REINDEX, also after a writer was killed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "dbf/DBFDBase.h"
#include "dbf/index/DBFIndexTableHooks.h"
#include "IndexTestUtil.h"
#include "TestSupport.h"

namespace kalverin {
namespace {

using test::Le32;

TTableMembers Members(const std::vector<std::string>& keyColumns, const char* idType = "Integer") {
    TTableMembers m;
    TColumnInfo id;
    id.Name = "id";
    id.DataType = idType;
    id.NotNull = true;
    TColumnInfo name;
    name.Name = "name";
    name.DataType = "Char";
    name.Length = 20;
    m.Columns = {id, name};
    TConstraintInfo pk;
    pk.Name = "pk_orders";
    for (const auto& c : keyColumns) pk.Columns.push_back({c == "id" ? 0 : 1, false});
    m.Constraints.push_back(pk);
    return m;
}

TDBFIndexFile& IndexOf(TDBFDBase& table) {
    auto* hooks = dynamic_cast<TDBFIndexTableHooks*>(table.IndexHooks());
    if (!hooks) throw std::runtime_error("table has no index file");
    return hooks->File();
}

void Insert(TDBFDBase& t, int id, const std::string& name) {
    std::vector<TVirtualValue> values = {TVirtualValue::Integer(id), TVirtualValue::Text(name)};
    t.InsertRecord(values);
}

class TableIndex : public ::testing::Test {
protected:
    void SetUp() override { RegisterDBFIndexFiles(); }
    void TearDown() override { SetDBFIndexFactory({}); }
    test::TempDir dir;
};

TEST_F(TableIndex, CreateTableMakesTheProductionIndexAndInsertsKeepItCurrent) {
    {
        auto t = MakeDBFTable(dir.Path(), "orders", TDBFFormat::dfdBaseVII);
        t->CreateTable(Members({"id"}));
        t->Close();
    }
    std::string mdx = dir.File("orders.MDX");
    ASSERT_EQ(test::ReadFile(mdx).size(), 5120u);
    {
        auto t = MakeDBFTable(dir.Path(), "orders", TDBFFormat::dfdBaseVII);
        ASSERT_TRUE(t->Open());
        EXPECT_TRUE(t->GetFieldIsKey(0));
        Insert(*t, 3, "c");
        Insert(*t, 1, "a");
        Insert(*t, 2, "b");
        t->Close();
    }
    std::string b = test::ReadFile(mdx);
    EXPECT_EQ(Le32(b, 8 * 512), 3u);
    EXPECT_EQ(Le32(b, 8 * 512 + 8), 2u);
    EXPECT_EQ(Le32(b, 8 * 512 + 16), 3u);
    EXPECT_EQ(Le32(b, 8 * 512 + 24), 1u);
    // An edit of the key field moves the record's entry.
    auto t = MakeDBFTable(dir.Path(), "orders", TDBFFormat::dfdBaseVII);
    ASSERT_TRUE(t->Open());
    t->SetRecno(0);
    std::vector<TVirtualValue> values = {TVirtualValue::Integer(0), TVirtualValue::Text("c")};
    t->EditRecord(values);
    auto all = IndexOf(*t).Dump(0);
    std::vector<uint32_t> order;
    for (auto& e : all) order.push_back(e.second);
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(TableIndex, CompositePrimaryKeyGivesOneTagPerColumn) {
    struct Case {
        TDBFFormat format;
        const char* ext;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {TDBFFormat::dfdBaseVII, "orders.MDX", {"PK_ORDERS", "PK_ORDERS_2"}},
        {TDBFFormat::dfdBaseIV, "orders.MDX", {"PK_ORDERS", "PK_ORDER_2"}},
        {TDBFFormat::dfVisualFoxPro, "orders.CDX", {"PK_ORDERS", "PK_ORDER_2"}},
    };
    for (const Case& c : cases) {
        test::TempDir d;
        auto t = MakeDBFTable(d.Path(), "orders", c.format);
        t->CreateTable(Members({"id", "name"}, c.format == TDBFFormat::dfdBaseIV ? "Numeric" : "Integer"));
        t->Close();
        ASSERT_TRUE(t->Open());
        TDBFIndexFile& f = IndexOf(*t);
        ASSERT_EQ(f.GetIndexCount(), 2) << c.ext;
        EXPECT_EQ(f.GetIndexName(0), c.names[0]);
        EXPECT_EQ(f.GetIndexName(1), c.names[1]);
        EXPECT_TRUE(t->GetFieldIsKey(0));
        EXPECT_TRUE(t->GetFieldIsKey(1));
    }
}

TEST_F(TableIndex, ReindexAfterAKilledWriterMatchesTheTable) {
    for (TDBFFormat format : {TDBFFormat::dfdBaseVII, TDBFFormat::dfVisualFoxPro}) {
        test::TempDir d;
        {
            auto t = MakeDBFTable(d.Path(), "orders", format);
            t->CreateTable(Members({"name"}));
        }
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto t = MakeDBFTable(d.Path(), "orders", format);
            t->Open();
            for (int i = 0;; ++i) {
                Insert(*t, i, "n" + std::to_string((i * 7919) % 100003));
                if (i % 1000 == 999) t->Flush();
            }
        }
        usleep(400 * 1000);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);

        auto t = MakeDBFTable(d.Path(), "orders", format);
        ASSERT_TRUE(t->Open());
        t->ReindexTable();
        std::multimap<std::string, uint32_t> expected;
        for (t->First(); !t->Eof(); t->Next()) {
            ASSERT_TRUE(t->ReadRecord());
            if (t->GetRecordDeleted()) continue;
            expected.emplace(IndexOf(*t).GetIndexKeyData(0, t->GetFieldValue(1)), t->GetRecno() + 1);
        }
        ASSERT_GT(expected.size(), 100u);
        auto all = IndexOf(*t).Dump(0);
        ASSERT_EQ(all.size(), expected.size());
        std::multimap<std::string, uint32_t> got(all.begin(), all.end());
        EXPECT_EQ(got, expected);
        t->Close();
        ASSERT_TRUE(t->Open());
        EXPECT_EQ(IndexOf(*t).Dump(0).size(), expected.size());
    }
}

}  // namespace
}  // namespace kalverin
