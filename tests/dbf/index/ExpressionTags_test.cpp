// Tags over a key of several fields (STR(ORDERID,10)+STR(LINENO,5)): made
// from a composite primary key, their keys read byte by byte from the files
// as dBASE and FoxPro define them, kept current by every change, read back
// from files whose expression another program wrote; and the primary-key
// tags that refuse a key another record holds.

#include <gtest/gtest.h>

#include <filesystem>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/formats/DBFDBase.h"
#include "dbf/formats/DBFWarnings.h"
#include "dbf/index/DBFIndexTableHooks.h"
#include "dbf/index/ExpressionKey.h"
#include "IndexTestUtil.h"
#include "TestSupport.h"

namespace kalverin {
namespace {

using test::Le16;
using test::Le32;

// Order lines: the key is (orderid, lineno); a date, a code and a memo besides.
TTableMembers OrderLines(const char* numberType = "Numeric") {
    TTableMembers m =
        test::Members({test::Col("orderid", numberType, 10, 0, true), test::Col("lineno", numberType, 5, 0, true),
                       test::Col("day", "Date"), test::Col("code", "Char", 6), test::Col("note", "Memo")});
    TConstraintInfo pk;
    pk.Name = "pk_lines";
    pk.Columns = {{0, false}, {1, false}};
    m.Constraints.push_back(pk);
    return m;
}

void InsertLine(TDBFDBase& t, int order, int line, const std::string& note = "n") {
    std::vector<TVirtualValue> values = {TVirtualValue::Integer(order), TVirtualValue::Integer(line),
                                         TVirtualValue::Text("2024-02-29"), TVirtualValue::Text("AB"),
                                         TVirtualValue::Text(note)};
    t.InsertRecord(values);
}

TDBFIndexFile& IndexOf(TDBFDBase& table) { return dynamic_cast<TDBFIndexTableHooks&>(*table.IndexHooks()).File(); }

std::string Key(int order, int line) { return StrText(order, 10, 0) + StrText(line, 5, 0); }

using TEntries = std::vector<std::pair<std::string, uint32_t>>;

// What one tag of a file says about itself, read from its bytes.
struct TTagBytes {
    std::string Expression;
    char KeyType = 0;
    int KeyLength = 0;
    int KeyFormat = -1;  // MDX
    int Options = -1;    // CDX
    int PrimaryMark = 0;
    TEntries Entries;  // of the root node, which must be a leaf
};

// The first tag of an MDX file: tag table slot 1, its index header, its root leaf.
TTagBytes ReadMdxTag(const std::string& b) {
    TTagBytes t;
    const size_t tagSize = static_cast<uint8_t>(b.at(26));
    const uint32_t headerPage = Le32(b, 512 + tagSize);
    const size_t h = headerPage * 512;
    t.KeyFormat = static_cast<uint8_t>(b.at(h + 8));
    t.KeyType = b.at(h + 9);
    t.KeyLength = static_cast<int>(Le16(b, h + 12));
    t.PrimaryMark = static_cast<uint8_t>(b.at(h + 22));
    t.Expression = b.substr(h + 24, b.find('\0', h + 24) - (h + 24));
    const size_t root = Le32(b, h) * 512;
    const uint32_t count = Le32(b, root);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = root + 8 + i * (t.KeyLength + 4);
        t.Entries.emplace_back(b.substr(at + 4, t.KeyLength), Le32(b, at));
    }
    return t;
}

// The first tag of a CDX file (its header follows the directory at 1536)
// and its root leaf, decoded from the compact leaf's bit fields.
TTagBytes ReadCdxTag(const std::string& b) {
    TTagBytes t;
    const size_t h = 1536;
    t.KeyLength = static_cast<int>(Le16(b, h + 12));
    t.Options = static_cast<uint8_t>(b.at(h + 14));
    t.PrimaryMark = static_cast<uint8_t>(b.at(h + 500));
    t.Expression = b.substr(h + 512, Le16(b, h + 504) - 1);
    t.KeyType = 'C';
    const size_t node = Le32(b, h);
    EXPECT_EQ(Le16(b, node) & 2, 2u) << "root is a leaf";
    const uint32_t count = Le16(b, node + 2);
    const uint32_t recMask = Le32(b, node + 14);
    const int recBits = static_cast<uint8_t>(b.at(node + 20));
    const int dupBits = static_cast<uint8_t>(b.at(node + 21));
    const int trailBits = static_cast<uint8_t>(b.at(node + 22));
    const int perEntry = static_cast<uint8_t>(b.at(node + 23));
    size_t keyEnd = node + 512;
    std::string previous;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t v = 0;
        for (int k = perEntry - 1; k >= 0; --k) v = (v << 8) | static_cast<uint8_t>(b.at(node + 24 + i * perEntry + k));
        const uint32_t recNo = static_cast<uint32_t>(v & recMask);
        const int dup = static_cast<int>((v >> recBits) & ((1u << dupBits) - 1));
        const int trail = static_cast<int>((v >> (recBits + dupBits)) & ((1u << trailBits) - 1));
        const int stored = t.KeyLength - dup - trail;
        keyEnd -= static_cast<size_t>(stored);
        std::string key = previous.substr(0, static_cast<size_t>(dup)) + b.substr(keyEnd, static_cast<size_t>(stored)) +
                          std::string(static_cast<size_t>(trail), ' ');
        t.Entries.emplace_back(key, recNo);
        previous = key;
    }
    return t;
}

struct TFormatCase {
    TDBFFormat Format;
    const char* IndexFile;
    const char* Expression;  // as the file stores it
    int Options;             // CDX tag options; -1 for MDX
};

const TFormatCase kFormats[] = {
    {TDBFFormat::dfdBaseIV, "lines.MDX", "STR(ORDERID,10)+STR(LINENO,5)", -1},
    {TDBFFormat::dfdBaseVII, "lines.MDX", "STR(ORDERID,10)+STR(LINENO,5)", -1},
    {TDBFFormat::dfFoxPro2, "lines.CDX", "str(orderid,10)+str(lineno,5)", 0x60},
    // Visual FoxPro marks the primary key's tag as a candidate (option 0x04).
    {TDBFFormat::dfVisualFoxPro, "lines.CDX", "str(orderid,10)+str(lineno,5)", 0x64},
};

class ExpressionTags : public ::testing::Test {};

TEST_F(ExpressionTags, ACompositePrimaryKeyBecomesOneTagOverTheJoinedKey) {
    for (const TFormatCase& c : kFormats) {
        SCOPED_TRACE(c.IndexFile + std::to_string(static_cast<int>(c.Format)));
        test::TempDir dir;
        {
            auto t = test::CreateTable(dir.Path(), "lines", c.Format, OrderLines());
            InsertLine(*t, 1000, 2);
            InsertLine(*t, 999, 15);
            InsertLine(*t, 1000, 1);
            EXPECT_TRUE(t->GetFieldIsKey(0));
            EXPECT_TRUE(t->GetFieldIsKey(1));
            EXPECT_FALSE(t->GetFieldIsKey(2));
            t->Close();
        }
        const std::string bytes = test::ReadFile(dir.File(c.IndexFile));
        const TTagBytes tag = c.Options < 0 ? ReadMdxTag(bytes) : ReadCdxTag(bytes);
        EXPECT_EQ(tag.Expression, c.Expression);
        EXPECT_EQ(tag.KeyType, 'C');
        EXPECT_EQ(tag.KeyLength, 15);
        if (c.Options < 0) EXPECT_EQ(tag.KeyFormat, 0x00);  // a calculated key, not a field's
        else EXPECT_EQ(tag.Options, c.Options);
        EXPECT_EQ(tag.PrimaryMark, 1);
        const TEntries expected = {{"       999   15", 2}, {"      1000    1", 3}, {"      1000    2", 1}};
        EXPECT_EQ(tag.Entries, expected);

        auto t = MakeDBFTable(dir.Path(), "lines", c.Format);
        ASSERT_TRUE(t->Open());
        TDBFIndexFile& f = IndexOf(*t);
        ASSERT_EQ(f.GetIndexCount(), 1);
        EXPECT_EQ(f.GetIndexName(0), "PK_LINES");
        EXPECT_TRUE(f.GetIndexIsCandidate(0));
        EXPECT_EQ(f.GetIndexFields(0), (std::vector<int>{0, 1}));
    }
}

TEST_F(ExpressionTags, EveryChangeKeepsTheJoinedKeysCurrent) {
    for (const TFormatCase& c : kFormats) {
        SCOPED_TRACE(c.IndexFile + std::to_string(static_cast<int>(c.Format)));
        test::TempDir dir;
        auto t = test::CreateTable(dir.Path(), "lines", c.Format, OrderLines());
        for (int line = 1; line <= 300; ++line) InsertLine(*t, 5000 + line % 7, line);
        // An edit of the second key field alone moves the record's entry.
        t->SetRecno(9);
        std::vector<TVirtualValue> values = {TVirtualValue::Integer(5003), TVirtualValue::Integer(9999),
                                             TVirtualValue::Text("2024-03-01"), TVirtualValue::Text("X"),
                                             TVirtualValue::Text("edited")};
        t->EditRecord(values);
        t->SetRecno(20);
        t->SetRecordDeleted(true);
        TDBFIndexFile& f = IndexOf(*t);
        TDBFIndexPath path;
        ASSERT_TRUE(f.Find(0, 10, Key(5003, 9999), path));
        EXPECT_FALSE(f.Find(0, 10, Key(5003, 10), path));
        EXPECT_EQ(t->CheckTable(), std::vector<std::string>{});
        // A rollback puts the old key back.
        t->StartTransaction();
        t->SetRecno(10);
        values[1] = TVirtualValue::Integer(8888);
        t->EditRecord(values);
        t->RollbackTransaction();
        EXPECT_TRUE(f.Find(0, 11, Key(5004, 11), path));
        EXPECT_EQ(t->CheckTable(), std::vector<std::string>{});
        t->ReindexTable();
        EXPECT_EQ(IndexOf(*t).Dump(0).size(), 299u);  // the deleted record leaves the rebuilt tag
        t->PackTable(true, false);
        EXPECT_EQ(t->CheckTable(), std::vector<std::string>{});
        EXPECT_EQ(IndexOf(*t).Dump(0).size(), 299u);
    }
}

TEST_F(ExpressionTags, TagsThatOtherProgramsWroteAreReadByTheirExpression) {
    // The same tag as another program writes it: a character key of a code
    // and a date, spelled in its own way.
    struct Case {
        TDBFFormat Format;
        const char* IndexFile;
    } cases[] = {{TDBFFormat::dfdBaseIV, "lines.MDX"}, {TDBFFormat::dfVisualFoxPro, "lines.CDX"}};
    for (const Case& c : cases) {
        test::TempDir dir;
        auto t = test::CreateTable(dir.Path(), "lines", c.Format, OrderLines());
        IndexOf(*t).AddIndex(3, "byday", "Code + DTOS( Day )");
        t->Close();
        ASSERT_TRUE(t->Open());
        InsertLine(*t, 1, 1);
        t->ReindexTable();
        t->Close();
        ASSERT_TRUE(t->Open());
        TDBFIndexFile& f = IndexOf(*t);
        const int tag = f.GetIndexNo("BYDAY");
        ASSERT_GE(tag, 0);
        EXPECT_EQ(f.GetIndexKeyLength(tag), 14);
        EXPECT_EQ(f.Dump(tag), (TEntries{{"AB    20240229", 1}}));
        EXPECT_EQ(f.GetIndexFields(tag), (std::vector<int>{3, 2}));
        EXPECT_TRUE(t->GetFieldIsKey(2));
        EXPECT_TRUE(t->GetFieldIsKey(3));
    }
}

TEST_F(ExpressionTags, KeysWithoutACharacterFormFallBackToOneTagPerField) {
    // A Visual FoxPro date-time has no form the store joins into a key: each
    // field gets a tag named after it that refuses nothing, and a warning.
    std::vector<std::string> warnings;
    SetDBFWarningHandler([&](const std::string& text) { warnings.push_back(text); });
    test::TempDir dir;
    TTableMembers m =
        test::Members({test::Col("id", "Integer", -1, -1, true), test::Col("at", "DateTime", -1, -1, true)});
    TConstraintInfo pk;
    pk.Name = "pk_events";
    pk.Columns = {{0, false}, {1, false}};
    m.Constraints.push_back(pk);
    auto t = test::CreateTable(dir.Path(), "events", TDBFFormat::dfVisualFoxPro, m);
    SetDBFWarningHandler({});
    TDBFIndexFile& f = IndexOf(*t);
    ASSERT_EQ(f.GetIndexCount(), 2);
    EXPECT_EQ(f.GetIndexName(0), "ID");
    EXPECT_EQ(f.GetIndexName(1), "AT");
    EXPECT_FALSE(f.GetIndexIsCandidate(0));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(LowerAscii(warnings[0]).find("the key (id, at) of pk_events gets one index per field"), std::string::npos)
        << warnings[0];
    // The same id twice is no duplicate of the pair.
    for (int i = 0; i < 2; ++i) {
        std::vector<TVirtualValue> values = {TVirtualValue::Integer(1),
                                             TVirtualValue::Text("2024-01-0" + std::to_string(i + 1) + " 10:00:00")};
        t->InsertRecord(values);
    }
    EXPECT_EQ(t->GetRecordCount(), 2);
}

TEST_F(ExpressionTags, StrTextRoundsRightAlignsAndMarksOverflow) {
    struct Case {
        double Value;
        int Width, Decimals;
        const char* Text;
    } cases[] = {
        {1000, 10, 0, "      1000"}, {-5, 5, 0, "   -5"},      {2.5, 6, 2, "  2.50"},
        {12345, 4, 0, "****"},       {123.456, 5, 2, "123.5"}, {0, 3, 0, "  0"},
    };
    for (const Case& c : cases) EXPECT_EQ(StrText(c.Value, c.Width, c.Decimals), c.Text) << c.Value;
}

// ---------------------------------------------------------------- uniqueness

TEST_F(ExpressionTags, APrimaryKeyTagRefusesAKeyAnotherRecordHoldsBeforeAnythingChanges) {
    for (const TFormatCase& c : kFormats) {
        SCOPED_TRACE(c.IndexFile + std::to_string(static_cast<int>(c.Format)));
        test::TempDir dir;
        {
            auto t = test::CreateTable(dir.Path(), "lines", c.Format, OrderLines());
            // A second tag, which must not change either.
            IndexOf(*t).AddIndex(3, "bycode", "code");
            t->Close();
            ASSERT_TRUE(t->Open());
            InsertLine(*t, 1000, 1, "first");
            InsertLine(*t, 1000, 2, "second");
            t->Close();
        }
        // The mark survives closing: the reopened table still refuses.
        auto t = MakeDBFTable(dir.Path(), "lines", c.Format);
        ASSERT_TRUE(t->Open());
        t->Flush();
        const std::string tableBefore = test::ReadFile(t->FileName());
        const std::string memoBefore = test::ReadFile(t->MemoFileName());
        TDBFIndexFile& f = IndexOf(*t);
        const TEntries keysBefore = f.Dump(0), codesBefore = f.Dump(1);

        const std::string error = [&] {
            try {
                InsertLine(*t, 1000, 1, "a memo value that must not reach the memo file");
            } catch (const EKalverinError& e) {
                return std::string(e.what());
            }
            return std::string("(no error)");
        }();
        EXPECT_NE(error.find("PK_LINES already holds the key"), std::string::npos) << error;
        EXPECT_NE(error.find("record 1"), std::string::npos) << error;
        // An edit onto another record's key is refused the same way.
        t->SetRecno(1);
        std::vector<TVirtualValue> values = {TVirtualValue::Integer(1000), TVirtualValue::Integer(1),
                                             TVirtualValue::Text("2024-02-29"), TVirtualValue::Text("ZZ"),
                                             TVirtualValue::Text("changed memo")};
        EXPECT_THROW(t->EditRecord(values), EKalverinError);
        t->Flush();
        EXPECT_EQ(t->GetRecordCount(), 2);
        EXPECT_EQ(test::ReadFile(t->FileName()), tableBefore);
        EXPECT_EQ(test::ReadFile(t->MemoFileName()), memoBefore);
        EXPECT_EQ(f.Dump(0), keysBefore);
        EXPECT_EQ(f.Dump(1), codesBefore);
        // A record that keeps its own key, and a new key, are written.
        values[1] = TVirtualValue::Integer(2);
        t->EditRecord(values);
        InsertLine(*t, 1000, 3);
        EXPECT_EQ(t->GetRecordCount(), 3);
        // A deleted record's key no longer counts: deleted records are no rows.
        t->SetRecno(2);
        t->SetRecordDeleted(true);
        InsertLine(*t, 1000, 3);
        EXPECT_EQ(t->GetRecordCount(), 4);
        EXPECT_EQ(t->CheckTable(), std::vector<std::string>{});
    }
}

TEST_F(ExpressionTags, AUniqueTagKeepsTheFirstKeyWithoutError) {
    test::TempDir dir;
    {
        auto t = test::CreateTable(dir.Path(), "lines", TDBFFormat::dfdBaseIV, OrderLines());
        IndexOf(*t).AddIndex(3, "bycode", "code");
        t->Close();
    }
    // dBASE's UNIQUE: the index header's unique byte (23) of the second tag.
    std::string mdx = test::ReadFile(dir.File("lines.MDX"));
    const uint32_t headerPage = Le32(mdx, 512 + 2 * 32);
    mdx[headerPage * 512 + 23] = 0x40;
    test::WriteFile(dir.File("lines.MDX"), mdx);
    auto t = MakeDBFTable(dir.Path(), "lines", TDBFFormat::dfdBaseIV);
    ASSERT_TRUE(t->Open());
    InsertLine(*t, 1, 1);
    InsertLine(*t, 1, 2);  // the same code: kept out of the unique tag, written to the table
    EXPECT_EQ(t->GetRecordCount(), 2);
    TDBFIndexFile& f = IndexOf(*t);
    EXPECT_TRUE(f.GetIndexIsUnique(1));
    EXPECT_EQ(f.Dump(1), (TEntries{{"AB    ", 1}}));
}

}  // namespace
}  // namespace kalverin
