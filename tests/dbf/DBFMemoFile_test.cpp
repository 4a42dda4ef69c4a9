// Memo files: new headers, block arithmetic of appends, and memo values
// written through the table.
#include <gtest/gtest.h>

#include "DBFTestUtil.h"
#include "TestSupport.h"
#include "base/Error.h"
#include "dbf/memo/DBFMemoFile.h"

namespace kalverin::test {
namespace {

using TKind = TDBFMemoFile::TKind;

// A dBASE III header holds next block 1 and is padded to 512 bytes; dBASE IV also carries the
// table name from offset 8; the FoxPro header stores next block 8 big-endian, while HiPerSix
// stores 8 little-endian and is followed by its "SIxMemo" text.
TEST(DBFMemoFile, NewFileHeaders) {
    TempDir dir;
    TDBFMemoFile::Make(TKind::dBaseIII, dir.File("a.DBT"), true, "a");
    TDBFMemoFile::Make(TKind::dBaseIV, dir.File("orders.DBT"), true, "orders");
    TDBFMemoFile::Make(TKind::FoxPro, dir.File("f.FPT"), true, "f");
    TDBFMemoFile::Make(TKind::HiPerSix, dir.File("h.SMT"), true, "h");
    std::string iii = ReadFile(dir.File("a.DBT"));
    EXPECT_EQ(iii, Bytes({1, 0, 0, 0}) + std::string(508, '\0'));
    std::string iv = ReadFile(dir.File("orders.DBT"));
    EXPECT_EQ(
        iv, Bytes({1, 0, 0, 0, 0, 0, 0, 0}) + "orders" + Bytes({0, 0, 0, 0, 2, 1, 0, 2}) + std::string(512 - 22, '\0'));
    std::string fpt = ReadFile(dir.File("f.FPT"));
    EXPECT_EQ(fpt, Bytes({0, 0, 0, 8, 0, 0, 0, 0x40}) + std::string(504, '\0'));
    std::string smt = ReadFile(dir.File("h.SMT"));
    EXPECT_EQ(smt, Bytes({8, 0, 0, 0, 0x40, 0, 0, 0}) + std::string("SIxMemo") + Bytes({0}) + std::string(496, '\0'));
}

// Each case traces the block arithmetic: dBASE III 600 bytes plus the two-byte end mark make 602,
// two 512-byte blocks from block 1, so next is 3 and the file 1536 bytes; dBASE IV adds an 8-byte
// block header, 18 bytes in block 1; FoxPro's 108 bytes take two 64-byte blocks from block 8;
// HiPerSix takes blocks 8 and 9 but writes only the 100 bytes.
TEST(DBFMemoFile, AppendsTakeWholeBlocks) {
    struct Case {
        TKind kind;
        size_t length;
        uint32_t block, next;
        size_t fileSize;
    };
    const Case cases[] = {
        {TKind::dBaseIII, 600, 1, 3, 3 * 512},     // 602 bytes in two blocks
        {TKind::dBaseIV, 10, 1, 2, 2 * 512},       // 18 bytes in one block
        {TKind::FoxPro, 100, 8, 10, 10 * 64},      // 108 bytes in two 64-byte blocks
        {TKind::HiPerSix, 100, 8, 10, 512 + 100},  // bare bytes, no padding after them
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        TempDir dir;
        auto memo = TDBFMemoFile::Make(c.kind, dir.File("m.MEM"), true, "m");
        std::string value(c.length, 'x');
        EXPECT_EQ(memo->Write(value), c.block);
        EXPECT_EQ(memo->NextBlock(), c.next);
        memo->Close();
        std::string file = ReadFile(dir.File("m.MEM"));
        EXPECT_EQ(file.size(), c.fileSize);
        // Reopening must resume at the stored next block: writing "y" lands on c.next, even for
        // the HiPerSix file that ends partway through a block.
        auto again = TDBFMemoFile::Make(c.kind, dir.File("m.MEM"), false, "m");
        std::string back;
        again->Read(back, c.block, static_cast<uint32_t>(c.length));
        EXPECT_EQ(back, value);
        EXPECT_EQ(again->Write("y"), c.next);
    }
    // The dBASE VII block of a ten-byte text.
    TempDir dir;
    auto memo = TDBFMemoFile::Make(TKind::dBaseIV, dir.File("m.DBT"), true, "m");
    memo->Write("0123456789");
    memo->Close();
    std::string file = ReadFile(dir.File("m.DBT"));
    // The block starts with FF FF 08 00 and a little-endian length of 18, which counts the 8-byte
    // block header and the ten bytes of text; the rest up to 1024 is zero and the header's first
    // byte now says block 2.
    EXPECT_EQ(file.substr(512, 18), Bytes({0xFF, 0xFF, 0x08, 0, 18, 0, 0, 0}) + "0123456789");
    EXPECT_EQ(file.substr(530), std::string(1024 - 530, '\0'));
    EXPECT_EQ(file[0], 2);
}

// 511 bytes fill all but one byte of block 1, so the first 0x1A is the last byte of block 1 and
// the second opens block 2; reading with length 0 follows the value to its end mark.
TEST(DBFMemoFile, DBaseIIIValueEndsAtTerminatorAcrossBlocks) {
    TempDir dir;
    auto memo = TDBFMemoFile::Make(TKind::dBaseIII, dir.File("m.DBT"), true, "m");
    std::string value(511, 'a');  // the terminator pair straddles the block boundary
    uint32_t block = memo->Write(value);
    // A second value after the first means the reader cannot stop merely at the end of the file.
    memo->Write("next");
    std::string back;
    memo->Read(back, block, 0);
    EXPECT_EQ(back, value);
}

// A dBASE III memo value ends at the first 0x1A 0x1A: a value holding that
// pair (or ending in 0x1A, which the written pair would join) is refused
// instead of being read back cut; the other memo kinds store it as it is.
TEST(DBFMemoFile, EndMarkInsideADBaseIIIMemoIsRefused) {
    struct Case {
        TDBFFormat format;
        std::string value;
        bool refused;
    };
    // Strings are split after each \x1A so the letters that follow are not read as further hex
    // digits of the escape.
    const Case cases[] = {
        {TDBFFormat::dfdBaseIII,
         "before\x1A\x1A"
         "after",
         true},
        {TDBFFormat::dfdBaseIII, "ends with\x1A", true},
        {TDBFFormat::dfdBaseIII, "one \x1A alone", false},
        {TDBFFormat::dfdBaseIII,
         "\x1A"
         "x",
         false},
        {TDBFFormat::dfdBaseVII,
         "before\x1A\x1A"
         "after",
         false},
        {TDBFFormat::dfFoxPro2, "ends with\x1A", false},
        {TDBFFormat::dfHiPerSix,
         "before\x1A\x1A"
         "after",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(DBFFormatName(c.format) + " " + Hex(c.value));
        TempDir dir;
        auto table = CreateTable(dir.Path(), "t", c.format, Members({Col("ID", "Numeric", 3), Col("NOTE", "Memo")}));
        // Taken before the insert so a refused value can be shown to have appended nothing to the
        // memo file.
        const uint64_t memoSize = ReadFile(table->MemoFileName()).size();
        try {
            Insert(*table, {TVirtualValue::Integer(1), TVirtualValue::Text(c.value)});
            EXPECT_FALSE(c.refused);
        } catch (const EKalverinError& e) {
            EXPECT_TRUE(c.refused) << e.Message();
            EXPECT_EQ(e.Message(),
                      "A value holding the end mark 0x1A 0x1A cannot be stored in the dBASE III memo file \"" +
                          dir.File("t.DBT") + "\"; table \"" + dir.File("t.DBF") + "\", field NOTE");
        }
        table->Close();
        auto reopened = OpenTable(dir.Path(), "t");
        // A refused insert leaves no record behind.
        EXPECT_EQ(reopened->GetRecordCount(), c.refused ? 0 : 1);
        if (c.refused) {
            EXPECT_EQ(ReadFile(dir.File("t.DBT")).size(), memoSize);
            continue;
        }
        reopened->SetRecno(0);
        ASSERT_TRUE(reopened->ReadRecord());
        EXPECT_EQ(reopened->GetFieldValue(1).AsText(), c.value);
    }
}

TEST(DBFMemoFile, MemoValuesThroughTheTable) {
    const TDBFFormat formats[] = {TDBFFormat::dfdBaseIII, TDBFFormat::dfdBaseV,       TDBFFormat::dfdBaseVII,
                                  TDBFFormat::dfFoxPro2,  TDBFFormat::dfVisualFoxPro, TDBFFormat::dfHiPerSix};
    for (TDBFFormat format : formats) {
        SCOPED_TRACE(DBFFormatName(format));
        TempDir dir;
        auto table = CreateTable(dir.Path(), "t", format, Members({Col("K", "Char", 2), Col("M", "Memo")}));
        std::string longText(5000, 'z');
        Insert(*table, {TVirtualValue::Text("a"), TVirtualValue::Text("Grüße, €uro")});
        Insert(*table, {TVirtualValue::Text("b"), TVirtualValue::Text(longText)});
        // A missing value is stored as null, while the empty text in the next row stays a value.
        Insert(*table, {TVirtualValue::Text("c"), TVirtualValue()});
        Insert(*table, {TVirtualValue::Text("d"), TVirtualValue::Text("")});
        table->Close();
        table = OpenTable(dir.Path(), "t");
        // Every reference is sound, an empty memo's too (a HiPerSix one
        // points at the memo file's end with a length of 0).
        EXPECT_EQ(table->CheckTable(), std::vector<std::string>{});
        table->SetRecno(0);
        ASSERT_TRUE(table->ReadRecord());
        EXPECT_EQ(table->GetFieldValue(1).AsText(), "Grüße, €uro");
        table->SetRecno(1);
        ASSERT_TRUE(table->ReadRecord());
        EXPECT_EQ(table->GetFieldValue(1).AsText(), longText);
        table->SetRecno(2);
        ASSERT_TRUE(table->ReadRecord());
        EXPECT_TRUE(table->GetFieldNull(1));

        // Rewriting a memo with the same text appends nothing; a new text appends.
        std::string memoName = table->MemoFileName();
        // The size is measured after a first identical edit and flush; the second identical edit
        // must leave the memo file the same size.
        table->SetRecno(1);
        std::vector<TVirtualValue> same{TVirtualValue::Text("b"), TVirtualValue::Text(longText)};
        table->EditRecord(same);
        table->Flush();
        size_t before = ReadFile(memoName).size();
        table->SetRecno(1);
        table->EditRecord(same);
        table->Flush();
        EXPECT_EQ(ReadFile(memoName).size(), before);
        std::vector<TVirtualValue> changed{TVirtualValue::Text("b"), TVirtualValue::Text("other")};
        // No SetRecno here: the edit goes to record 1, where the previous one left the table.
        table->EditRecord(changed);
        table->Flush();
        EXPECT_GT(ReadFile(memoName).size(), before);
    }
}

TEST(DBFMemoFile, EqualMemoOfConsecutiveInsertsSharesBlocks) {
    TempDir dir;
    auto table = CreateTable(dir.Path(), "t", TDBFFormat::dfdBaseVII, Members({Col("M", "Memo")}));
    for (int i = 0; i < 3; ++i) Insert(*table, {TVirtualValue::Text("same")});
    table->Close();
    // Three equal memos in a row share one block, so the file is the 512-byte header plus one
    // 512-byte block.
    EXPECT_EQ(ReadFile(dir.File("t.DBT")).size(), 1024u);
    std::string file = ReadFile(dir.File("t.DBF"));
    // After the 68-byte dBASE VII header, one 48-byte descriptor and the terminator come three
    // 11-byte records, each a blank deletion flag and a ten-character reference to block 1.
    EXPECT_EQ(file.substr(68 + 48 + 1, 33), "          1          1          1");
}

}  // namespace
}  // namespace kalverin::test

namespace kalverin::test {
namespace {

// dBASE III writes block 1 and FoxPro 2 block 8 as right-aligned decimal text, Visual FoxPro
// writes block 8 as four little-endian bytes, and HiPerSix writes a ten-byte form holding a
// marker, the length 5 and block 8.
TEST(DBFMemoFile, ReferenceFormsOfEachFamily) {
    struct Case {
        TDBFFormat format;
        std::string reference;
    };
    const Case cases[] = {
        {TDBFFormat::dfdBaseIII, "         1"},
        {TDBFFormat::dfFoxPro2, "         8"},
        {TDBFFormat::dfVisualFoxPro, Bytes({8, 0, 0, 0})},
        {TDBFFormat::dfHiPerSix, Bytes({1, 0, 5, 0, 0, 0, 8, 0, 0, 0})},  // marker, length 5, block 8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(DBFFormatName(c.format));
        TempDir dir;
        auto table = CreateTable(dir.Path(), "t", c.format, Members({Col("M", "Memo", -1, -1, true)}));
        Insert(*table, {TVirtualValue::Text("hello")});
        EXPECT_EQ(Hex(FieldBytesOf(*table, 0)), Hex(c.reference));
        Insert(*table, {TVirtualValue()});
        // An absent memo value reads back as null here.
        EXPECT_TRUE(table->GetFieldNull(0));
    }
}

}  // namespace
}  // namespace kalverin::test
