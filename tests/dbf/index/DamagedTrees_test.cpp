// Index trees damaged in their structure (a node shared by two parents, a
// shared node of the CDX tag directory, keys out of order, a chain of shared
// nodes, a leaf whose key count became 0): every statement that would trust
// the tree fails at once with the damaged-index error, no write changes a
// file, CHECK TABLE reports the damage and REINDEX repairs it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "../sql/SqlTestUtil.h"
#include "IndexTestUtil.h"
#include "dbf/index/CDXFile.h"
#include "dbf/index/MDXFile.h"

namespace kalverin {
namespace {

constexpr int kRows = 400;
constexpr size_t kKeyLength = 100;

// A key of its own for row i, hard to compress, so that nodes hold few keys
// and the tree has several levels in both formats.
std::string KeyOf(int i) {
    char head[8];
    std::snprintf(head, sizeof head, "%05d", i);
    std::string key = head;
    for (int k = 0; key.size() < kKeyLength; ++k) key += static_cast<char>('a' + (i * 7 + k * 13) % 26);
    return key;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// An index file opened to be changed where the table code never would: the
// test's way of making damaged files.
template <class TFile>
class TDamager : public TFile {
public:
    using TFile::TFile;
    TIndexNode& At(int index, uint32_t pos) { return this->Node(index, pos); }
    uint32_t RootOf(int index) { return this->Tag(index).Root; }
    uint32_t HeaderOf(int index) { return this->Tag(index).HeaderPos; }
    uint64_t OffsetOf(uint32_t pos) const { return this->NodeOffset(pos); }
    void Changed(TIndexNode& node) { this->MarkDirty(node); }
    TIndexNode& Appended(int index) {
        uint32_t prev = 0;
        uint32_t pos = this->AllocateNode(index, prev);
        return this->NewNode(index, pos);
    }
    // Writes the changes and clears the rebuild mark: the table then trusts
    // the file as it would a file damaged behind its back.
    void Save() {
        this->Flush();
        this->Settle();
        this->Close();
    }
};

// What a damage sees of the index file: the nodes of tag 0 (index -1: the
// CDX tag directory), and a byte patch written after the nodes.
struct TTree {
    std::function<TIndexNode&(int index, uint32_t pos)> node;
    std::function<uint32_t(int index)> root;
    std::function<uint32_t(int index)> header;  // a tag header's offset (CDX: bytes)
    std::function<void(TIndexNode&)> changed;
    std::function<TIndexNode&(int index)> appended;
    std::function<uint64_t(uint32_t pos)> offset;
    bool cdx = false;
    uint64_t patchAt = 0;
    std::string patch;

    // The first branch node whose children are leaves.
    TIndexNode& LowestBranch() {
        TIndexNode* at = &node(0, root(0));
        while (!node(0, at->Ptrs[0]).Leaf) at = &node(0, at->Ptrs[0]);
        return *at;
    }
};

void DamageFile(const std::string& path, bool cdx, bool mdxVersion3, const TIndexTableInfo& info,
                const std::function<void(TTree&)>& change) {
    TTree tree;
    tree.cdx = cdx;
    auto run = [&](auto& file) {
        file.Open(path, info);
        tree.node = [&](int index, uint32_t pos) -> TIndexNode& { return file.At(index, pos); };
        tree.root = [&](int index) { return file.RootOf(index); };
        tree.header = [&](int index) { return file.HeaderOf(index); };
        tree.changed = [&](TIndexNode& node) { file.Changed(node); };
        tree.appended = [&](int index) -> TIndexNode& { return file.Appended(index); };
        tree.offset = [&](uint32_t pos) { return file.OffsetOf(pos); };
        change(tree);
        file.Save();
    };
    if (cdx) {
        TDamager<TCDXFile> file;
        run(file);
    } else {
        TDamager<TMDXFile> file(mdxVersion3);
        run(file);
    }
    if (!tree.patch.empty()) {
        std::string bytes = test::ReadFile(path);
        bytes.replace(tree.patchAt, tree.patch.size(), tree.patch);
        test::WriteFile(path, bytes);
    }
}

struct TDamageCase {
    const char* name;
    bool cdxOnly;
    std::function<void(TTree&)> apply;
};

const TDamageCase kDamages[] = {
    {"a branch points twice at the same child", false,
     [](TTree& t) {
         TIndexNode& branch = t.LowestBranch();
         branch.Ptrs[1] = branch.Ptrs[0];
         t.changed(branch);
     }},
    {"keys out of order in a leaf", false,
     [](TTree& t) {
         TIndexNode& leaf = t.node(0, t.LowestBranch().Ptrs[1]);
         std::string first(leaf.Key(0)), last(leaf.Key(leaf.Count() - 1));
         leaf.SetKey(0, last);
         leaf.SetKey(leaf.Count() - 1, first);
         t.changed(leaf);
     }},
    {"a chain of shared nodes", false,
     [](TTree& t) {
         // Every branch on the leftmost path points all its entries at its
         // first child: the same nodes are reached along many paths.
         for (TIndexNode* at = &t.node(0, t.root(0)); !at->Leaf; at = &t.node(0, at->Ptrs[0])) {
             for (size_t i = 1; i < at->Count(); ++i) at->Ptrs[i] = at->Ptrs[0];
             t.changed(*at);
         }
     }},
    {"a leaf whose key count became 0", false,
     [](TTree& t) {
         const uint32_t leaf = t.LowestBranch().Ptrs[1];
         // Only the count: MDX keeps it in bytes 0..3, CDX in bytes 2..3.
         t.patchAt = t.offset(leaf) + (t.cdx ? 2 : 0);
         t.patch = std::string(t.cdx ? 2 : 4, '\0');
     }},
    {"the tag directory shares a node", true,
     [](TTree& t) {
         // The directory's root leaf becomes a branch over one new leaf,
         // named twice: every tag would appear two times.
         TIndexNode& root = t.node(-1, t.root(-1));
         TIndexNode& leaf = t.appended(-1);
         leaf.Leaf = true;
         root.MoveTail(0, leaf);
         root.Leaf = false;
         const std::string last(leaf.Key(leaf.Count() - 1));
         root.Append(last, leaf.Pos, leaf.Ptrs[leaf.Count() - 1]);
         root.Append(last, leaf.Pos, leaf.Ptrs[leaf.Count() - 1]);
         t.changed(root);
     }},
    {"a tag's root is the tag directory's root", true,
     [](TTree& t) {
         // The tag header's first four bytes: its root node, little-endian.
         const uint32_t root = t.root(-1);
         t.patchAt = t.header(0);
         t.patch = std::string{static_cast<char>(root & 0xFF), static_cast<char>(root >> 8 & 0xFF),
                               static_cast<char>(root >> 16 & 0xFF), static_cast<char>(root >> 24 & 0xFF)};
     }},
};

struct TFormatCase {
    const char* name;
    TDBFFormat format;
    const char* indexFile;
};

const TFormatCase kFormats[] = {
    {"dBASE IV", TDBFFormat::dfdBaseIV, "T.MDX"},
    {"dBASE VII", TDBFFormat::dfdBaseVII, "T.MDX"},
    {"Visual FoxPro", TDBFFormat::dfVisualFoxPro, "T.CDX"},
};

// Table t: ID Char(100) with the primary-key index, V Char(10), kRows rows.
void MakeTable(const std::string& folder, TDBFFormat format) {
    auto db = test::ConnectTo(folder, format);
    db->Execute("create table T (ID Char(100) not null, V Char(10), CONSTRAINT pk_t PRIMARY KEY(ID))");
    db->Execute("begin");
    for (int i = 0; i < kRows; ++i) db->Execute("insert into T values (" + Quoted(KeyOf(i)) + ", 'a')");
    db->Execute("commit");
}

TIndexTableInfo TableInfo() {
    TIndexTableInfo info;
    info.TableName = "T";
    info.Fields.push_back(TIndexFieldInfo{"ID", 'C', static_cast<int>(kKeyLength), 0, false});
    info.Fields.push_back(TIndexFieldInfo{"V", 'C', 10, 0, true});
    return info;
}

// Table T of the format in `folder` (MakeTable) with `change` made to its index file.
void MakeDamagedTable(const std::string& folder, const TFormatCase& format, const std::function<void(TTree&)>& change) {
    MakeTable(folder, format.format);
    DamageFile(folder + "/" + format.indexFile, format.format == TDBFFormat::dfVisualFoxPro,
               format.format == TDBFFormat::dfdBaseVII, TableInfo(), change);
}

TEST(DamagedTrees, AreRefusedReportedAndRepaired) {
    for (const TFormatCase& format : kFormats) {
        const bool cdx = format.format == TDBFFormat::dfVisualFoxPro;
        for (const TDamageCase& damage : kDamages) {
            if (damage.cdxOnly && !cdx) continue;
            SCOPED_TRACE(std::string(format.name) + ": " + damage.name);
            test::TempDir dir;
            MakeDamagedTable(dir.Path(), format, damage.apply);
            const std::string indexPath = dir.File(format.indexFile);
            const std::string tableBytes = test::ReadFile(dir.File("T.DBF"));
            const std::string indexBytes = test::ReadFile(indexPath);

            auto db = test::ConnectTo(dir.Path(), format.format);
            // A query the engine answers without the index may run; its
            // answer is then the right one.
            const std::string scan = "select count(*) from T where ID < " + Quoted(KeyOf(100));
            const std::string scanError =
                test::Error([&] { EXPECT_EQ(test::Rows(*db, scan), std::vector<std::string>{"100"}); });
            EXPECT_TRUE(scanError == "(no error)" || scanError.find("is damaged") != std::string::npos) << scanError;
            const std::string statements[] = {
                "select count(*) from T where ID = " + Quoted(KeyOf(150)),
                "insert into T values (" + Quoted(KeyOf(1000)) + ", 'n')",
                "update T set V = 'z' where ID = " + Quoted(KeyOf(150)),
                "delete from T where V = 'a'",
                "delete from T where ID < " + Quoted(KeyOf(300)),
            };
            for (const std::string& sql : statements) {
                const auto start = std::chrono::steady_clock::now();
                const std::string error = test::Error([&] {
                    if (sql.rfind("select", 0) == 0) test::Rows(*db, sql);
                    else db->Execute(sql);
                });
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                EXPECT_NE(error.find("is damaged"), std::string::npos) << sql.substr(0, 40) << ": " << error;
                EXPECT_NE(error.find(format.indexFile), std::string::npos) << error;
                EXPECT_LT(seconds, 1.0) << sql.substr(0, 40);
            }
            EXPECT_EQ(test::ReadFile(dir.File("T.DBF")), tableBytes);
            EXPECT_EQ(test::ReadFile(indexPath), indexBytes);

            const std::string report = test::Error([&] { db->Execute("check table T"); });
            EXPECT_NE(report.find("CHECK TABLE T found"), std::string::npos) << report;
            EXPECT_NE(report.find("is damaged"), std::string::npos) << report;

            db->Execute("reindex T");
            EXPECT_EQ(test::Error([&] { db->Execute("check table T"); }), "(no error)");
            EXPECT_EQ(test::Rows(*db, "select count(*) from T where ID = " + Quoted(KeyOf(150))),
                      std::vector<std::string>{"1"});
            EXPECT_EQ(test::Rows(*db, "select count(*) from T where ID < " + Quoted(KeyOf(100))),
                      std::vector<std::string>{"100"});
            db->Execute("delete from T where ID < " + Quoted(KeyOf(300)));
            EXPECT_EQ(test::Rows(*db, "select count(*) from T"), std::vector<std::string>{"100"});
        }
    }
}

// An MDX header whose page count lies far past the file's end: the next
// node goes at the end, not half a gigabyte out (with a cache grown to match).
TEST(DamagedTrees, AnMdxPageCountPastTheEndOfTheFileLeavesNoHole) {
    test::TempDir dir;
    MakeTable(dir.Path(), TDBFFormat::dfdBaseIV);
    const std::string path = dir.File("T.MDX");
    std::string bytes = test::ReadFile(path);
    const size_t before = bytes.size();
    bytes.replace(32, 4, std::string("\x00\x00\x10\x00", 4));  // 1,048,576 pages
    test::WriteFile(path, bytes);
    auto db = test::ConnectTo(dir.Path(), TDBFFormat::dfdBaseIV);
    for (int i = 0; i < 60; ++i) db->Execute("insert into T values (" + Quoted(KeyOf(5000 + i)) + ", 'n')");
    EXPECT_LT(test::ReadFile(path).size(), before + 256 * 1024);
    EXPECT_EQ(test::Error([&] { db->Execute("check table T"); }), "(no error)");
    EXPECT_EQ(test::Rows(*db, "select count(*) from T where ID = " + Quoted(KeyOf(5059))),
              std::vector<std::string>{"1"});
}

TEST(DamagedTrees, ACdxDirectoryRootPastTheEndOfTheFileLeavesNoHole) {
    test::TempDir dir;
    MakeTable(dir.Path(), TDBFFormat::dfVisualFoxPro);
    const std::string path = dir.File("T.CDX");
    std::string bytes = test::ReadFile(path);
    const size_t before = bytes.size();
    bytes.replace(0, 4, std::string("\x00\x00\x00\x27", 4));  // the directory's root at 654,311,424
    test::WriteFile(path, bytes);
    auto db = test::ConnectTo(dir.Path(), TDBFFormat::dfVisualFoxPro);
    db->Execute("reindex T");
    EXPECT_LT(std::filesystem::file_size(path), before + 256 * 1024);
    EXPECT_EQ(test::Error([&] { db->Execute("check table T"); }), "(no error)");
    EXPECT_EQ(test::Rows(*db, "select count(*) from T where ID = " + Quoted(KeyOf(17))), std::vector<std::string>{"1"});
    db.reset();
    // Opened again, the file names the directory's new root.
    auto again = test::ConnectTo(dir.Path(), TDBFFormat::dfVisualFoxPro);
    EXPECT_EQ(test::Error([&] { again->Execute("check table T"); }), "(no error)");
    EXPECT_EQ(test::Rows(*again, "select count(*) from T where ID = " + Quoted(KeyOf(399))),
              std::vector<std::string>{"1"});
}

// Trees that are sound but disagree with their table, and memo references
// past the memo file: only CHECK TABLE sees them, and REINDEX mends the index.
TEST(DamagedTrees, CheckTableComparesIndexAndTable) {
    struct TCase {
        const char* name;
        std::function<void(TTree&)> apply;
        const char* expected;
    };
    const TCase cases[] = {
        {"an entry removed",
         [](TTree& t) {
             TIndexNode& leaf = t.node(0, t.LowestBranch().Ptrs[0]);
             leaf.Erase(1);
             t.changed(leaf);
         },
         "index PK_T: record 2 is missing"},
        {"an entry for a record the table does not hold",
         [](TTree& t) {
             TIndexNode& leaf = t.node(0, t.LowestBranch().Ptrs[0]);
             leaf.Ptrs[0] = 9999;
             t.changed(leaf);
         },
         "index PK_T: lists record 9999, which the table does not hold"},
        {"a record listed twice",
         [](TTree& t) {
             TIndexNode& leaf = t.node(0, t.LowestBranch().Ptrs[0]);
             leaf.Ptrs[1] = leaf.Ptrs[0];
             t.changed(leaf);
         },
         "index PK_T: record 1 is listed 2 times"},
    };
    for (const TFormatCase& format : kFormats) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(format.name) + ": " + c.name);
            test::TempDir dir;
            MakeDamagedTable(dir.Path(), format, c.apply);
            auto db = test::ConnectTo(dir.Path(), format.format);
            const std::string report = test::Error([&] { db->Execute("check table T"); });
            EXPECT_NE(report.find(c.expected), std::string::npos) << report;
            db->Execute("reindex T");
            EXPECT_EQ(test::Error([&] { db->Execute("check table T"); }), "(no error)");
        }
    }
}

// An entry that names a record past the table, or a record that does not
// hold the entry's key: a lookup by that key never gives a wrong answer, and
// an UPDATE or DELETE by it never misses the row. Each fails naming the index
// file and the tag, and REINDEX mends it.
TEST(DamagedTrees, EntriesThatDisagreeWithTheTableAreDamage) {
    struct TCase {
        const char* name;
        uint32_t recNo;  // what the entry of the first key (record 1) is changed to
        std::string expected;
    };
    const TCase cases[] = {
        {"a record past the table", kRows + 57,
         "it lists record " + std::to_string(kRows + 57) + ", but table T holds " + std::to_string(kRows) + " records"},
        {"a record that does not hold the key", 5, "it lists record 5 under a key that the record does not hold"},
    };
    const std::string first = Quoted(KeyOf(0));
    for (const TFormatCase& format : kFormats) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(format.name) + ": " + c.name);
            test::TempDir dir;
            MakeDamagedTable(dir.Path(), format, [&](TTree& t) {
                TIndexNode& leaf = t.node(0, t.LowestBranch().Ptrs[0]);
                leaf.Ptrs[0] = c.recNo;
                t.changed(leaf);
            });
            auto db = test::ConnectTo(dir.Path(), format.format);
            for (const std::string& sql :
                 {"select count(*) from T where ID = " + first, "update T set V = 'b' where ID = " + first,
                  "delete from T where ID = " + first}) {
                const std::string error = test::Error([&] { db->Execute(sql); });
                EXPECT_NE(error.find("Index file \"" + dir.File(format.indexFile) + "\" is damaged: tag PK_T: "),
                          std::string::npos)
                    << sql << ": " << error;
                EXPECT_NE(error.find(c.expected + "; REINDEX T rebuilds it from the table"), std::string::npos)
                    << sql << ": " << error;
            }
            db->Execute("reindex T");
            EXPECT_EQ(test::Rows(*db, "select V from T where ID = " + first), std::vector<std::string>{"a"});
            EXPECT_EQ(test::Rows(*db, "select count(*) from T where V = 'a'"),
                      std::vector<std::string>{std::to_string(kRows)});
        }
    }
}

TEST(DamagedTrees, CheckTableFindsMemoReferencesPastTheMemoFile) {
    test::TempDir dir;
    {
        auto db = test::ConnectTo(dir.Path(), TDBFFormat::dfdBaseIII);
        db->Execute("create table M (N Numeric(5), NOTE Memo)");
        db->Execute("insert into M values (1, 'first note')");
        db->Execute("insert into M values (2, 'second note')");
        EXPECT_EQ(test::Error([&] { db->Execute("check table M"); }), "(no error)");
    }
    // The second record's reference (10 digits after its number) points far
    // past the memo file.
    std::string table = test::ReadFile(dir.File("M.DBF"));
    const size_t header = test::Le16(table, 8), record = test::Le16(table, 10);
    table.replace(header + record + 1 + 5, 10, "    999999");
    test::WriteFile(dir.File("M.DBF"), table);
    auto db = test::ConnectTo(dir.Path(), TDBFFormat::dfdBaseIII);
    const std::string report = test::Error([&] { db->Execute("check table M"); });
    EXPECT_NE(report.find("record 2, field NOTE: refers to memo block 999999"), std::string::npos) << report;
    EXPECT_EQ(report.find("record 1"), std::string::npos) << report;
}

}  // namespace
}  // namespace kalverin
