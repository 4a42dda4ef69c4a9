// The MDX file: its layout byte by byte, adding with splits, removing,
// descending and unique indexes, zapping, and damaged files.

#include <gtest/gtest.h>

#include <ctime>

#include "base/Error.h"
#include "IndexTestUtil.h"
#include "TestSupport.h"

namespace kalverin {
namespace {

using test::Le16;
using test::Le32;

// Encodes an integer as tag 0's key through the file's own key builder, so the tests compare
// exactly the bytes the file stores.
std::string IntKey(TDBFIndexFile& f, int v) { return f.GetIndexKeyData(0, TVirtualValue::Integer(v)); }

// Gives today's local date as three bytes: years since 1900 (tm_year), month 1 to 12, and day. The
// byte-exact test therefore only passes if the date does not change between Create and this call.
std::string TodayBytes() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {static_cast<char>(tm.tm_year), static_cast<char>(tm.tm_mon + 1), static_cast<char>(tm.tm_mday)};
}

TEST(MDXFile, NewDBaseVIIFileWithOneTagIsByteExact) {
    test::TempDir dir;
    std::string path = dir.File("ORDERS.MDX");
    TMDXFile f(true);
    f.Create(path, test::OneFieldTable("id", 'I', 4), {{0, "pk_orders"}});
    f.Close();
    std::string b = test::ReadFile(path);
    // 5120 bytes is ten 512-byte pages, which matches NumPages 10 written at offset 32.
    ASSERT_EQ(b.size(), 5120u);
    // The expected image starts all zero and sets only the non-zero bytes, so any stray byte
    // anywhere in the file fails the comparison below.
    std::string expected(5120, '\0');
    expected[0] = 3;
    expected.replace(1, 3, TodayBytes());
    expected.replace(4, 6, "orders");
    expected[20] = 2;   // BlockSize
    expected[23] = 4;   // BlockAdder 1024
    expected[24] = 1;   // ProdFlag
    expected[25] = 48;  // NumTags
    expected[26] = 43;  // TagSize
    expected[28] = 1;   // TagsUsed
    expected[30] = 2;
    expected[31] = 0x57;
    expected[32] = 10;  // NumPages
    expected.replace(44, 3, TodayBytes());
    expected[512 + 39] = 1;  // slot 0 marker
    // Tag entries are TagSize (43) bytes long and start one entry into page 1. Tag n sits at 512 +
    // 43 * (n + 1); the zap test reads the second tag at 512 + 86.
    size_t tag = 512 + 43;
    expected[tag] = 6;  // header page
    // The tag name is stored upper-cased; the error messages below also report names in upper
    // case.
    expected.replace(tag + 4, 9, "PK_ORDERS");
    expected[tag + 37] = 0x10;
    expected[tag + 41] = 2;
    expected[tag + 42] = 'I';
    // The index header takes page 6. With BlockSize 2, each block is two pages, so the root node
    // fills pages 8 and 9, the last of the ten.
    size_t ih = 6 * 512;
    expected[ih] = 8;      // RootPage
    expected[ih + 4] = 2;  // NumPages
    expected[ih + 8] = 0x10;
    expected[ih + 9] = 'I';
    expected[ih + 11] = 0x57;
    expected[ih + 12] = 4;    // KeyLen
    expected[ih + 14] = 126;  // MaxNumKeys
    expected[ih + 18] = 8;    // KeyRecLen
    expected[ih + 20] = 1;    // Version
    expected.replace(ih + 24, 2, "ID");
    expected[ih + 248] = 8;  // FirstBlock
    expected[ih + 252] = 8;  // LastBlock
    expected.replace(ih + 257, 3, TodayBytes());
    for (size_t i = 0; i < b.size(); ++i)
        ASSERT_EQ(static_cast<int>(b[i] & 0xFF), expected[i] & 0xFF) << "offset " << i;
}

TEST(MDXFile, InsertedKeysAreOrderedWithTheirRecordNumbers) {
    test::TempDir dir;
    std::string path = dir.File("T.MDX");
    {
        TMDXFile f(true);
        f.Create(path, test::OneFieldTable("id", 'I', 4), {{0, "pk_t"}});
        f.Add(0, 1, IntKey(f, 3));
        f.Add(0, 2, IntKey(f, 1));
        f.Add(0, 3, IntKey(f, 2));
        f.Close();
    }
    std::string b = test::ReadFile(path);
    // A node holds its entry count at offset 0 and its 8-byte entries from offset 8, each a record
    // number followed by 4 key bytes. Keys 1, 2, 3 therefore give the record order 2, 3, 1, and
    // each key's last byte is its value.
    size_t root = 8 * 512;
    EXPECT_EQ(Le32(b, root), 3u);
    const uint32_t recNos[] = {2, 3, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Le32(b, root + 8 + i * 8), recNos[i]);
        EXPECT_EQ(static_cast<uint8_t>(b[root + 8 + i * 8 + 7]), i + 1);
    }
    EXPECT_EQ(Le32(b, root + 8 + 3 * 8), 0u);
    EXPECT_EQ(b[6 * 512 + 20], 2);   // Version after the first key
    EXPECT_EQ(b[6 * 512 + 246], 1);  // KeyExist
}

// 126 keys 2, 4, …, 252 fill one leaf exactly (MaxNumKeys 126). For 51, the split keeps entries 1
// to 64 on the left and 51 joins them, giving 65 and 62. For 201, the key goes right, giving 64
// and 63.
TEST(MDXFile, SplitsAFullLeafAsTheKeysArrive) {
    struct Case {
        int last;  // the 127th key
        uint32_t leftCount, rightCount;
    };
    // Ascending: the 127th key starts a new right leaf on its own. A key that
    // falls inside the full leaf splits it after its 64th entry.
    const Case cases[] = {{1000, 126, 1}, {51, 65, 62}, {201, 64, 63}};
    for (const Case& c : cases) {
        test::TempDir dir;
        std::string path = dir.File("T.MDX");
        {
            TMDXFile f(true);
            f.Create(path, test::OneFieldTable("id", 'I', 4), {{0, "pk_t"}});
            for (int i = 1; i <= 126; ++i) f.Add(0, i, IntKey(f, i * 2));
            f.Add(0, 127, IntKey(f, c.last));
            f.Close();
        }
        std::string b = test::ReadFile(path);
        size_t ih = 6 * 512;
        uint32_t rootPage = Le32(b, ih);
        EXPECT_EQ(rootPage, 12u) << "right leaf at 10, new root at 12";
        // Six index pages are three 2-page blocks: the first leaf, the new right leaf and the new
        // root. The file then ends at page 14.
        EXPECT_EQ(Le32(b, ih + 4), 6u);     // index pages: root + 2 blocks
        EXPECT_EQ(Le32(b, ih + 252), 12u);  // LastBlock
        EXPECT_EQ(Le32(b, 32), 14u);        // file NumPages
        size_t root = rootPage * 512;
        EXPECT_EQ(Le32(b, root), 1u);
        EXPECT_EQ(Le32(b, root + 4), 10u);   // block allocated before the root
        // A branch entry is a child page followed by a separator key. The root's single entry
        // points at leaf 8, and the page after it (root + 16) holds the rightmost child.
        EXPECT_EQ(Le32(b, root + 8), 8u);    // left child
        EXPECT_EQ(Le32(b, root + 16), 10u);  // rightmost child
        EXPECT_EQ(Le32(b, 8 * 512), c.leftCount) << c.last;
        EXPECT_EQ(Le32(b, 10 * 512), c.rightCount) << c.last;
        EXPECT_EQ(Le32(b, 10 * 512 + 4), 8u);  // previous LastBlock
        // The separator is the left leaf's last key.
        EXPECT_EQ(b.substr(root + 12, 4), b.substr(8 * 512 + 8 + (c.leftCount - 1) * 8 + 4, 4));

        TMDXFile g(true);
        g.Open(path, test::OneFieldTable("id", 'I', 4));
        auto all = g.Dump(0);
        ASSERT_EQ(all.size(), 127u);
        // Every key is distinct, because 51, 201 and 1000 are odd and the others even. A strictly
        // increasing order therefore shows that no entry was lost or duplicated across the split.
        for (size_t i = 1; i < all.size(); ++i)
            EXPECT_LT(CompareIndexKeys(TIndexFlavor::MdxV3, 'I', all[i - 1].first, all[i].first), 0);
    }
}

TEST(MDXFile, DeleteRemovesTheMatchingDuplicate) {
    test::TempDir dir;
    TMDXFile f(false);
    f.Create(dir.File("T.MDX"), test::OneFieldTable("code", 'C', 6), {{0, "pk_t"}});
    auto key = [&](const char* s) { return f.GetIndexKeyData(0, TVirtualValue::Text(s)); };
    // Records 3, 6, …, 300 all get "same", which gives 100 duplicates spread over several leaves
    // among unique keys like "k1" and "k2".
    for (uint32_t r = 1; r <= 300; ++r) f.Add(0, r, key(r % 3 == 0 ? "same" : ("k" + std::to_string(r)).c_str()));
    EXPECT_TRUE(f.Delete(0, 150, key("same")));
    // Delete needs both key and record number: 150 is already gone, and 151 is stored under
    // "k151", not "same".
    EXPECT_FALSE(f.Delete(0, 150, key("same")));
    EXPECT_FALSE(f.Delete(0, 151, key("same")));
    EXPECT_FALSE(f.Delete(0, 1, key("nothere")));
    TDBFIndexPath first, last;
    ASSERT_TRUE(f.FindFirstEntry(0, key("same"), first));
    ASSERT_TRUE(f.FindLastEntry(0, key("same"), last));
    std::vector<uint32_t> recs;
    f.FillListByEntries(0, first, last, recs);
    EXPECT_EQ(recs.size(), 99u);
    EXPECT_EQ(recs.front(), 3u);  // equal keys keep their insertion order
    EXPECT_EQ(recs.back(), 300u);
    EXPECT_EQ(std::count(recs.begin(), recs.end(), 150u), 0);
    TDBFIndexPath p = first;
    // Moves the path to the last entry equal to its current key, here the final duplicate, record
    // 300.
    f.GetEqualRightEntry(0, p);
    EXPECT_EQ(f.GetEntryRecNo(0, p), 300u);
    // A key between the stored ones: not found, positioned where it would be.
    EXPECT_FALSE(f.FindFirstEntry(0, key("k2a"), p));
    // Keys "k20" to "k299" sort before "k2a" because digits are below 'a', and "k30" is also
    // "same", so "k31" is the first stored key at or above the probe.
    EXPECT_EQ(f.GetEntryKey(0, p), key("k31"));  // k3 itself holds "same"
}

TEST(MDXFile, DescendingAndUniqueIndexes) {
    test::TempDir dir;
    std::string path = dir.File("T.MDX");
    {
        TMDXFile f(true);
        f.Create(path, test::OneFieldTable("id", 'I', 4), {{0, "pk_t"}});
        f.Close();
    }
    // Mark the index descending and unique in its header, as other programs may.
    std::string b = test::ReadFile(path);
    // 0x10 is the value Create wrote (see the byte-exact test); the two extra bits must make the
    // reopened tag report both descending and unique.
    b[6 * 512 + 8] = 0x10 | 0x08 | 0x40;
    test::WriteFile(path, b);
    TMDXFile f(true);
    f.Open(path, test::OneFieldTable("id", 'I', 4));
    EXPECT_TRUE(f.GetIndexIsDescending(0));
    EXPECT_TRUE(f.GetIndexIsUnique(0));
    for (int v : {5, 1, 9, 3, 7}) EXPECT_TRUE(f.Add(0, v, IntKey(f, v)));
    // The unique tag refuses a second entry for key 5, even though it comes under a new record
    // number.
    EXPECT_FALSE(f.Add(0, 99, IntKey(f, 5)));
    auto all = f.Dump(0);
    std::vector<uint32_t> order;
    for (auto& [k, r] : all) order.push_back(r);
    // Each record number equals its value, so the order shows the keys descending.
    EXPECT_EQ(order, (std::vector<uint32_t>{9, 7, 5, 3, 1}));
}

TEST(MDXFile, TagTableRules) {
    test::TempDir dir;
    TIndexTableInfo t = test::OneFieldTable("id", 'N', 10);
    t.Fields.push_back({"name", 'C', 20, 0, false});
    t.Fields.push_back({"flag", 'L', 1, 0, false});
    TMDXFile f(false);
    f.Create(dir.File("T.MDX"), t, {{0, "pk_t"}});
    try {
        f.AddIndex(1, "pk_t", "name");
        FAIL();
    } catch (const EKalverinError& e) {
        EXPECT_STREQ(e.what(), "Index PK_T already exists");
    }
    EXPECT_THROW(f.AddIndex(2, "flag", "flag"), EKalverinError);  // L cannot be indexed
    // An empty tag name takes the field's name, which is why GetIndexNo("name") finds it.
    f.AddIndex(1, "", "name");
    EXPECT_EQ(f.GetIndexNo("name"), 1);
    // pk_t, name and x2 to x46 make 47 tags, the most the file accepts, so the next add throws.
    for (int i = 2; i < 47; ++i) f.AddIndex(1, "x" + std::to_string(i), "name");
    try {
        f.AddIndex(1, "one_more", "name");
        FAIL();
    } catch (const EKalverinError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Too much indexes: index file \"", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find(".MDX\" holds 47 tags"), std::string::npos) << e.what();
    }
    f.DeleteIndex("x10");
    EXPECT_EQ(f.GetIndexCount(), 46);
    try {
        f.DeleteIndex("x10");
        FAIL();
    } catch (const EKalverinError& e) {
        EXPECT_STREQ(e.what(), "Index X10 not found");
    }
    f.Close();
    TMDXFile g(false);
    g.Open(dir.File("T.MDX"), t);
    EXPECT_EQ(g.GetIndexCount(), 46);
    // Removing X10 shifts the later tags down. Slots 0 to 9 hold PK_T, NAME and X2 to X9, so X11
    // now sits at slot 10.
    EXPECT_EQ(g.GetIndexName(10), "X11");
}

TEST(MDXFile, ZapLaysTheIndexesOutAgain) {
    test::TempDir dir;
    std::string path = dir.File("T.MDX");
    TIndexTableInfo t = test::OneFieldTable("id", 'I', 4);
    t.Fields.push_back({"name", 'C', 10, 0, false});
    TMDXFile f(true);
    f.Create(path, t, {{0, "pk_t"}});
    f.AddIndex(1, "byname", "name");
    for (int i = 0; i < 1000; ++i) {
        f.Add(0, i + 1, IntKey(f, i));
        f.Add(1, i + 1, f.GetIndexKeyData(1, TVirtualValue::Text("n" + std::to_string(i))));
    }
    f.ZapIndex();
    f.Close();
    std::string b = test::ReadFile(path);
    // After zapping, each of the two tags keeps a 2-page header block and an empty 2-page root
    // block: 6 + 8 = 14 pages. The first tag uses pages 6 and 8, the second pages 10 and 12.
    EXPECT_EQ(b.size(), (6 + 8) * 512u);
    EXPECT_EQ(Le32(b, 32), 14u);
    EXPECT_EQ(Le32(b, 512 + 43), 6u);
    EXPECT_EQ(Le32(b, 512 + 86), 10u);
    EXPECT_EQ(Le32(b, 10 * 512), 12u);  // second index's root
    TMDXFile g(true);
    g.Open(path, t);
    EXPECT_TRUE(g.Dump(0).empty());
    // The zapped index must still accept new keys, not only read back empty.
    g.Add(0, 1, IntKey(g, 5));
    EXPECT_EQ(g.Dump(0).size(), 1u);
}

TEST(MDXFile, DamagedFilesFailWithAClearError) {
    struct Case {
        const char* what;
        size_t offset;
        std::string bytes;
        const char* says = nullptr;  // part of the message, where another error could also name the file
    };
    test::TempDir dir;
    std::string path = dir.File("T.MDX");
    {
        TMDXFile f(true);
        f.Create(path, test::OneFieldTable("id", 'I', 4), {{0, "pk_t"}});
        // 500 keys make the root a branch, so root * 512 + 8 is the page of its first child.
        for (int i = 0; i < 500; ++i) f.Add(0, i + 1, IntKey(f, i));
        f.Close();
    }
    const std::string good = test::ReadFile(path);
    uint32_t root = Le32(good, 6 * 512);
    const Case cases[] = {
        {"count larger than a node holds", 8 * 512, std::string("\xFF\x00\x00\x00", 4)},
        {"child pointer past the end", root * 512 + 8, std::string("\x00\x10\x00\x00", 4)},
        {"child pointer into the tag table", root * 512 + 8, std::string("\x02\x00\x00\x00", 4)},
        {"key length not matching the header", 6 * 512 + 12, std::string("\x05\x00", 2)},
        {"root past the end", 6 * 512, std::string("\x00\x01\x00\x00", 4)},
        {"node pointing at itself", root * 512 + 8, std::string(reinterpret_cast<const char*>(&root), 4)},
        {"short file", 0, std::string()},
        // New nodes would be laid over the first leaf, which is still in use.
        {"page count smaller than the pages in use", 32, std::string("\x08\x00\x00\x00", 4),
         "node in use at position 8"},
    };
    for (const Case& c : cases) {
        std::string b = good;
        // An empty patch means truncating the file to 30 bytes, which cuts the header before the
        // page count at offset 32.
        if (c.bytes.empty()) b.resize(30);
        else b.replace(c.offset, c.bytes.size(), c.bytes);
        test::WriteFile(path, b);
        try {
            TMDXFile f(true);
            f.Open(path, test::OneFieldTable("id", 'I', 4));
            f.Dump(0);
            // The adds force new nodes to be allocated, so damage that only shows when writing,
            // such as a page count that is too small, is also caught.
            for (int i = 0; i < 50; ++i) f.Add(0, 1000 + i, IntKey(f, 1000 + i));
            ADD_FAILURE() << c.what;
        } catch (const EKalverinError& e) {
            std::string msg = e.what();
            // A failure must either name the file or be the generic open error. Any other
            // exception type, or no exception at all, fails the case.
            EXPECT_TRUE(msg.find("T.MDX") != std::string::npos || msg == "TMDXFile.Open exception")
                << c.what << ": " << msg;
            if (c.says) {
                EXPECT_NE(msg.find(c.says), std::string::npos) << c.what << ": " << msg;
            }
        }
    }
}

}  // namespace
}  // namespace kalverin
