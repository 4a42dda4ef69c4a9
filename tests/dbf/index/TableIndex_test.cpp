// The index files behind the table: created with the table, kept current by
// inserts and edits, rebuilt by REINDEX, also after a writer was killed; keys
// made from the stored field bytes equal those made from the decoded values.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <map>
#include <set>

#include "base/Error.h"
#include "dbf/formats/DBFDBase.h"
#include "dbf/index/DBFIndexTableHooks.h"
#include "../DBFIndexCheck.h"
#include "IndexTestUtil.h"
#include "../../support/IndexTreeSurgeon.h"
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

// Table "keys" in `folder` with an index on its name that is no primary key
// (so it may hold a key twice).
std::unique_ptr<TDBFDBase> NameIndexedTable(const std::string& folder, TDBFFormat format) {
    TTableMembers members = Members({"name"}, "Numeric");
    members.Constraints[0].PrimaryKey = false;
    auto t = MakeDBFTable(folder, "keys", format);
    t->CreateTable(members);
    return t;
}

class TableIndex : public ::testing::Test {
protected:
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

TEST_F(TableIndex, CompositePrimaryKeyGivesOneTagOverBothColumns) {
    struct Case {
        TDBFFormat format;
        const char* ext;
    };
    const Case cases[] = {{TDBFFormat::dfdBaseVII, "orders.MDX"}, {TDBFFormat::dfVisualFoxPro, "orders.CDX"}};
    for (const Case& c : cases) {
        test::TempDir d;
        auto t = MakeDBFTable(d.Path(), "orders", c.format);
        t->CreateTable(Members({"id", "name"}));
        t->Close();
        ASSERT_TRUE(t->Open());
        TDBFIndexFile& f = IndexOf(*t);
        ASSERT_EQ(f.GetIndexCount(), 1) << c.ext;
        EXPECT_EQ(f.GetIndexName(0), "PK_ORDERS");
        EXPECT_EQ(f.GetIndexExpression(0).Text(), "STR(ID,11)+NAME");
        EXPECT_EQ(f.GetIndexKeyLength(0), 31);
        EXPECT_TRUE(t->GetFieldIsKey(0));
        EXPECT_TRUE(t->GetFieldIsKey(1));
    }
}

TEST_F(TableIndex, AFailingLaterIndexLeavesEveryIndexAsBefore) {
    // The second tag's root is damaged: adding or moving a key there fails
    // after the first tag already took its change, which must be taken back.
    for (TDBFFormat format : {TDBFFormat::dfdBaseVII, TDBFFormat::dfVisualFoxPro}) {
        SCOPED_TRACE(DBFFormatName(format));
        test::TempDir d;
        auto t = MakeDBFTable(d.Path(), "orders", format);
        t->CreateTable(Members({"id"}));
        IndexOf(*t).AddIndex(1, "byname", "name");
        t->Close();
        ASSERT_TRUE(t->Open());
        for (int id = 1; id <= 3; ++id) Insert(*t, id, std::string(1, char('a' + id - 1)));
        const uint64_t root = IndexOf(*t).RootOffset(1);
        const std::string tagName = IndexOf(*t).GetIndexName(1);
        const std::string indexFile = IndexOf(*t).FileName();
        t->Close();
        std::string bytes = test::ReadFile(indexFile);
        const std::string intact = bytes.substr(root, 4);
        bytes.replace(root, 4, "\xFF\xFF\xFF\xFF");
        test::WriteFile(indexFile, bytes);

        ASSERT_TRUE(t->Open());
        auto expectRefused = [&](const std::function<void()>& statement, const std::string& what) {
            try {
                statement();
                ADD_FAILURE() << what << " passed a damaged index";
            } catch (const EKalverinError& e) {
                EXPECT_NE(std::string(e.what()).find("tag " + tagName), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("is damaged"), std::string::npos) << e.what();
            }
        };
        expectRefused([&] { Insert(*t, 4, "d"); }, "INSERT");
        EXPECT_EQ(t->GetRecordCount(), 3);
        expectRefused(
            [&] {
                t->SetRecno(0);
                std::vector<TVirtualValue> values = {TVirtualValue::Integer(10), TVirtualValue::Text("z")};
                t->EditRecord(values);
            },
            "UPDATE");
        t->Close();

        // With the damage mended, both tags hold exactly the rows of the table.
        bytes = test::ReadFile(indexFile);
        bytes.replace(root, 4, intact);
        test::WriteFile(indexFile, bytes);
        ASSERT_TRUE(t->Open());
        t->SetRecno(0);
        ASSERT_TRUE(t->ReadRecord());
        EXPECT_EQ(t->GetFieldValue(0).AsText(), "1");
        EXPECT_EQ(test::IndexMismatch(*t), "");
        EXPECT_EQ(IndexOf(*t).Dump(0).size(), 3u);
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
                // Keys out of order, each once (the tag is a primary key's).
                Insert(*t, i, "n" + std::to_string((i * 7919) % 100003) + "_" + std::to_string(i / 100003));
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

// (key, record number) pairs in key order, then record order.
using TKeyList = std::multiset<std::pair<std::string, uint32_t>>;

// Every (key, record number) of index `tag` of the file.
TKeyList IndexedKeys(TDBFIndexFile& f, int tag) {
    auto all = f.Dump(tag);
    return {all.begin(), all.end()};
}

// The keys the decoded values of every record give for index `tag`.
TKeyList ValueKeys(TDBFDBase& t, TDBFIndexFile& f, int tag) {
    const int field = f.GetIndexExpression(tag).FieldNo;
    TKeyList keys;
    for (t.First(); !t.Eof(); t.Next()) {
        if (!t.ReadRecord()) throw std::runtime_error("unreadable record");
        TVirtualValue value = t.GetFieldNull(field) ? TVirtualValue() : t.GetFieldValue(field);
        keys.emplace(f.GetIndexKeyData(tag, value), static_cast<uint32_t>(t.GetRecno() + 1));
    }
    return keys;
}

std::string HexKeys(const TKeyList& keys) {
    std::string out;
    for (const auto& [key, recNo] : keys) out += test::Hex(key) + " #" + std::to_string(recNo) + "\n";
    return out;
}

TColumnInfo Column(const char* name, const char* type, int length, bool notNull) {
    TColumnInfo c;
    c.Name = name;
    c.DataType = type;
    c.Length = length;
    c.NotNull = notNull;
    return c;
}

TEST_F(TableIndex, KeysFromStoredBytesMatchTheDecodedValues) {
    struct Format {
        const char* label;
        TDBFFormat format;
        bool integers;  // the format has 'I' and autoincrement fields
        bool nullable;  // Visual FoxPro fields that may hold null
    };
    const Format formats[] = {
        {"dBASE IV", TDBFFormat::dfdBaseIV, false, false},
        {"dBASE VII", TDBFFormat::dfdBaseVII, true, false},
        {"FoxPro 2", TDBFFormat::dfFoxPro2, false, false},
        {"Visual FoxPro", TDBFFormat::dfVisualFoxPro, true, false},
        {"Visual FoxPro nullable", TDBFFormat::dfVisualFoxPro, true, true},
    };
    struct Row {
        TVirtualValue name;
        TVirtualValue number;
    };
    const int32_t lowest = INT32_MIN + 1;  // dBASE VII refuses INT32_MIN itself
    const Row rows[] = {
        {TVirtualValue::Text(""), TVirtualValue::Integer(0)},
        {TVirtualValue::Text("   "), TVirtualValue::Integer(-1)},
        {TVirtualValue::Text("  ab"), TVirtualValue::Integer(1)},
        {TVirtualValue::Text("abcdefghij"), TVirtualValue::Integer(INT32_MAX)},  // the full width
        {TVirtualValue::Text("abcdefghijklm"), TVirtualValue::Integer(lowest)},  // cut to the width
        {TVirtualValue::Text("Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                             "e"),
         TVirtualValue::Integer(-123456)},
        {TVirtualValue::Text("\xC3\x91"
                             "and\xC3\xBA"),
         TVirtualValue::Integer(42)},
        {TVirtualValue::Null(), TVirtualValue::Null()},
        {TVirtualValue::Text("zz"), TVirtualValue::Integer(-2)},
    };
    for (const Format& format : formats) {
        SCOPED_TRACE(format.label);
        test::TempDir d;
        TTableMembers m;
        m.Columns.push_back(Column("name", "Char", 10, !format.nullable));
        if (format.integers) {
            m.Columns.push_back(Column("number", "Integer", -1, !format.nullable));
            m.Columns.push_back(Column("seq", "AutoInc", -1, true));
        }
        // One tag per field, which takes repeated keys.
        for (size_t i = 0; i < m.Columns.size(); ++i) {
            TConstraintInfo index;
            index.Name = "pk_keys";
            index.Columns.push_back({static_cast<int>(i), false});
            index.PrimaryKey = false;
            m.Constraints.push_back(index);
        }
        auto t = MakeDBFTable(d.Path(), "keys", format.format);
        t->CreateTable(m);
        for (const Row& row : rows) {
            std::vector<TVirtualValue> values = {row.name};
            if (format.integers) values.insert(values.end(), {row.number, TVirtualValue::Null()});
            t->InsertRecord(values);
        }
        auto expectSameKeys = [&](const char* step) {
            TDBFIndexFile& f = IndexOf(*t);
            ASSERT_EQ(f.GetIndexCount(), static_cast<int>(m.Columns.size())) << step;
            for (int tag = 0; tag < f.GetIndexCount(); ++tag)
                EXPECT_EQ(HexKeys(IndexedKeys(f, tag)), HexKeys(ValueKeys(*t, f, tag))) << step << ", tag " << tag;
        };
        expectSameKeys("insert");

        // Edits, and edits undone, move the entries the same way.
        auto edit = [&](int recNo, TVirtualValue name, TVirtualValue number) {
            t->SetRecno(recNo);
            std::vector<TVirtualValue> values = {std::move(name)};
            if (format.integers) values.insert(values.end(), {std::move(number), TVirtualValue::Null()});
            t->EditRecord(values);
        };
        edit(0, TVirtualValue::Text("b"), TVirtualValue::Integer(7));
        edit(7, TVirtualValue::Text("  c "), TVirtualValue::Integer(-7));
        edit(3, TVirtualValue::Null(), TVirtualValue::Null());
        expectSameKeys("edit");
        t->StartTransaction();
        edit(1, TVirtualValue::Text("\xC3\xA9t\xC3\xA9"), TVirtualValue::Integer(INT32_MAX - 1));
        edit(1, TVirtualValue::Text("x"), TVirtualValue::Integer(0));
        edit(2, TVirtualValue::Null(), TVirtualValue::Null());
        expectSameKeys("edit in a transaction");
        t->RollbackTransaction();
        expectSameKeys("rollback");
        t->SetRecno(2);
        ASSERT_TRUE(t->ReadRecord());
        EXPECT_EQ(t->GetFieldValue(0).AsText(), "  ab");

        t->Close();
        ASSERT_TRUE(t->Open());
        t->ReindexTable();
        expectSameKeys("reindex");
    }
}

TEST_F(TableIndex, StoredBytesAreKeptWhereDecodingLosesThem) {
    // Decoding trims a character field's trailing zero bytes and reads a field
    // of control characters as blank; the key keeps the record's bytes.
    for (TDBFFormat format : {TDBFFormat::dfdBaseVII, TDBFFormat::dfFoxPro2}) {
        test::TempDir d;
        auto t = MakeDBFTable(d.Path(), "keys", format);
        t->CreateTable(Members({"name"}, format == TDBFFormat::dfFoxPro2 ? "Numeric" : "Integer"));
        Insert(*t, 1, std::string("ab\0", 3));
        Insert(*t, 2, "\t");
        TKeyList stored = {{std::string("ab\0", 3) + std::string(17, ' '), 1}, {"\t" + std::string(19, ' '), 2}};
        EXPECT_EQ(HexKeys(IndexedKeys(IndexOf(*t), 0)), HexKeys(stored));
        t->ReindexTable();
        EXPECT_EQ(HexKeys(IndexedKeys(IndexOf(*t), 0)), HexKeys(stored));
    }
}

TEST_F(TableIndex, CheckTableTakesKeysAsEqualWhereTheIndexDoes) {
    // Character keys compare up to their first zero byte. A unique index
    // (marked so by another program) rebuilt from two records whose names
    // agree that far holds one of them, as it holds one record of a repeated
    // key, and CHECK TABLE excuses the other; a record whose key the index
    // lacks is still told.
    for (TDBFFormat format : {TDBFFormat::dfdBaseIV, TDBFFormat::dfVisualFoxPro}) {
        SCOPED_TRACE(DBFFormatName(format));
        const bool cdx = format == TDBFFormat::dfVisualFoxPro;
        test::TempDir d;
        auto t = NameIndexedTable(d.Path(), format);
        Insert(*t, 1, "aaX");
        Insert(*t, 2, "aaY");
        Insert(*t, 3, "b");
        const size_t name = static_cast<size_t>(t->GetFieldOffset(1));
        const uint64_t tagHeader = TIndexTreeSurgeon(IndexOf(*t)).TagHeaderOffset(0);
        t->Close();
        // The names become "a", a zero byte and a letter.
        std::string bytes = test::ReadFile(t->FileName());
        const size_t header = test::Le16(bytes, 8), record = test::Le16(bytes, 10);
        bytes[header + name + 1] = '\0';
        bytes[header + record + name + 1] = '\0';
        test::WriteFile(t->FileName(), bytes);
        // The tag's unique option: bit 0x01 of the CDX options, the MDX unique byte.
        std::string index = test::ReadFile(t->IndexFileName());
        if (cdx) index[tagHeader + 14] = static_cast<char>(index[tagHeader + 14] | 0x01);
        else index[tagHeader + 23] = 1;
        test::WriteFile(t->IndexFileName(), index);

        ASSERT_TRUE(t->Open());
        ASSERT_TRUE(IndexOf(*t).GetIndexIsUnique(0));
        t->ReindexTable();
        EXPECT_EQ(IndexOf(*t).Dump(0).size(), 2u);
        EXPECT_EQ(t->CheckTable(), std::vector<std::string>{});

        // The entry of "b" removed: that record is missing.
        TDBFIndexFile& file = IndexOf(*t);
        ASSERT_TRUE(file.Delete(0, 3, file.GetIndexKeyData(0, TVirtualValue::Text("b"))));
        const std::vector<std::string> problems = t->CheckTable();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find("record 3 is missing"), std::string::npos) << problems[0];
    }
}

TEST_F(TableIndex, ARollbackFindsTheIndexHoldingTheRecordsItRecalls) {
    // A deleted record keeps its key, so a rollback that recalls it leaves
    // nothing to add. A reindex would drop that key: inside a transaction it
    // is refused, as zap and pack are.
    for (TDBFFormat format : {TDBFFormat::dfdBaseIV, TDBFFormat::dfVisualFoxPro}) {
        SCOPED_TRACE(DBFFormatName(format));
        test::TempDir d;
        auto t = NameIndexedTable(d.Path(), format);
        Insert(*t, 1, "a");
        Insert(*t, 2, "b");
        t->StartTransaction();
        t->SetRecno(0);
        t->SetRecordDeleted(true);
        try {
            t->ReindexTable();
            ADD_FAILURE() << "reindex ran inside a transaction";
        } catch (const EKalverinError& e) {
            EXPECT_NE(std::string(e.what()).find("while a transaction is open"), std::string::npos) << e.what();
        }
        t->RollbackTransaction();
        EXPECT_EQ(t->CheckTable(), std::vector<std::string>{});
        TDBFIndexPath path;
        EXPECT_TRUE(IndexOf(*t).Find(0, 1, IndexOf(*t).GetIndexKeyData(0, TVirtualValue::Text("a")), path));
    }
}

TEST_F(TableIndex, TextKeysUseTheTablesCodePage) {
    // A Windows-1251 table: the key holds the stored Cyrillic bytes, and the
    // key of a value searched for is made in the same code page.
    for (TDBFFormat format : {TDBFFormat::dfdBaseVII, TDBFFormat::dfVisualFoxPro}) {
        test::TempDir d;
        auto t = MakeDBFTable(d.Path(), "keys", format, 1251);
        TTableMembers m = Members({"name"});
        m.Constraints[0].PrimaryKey = false;  // two records share the key
        t->CreateTable(m);
        const std::string word = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // Привет
        Insert(*t, 1, word);
        t->Close();
        ASSERT_TRUE(t->Open());
        Insert(*t, 2, word);
        TDBFIndexFile& f = IndexOf(*t);
        // The Visual FoxPro name field may hold null: its keys start with 0x80.
        const std::string key = std::string(format == TDBFFormat::dfVisualFoxPro ? "\x80" : "") +
                                "\xCF\xF0\xE8\xE2\xE5\xF2" + std::string(14, ' ');
        EXPECT_EQ(f.GetIndexKeyData(0, TVirtualValue::Text(word)), key);
        TKeyList expected = {{key, 1}, {key, 2}};
        EXPECT_EQ(HexKeys(IndexedKeys(f, 0)), HexKeys(expected));
    }
}

TEST_F(TableIndex, KeysAppendedInOrderAreStillRefusedWhenAnotherRecordHoldsThem) {
    // Keys that come in order skip the search for a record holding them; the
    // last key held, a key held further back and a key across node splits
    // must still be refused, and a deleted record's key taken again.
    struct Case {
        TDBFFormat format;
        const char* keyColumn;
    };
    const Case cases[] = {{TDBFFormat::dfVisualFoxPro, "id"},
                          {TDBFFormat::dfVisualFoxPro, "name"},
                          {TDBFFormat::dfdBaseVII, "id"},
                          {TDBFFormat::dfdBaseVII, "name"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keyColumn) + " in format " + std::to_string(static_cast<int>(c.format)));
        test::TempDir d;
        auto t = MakeDBFTable(d.Path(), "orders", c.format);
        t->CreateTable(Members({c.keyColumn}));
        auto name = [](int id) {
            char text[16];
            std::snprintf(text, sizeof text, "k%05d", id);
            return std::string(text);
        };
        auto refused = [&](int id) {
            try {
                Insert(*t, id, name(id));
            } catch (const std::exception& e) {
                return std::string(e.what()).find(KeyAlreadyHeldText) != std::string::npos;
            }
            return false;
        };
        int records = 0;
        for (int id = 1; id <= 1500; ++id) {
            Insert(*t, id, name(id));
            ++records;
            if (id % 97 != 0) continue;
            EXPECT_TRUE(refused(id)) << "the last key, " << id;
            EXPECT_TRUE(refused(id / 2)) << "an earlier key, " << id / 2;
        }
        // The last record deleted: its key is free again, and then held again.
        t->SetRecno(records - 1);
        t->SetRecordDeleted(true);
        EXPECT_FALSE(refused(1500));
        ++records;
        EXPECT_TRUE(refused(1500));
        EXPECT_EQ(t->GetRecordCount(), records);
        EXPECT_EQ(IndexOf(*t).Dump(0).size(), static_cast<size_t>(records));
    }
}

TEST_F(TableIndex, AnIndexFunctionWorksOnTheDecodedValue) {
    auto t = MakeDBFTable(dir.Path(), "orders", TDBFFormat::dfdBaseVII);
    t->CreateTable(Members({"name"}));
    TDBFIndexFile& f = IndexOf(*t);
    f.AddIndex(1, "upname", "UPPER(NAME)");
    Insert(*t, 1, "abc");
    Insert(*t, 2, "Creme");
    t->SetRecno(0);
    std::vector<TVirtualValue> values = {TVirtualValue::Integer(1), TVirtualValue::Text("xyz")};
    t->EditRecord(values);
    const int upper = f.GetIndexNo("UPNAME");
    ASSERT_GE(upper, 0);
    TKeyList expected = {{"XYZ" + std::string(17, ' '), 1}, {"CREME" + std::string(15, ' '), 2}};
    EXPECT_EQ(HexKeys(IndexedKeys(f, upper)), HexKeys(expected));
    EXPECT_EQ(HexKeys(IndexedKeys(f, upper)), HexKeys(ValueKeys(*t, f, upper)));
}

}  // namespace
}  // namespace kalverin
