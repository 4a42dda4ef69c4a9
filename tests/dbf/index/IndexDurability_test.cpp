// Index files that a killed writer left, and the errors of index files that
// cannot be read: a marked file is rebuilt from its table with a warning,
// and every I/O error names the file, the offset and the reason.

#include <gtest/gtest.h>

#include <filesystem>

#include "base/Error.h"
#include "dbf/formats/DBFWarnings.h"
#include "dbf/index/DBFIndexTableHooks.h"
#include "IndexTestUtil.h"
#include "TestSupport.h"

namespace kalverin {
namespace {

struct TIndexedFormat {
    TDBFFormat Format;
    const char* IndexExt;
    size_t MarkOffset;  // the reserved header byte that holds the mark
};
const TIndexedFormat kFormats[] = {{TDBFFormat::dfdBaseVII, ".MDX", 511},
                                   {TDBFFormat::dfdBaseIV, ".MDX", 511},
                                   {TDBFFormat::dfVisualFoxPro, ".CDX", 501},
                                   {TDBFFormat::dfFoxPro2, ".CDX", 501}};

std::unique_ptr<TDBFDBase> MakeIndexedTable(const std::string& folder, TDBFFormat format) {
    TTableMembers members = test::Members({test::Col("ID", "Numeric", 10, 0), test::Col("NAME", "Char", 12)});
    members.Constraints = {{ckPrimaryKey, "pk_t", {{0, false}}}, {ckPrimaryKey, "ix_name", {{1, false}}}};
    return test::CreateTable(folder, "t", format, members);
}

void InsertRows(TDBFDBase& table, int from, int to) {
    for (int i = from; i < to; ++i) {
        std::vector<TVirtualValue> values{TVirtualValue::Integer(i * 7 % 1000),
                                          TVirtualValue::Text("n" + std::to_string(i))};
        table.InsertRecord(values);
    }
}

TDBFIndexFile& IndexOf(TDBFDBase& table) { return dynamic_cast<TDBFIndexTableHooks&>(*table.IndexHooks()).File(); }

// Table t of one format with both indexes, in a folder of its own, holding
// the rows 0 to `rows` - 1.
struct TIndexedTable {
    TIndexedTable(const TIndexedFormat& format, int rows)
        : Format(format), IndexPath(Dir.File(std::string("t") + format.IndexExt)) {
        Table = MakeIndexedTable(Dir.Path(), format.Format);
        InsertRows(*Table, 0, rows);
    }
    // The byte of the index file's header that marks it as running ahead of its table.
    char Mark() const { return test::ReadFile(IndexPath).at(Format.MarkOffset); }

    const TIndexedFormat& Format;
    test::TempDir Dir;
    std::string IndexPath;
    std::unique_ptr<TDBFDBase> Table;
};

TEST(IndexDurability, MarkedIndexIsRebuiltFromItsTableWithAWarning) {
    for (const TIndexedFormat& f : kFormats) {
        SCOPED_TRACE(DBFFormatName(f.Format));
        TIndexedTable t(f, 300);
        auto& table = t.Table;
        const std::string& indexPath = t.IndexPath;
        table->Close();
        // A settled file carries no mark: it stays what other programs read.
        const std::string stale = test::ReadFile(indexPath);
        ASSERT_EQ(stale.at(f.MarkOffset), '\0');

        table = test::OpenTable(t.Dir.Path(), "t");
        table->StartTransaction();
        InsertRows(*table, 300, 700);
        // Mid-transaction the file is marked; the commit clears the mark.
        EXPECT_EQ(t.Mark(), '\1');
        table->CommitTransaction();
        EXPECT_EQ(t.Mark(), '\0');
        table->Close();

        // The index of 300 rows beside the table of 700, as a writer killed
        // between writing its index and its table header would leave it.
        std::string marked = stale;
        marked[f.MarkOffset] = '\1';
        test::WriteFile(indexPath, marked);
        std::vector<std::string> warnings;
        SetDBFWarningHandler([&](const std::string& text) { warnings.push_back(text); });
        table = test::OpenTable(t.Dir.Path(), "t");
        SetDBFWarningHandler({});
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(indexPath), std::string::npos) << warnings[0];
        TDBFIndexFile& index = IndexOf(*table);
        for (int i = 0; i < index.GetIndexCount(); ++i) EXPECT_EQ(index.Dump(i).size(), 700u) << index.GetIndexName(i);
        EXPECT_EQ(t.Mark(), '\0');
    }
}

TEST(IndexDurability, ZapAndReindexEndWithASettledIndex) {
    for (const TIndexedFormat& f : kFormats) {
        SCOPED_TRACE(DBFFormatName(f.Format));
        TIndexedTable t(f, 50);
        auto& table = t.Table;
        table->Flush();
        table->ZapTable();
        EXPECT_EQ(t.Mark(), '\0');
        InsertRows(*table, 0, 50);
        table->ReindexTable();
        EXPECT_EQ(t.Mark(), '\0');
        EXPECT_EQ(IndexOf(*table).Dump(0).size(), 50u);
    }
}

TEST(IndexDurability, ReadErrorsNameTheFileTheOffsetAndTheReason) {
    struct TCase {
        const char* what;
        bool mdx;
        std::string bytes;     // the whole file
        std::string expected;  // the message with FILE for the path
    };
    const TCase cases[] = {
        {"short MDX header", true, std::string(30, '\0'),
         "TMDXFile.Open exception (index file \"FILE\", 47 bytes at offset 0: the file ends after 30 bytes)"},
        {"empty MDX file", true, "",
         "TMDXFile.Open exception (index file \"FILE\", 47 bytes at offset 0: the file ends after 0 bytes)"},
        {"short CDX header", false, std::string(100, '\0'),
         "TCDXFile.Open exception (index file \"FILE\", 1024 bytes at offset 0: the file ends after 100 bytes)"},
    };
    test::TempDir dir;
    for (const TCase& c : cases) {
        const std::string path = dir.File(c.mdx ? "T.MDX" : "T.CDX");
        test::WriteFile(path, c.bytes);
        std::string message = "(no error)";
        try {
            if (c.mdx) TMDXFile(true).Open(path, test::OneFieldTable("id", 'I', 4));
            else TCDXFile().Open(path, test::OneFieldTable("id", 'I', 4));
        } catch (const EKalverinError& e) {
            message = e.what();
        }
        std::string expected = c.expected;
        expected.replace(expected.find("FILE"), 4, path);
        EXPECT_EQ(message, expected) << c.what;
    }
    // A failed system call gives the system's reason.
    std::filesystem::create_directory(dir.File("D.MDX"));
    try {
        TMDXFile(true).Open(dir.File("D.MDX"), test::OneFieldTable("id", 'I', 4));
        ADD_FAILURE() << "a folder opened as an index file";
    } catch (const EKalverinError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + dir.File("D.MDX") + "\". Is a directory");
    }
}

}  // namespace
}  // namespace kalverin
