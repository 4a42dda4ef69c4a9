// The CDX file: a new file byte by byte, compact leaves, splits that keep the
// root in place, sibling links, and damaged files.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <new>

#include "base/Error.h"
#include "IndexTestUtil.h"
#include "TestSupport.h"

namespace kalverin {
namespace {

using test::Be32;
using test::Le16;
using test::Le32;

// Tests the CDX index file by building files through TCDXFile and checking their raw bytes with
// the little- and big-endian readers of the test helpers. Each writer lives in its own scope,
// which ends before the file is read back or opened again. The layout checked is a 1024-byte
// header with the tag directory's root leaf after it, then a 1024-byte header and a 512-byte root
// node for each tag. The tests cover the exact bytes of a new file, compact leaf entries, splits,
// adding and removing tags, and files that were damaged on purpose. A root pointer near 4 GiB is
// opened in a child process whose address space is capped.
TEST(CDXFile, NewFileWithOneTagIsByteExact) {
    test::TempDir dir;
    std::string path = dir.File("ORDERS.CDX");
    {
        TCDXFile f;
        f.Create(path, test::OneFieldTable("code", 'C', 10), {{0, "pk_orders"}});
    }
    std::string b = test::ReadFile(path);
    // Directory header at 0, its root leaf at 1024, the tag header at 1536, the tag's root leaf at
    // 2560, which ends at 3072.
    ASSERT_EQ(b.size(), 3072u);
    std::string expected(3072, '\0');
    // The root is written as two low bytes only, which is enough for offsets under 65536; the
    // expression's length plus one goes at 504 and 510, and its text starts at 512.
    auto header = [&](size_t at, uint32_t root, int keyLen, int options, const std::string& expr) {
        expected[at] = static_cast<char>(root & 0xFF);
        expected[at + 1] = static_cast<char>(root >> 8);
        expected[at + 12] = static_cast<char>(keyLen);
        expected[at + 14] = static_cast<char>(options);
        expected[at + 15] = 1;
        expected[at + 504] = static_cast<char>(expr.size() + 1);
        expected[at + 506] = 1;
        expected[at + 510] = static_cast<char>(expr.size() + 1);
        expected.replace(at + 512, expr.size(), expr);
    };
    // Leaf header: type 3, the key count, 8 bytes of 0xFF for both sibling links (none), free
    // space, two masks of countBits one-bits, 16 record-number bits, countBits twice, and 3 bytes
    // per entry.
    auto leafHeader = [&](size_t at, int count, int freeSpace, int countBits) {
        expected[at] = 3;
        expected[at + 2] = static_cast<char>(count);
        expected.replace(at + 4, 8, std::string(8, '\xFF'));
        expected[at + 12] = static_cast<char>(freeSpace & 0xFF);
        expected[at + 13] = static_cast<char>(freeSpace >> 8);
        expected[at + 14] = '\xFF';
        expected[at + 15] = '\xFF';
        expected[at + 18] = static_cast<char>((1 << countBits) - 1);
        expected[at + 19] = static_cast<char>((1 << countBits) - 1);
        expected[at + 20] = 16;
        expected[at + 21] = static_cast<char>(countBits);
        expected[at + 22] = static_cast<char>(countBits);
        expected[at + 23] = 3;
    };
    // The directory's header: root leaf at 1024, 10-byte keys, options 0xE0, no expression.
    header(0, 1024, 10, 0xE0, "");
    // Directory root: one key PK_ORDERS (one trailing zero) pointing at 1536.
    leafHeader(1024, 1, 488 - 9 - 3, 4);
    // Read little-endian, the entry bytes give 0x100600: its low 16 bits are 0x0600 = 1536, the
    // tag header's offset, and free space is 488 - 9 key bytes - 3 entry bytes = 476.
    expected[1024 + 24] = 0x00;
    expected[1024 + 25] = 0x06;
    expected[1024 + 26] = 0x10;  // trailing count 1 above the 16 record-number bits
    // Key bytes fill the node from its end; the 10-byte key stores 9 letters because its trailing
    // zero is counted, not stored.
    expected.replace(1024 + 512 - 9, 9, "PK_ORDERS");
    // An empty tag leaf has all 488 bytes after its 24-byte header free.
    header(1536, 2560, 10, 0x60, "code");
    leafHeader(2560, 0, 488, 4);
    // Compared as unsigned bytes so that a mismatch names the first differing offset.
    for (size_t i = 0; i < b.size(); ++i) ASSERT_EQ(b[i] & 0xFF, expected[i] & 0xFF) << "offset " << i;

    TCDXFile g;
    g.Open(path, test::OneFieldTable("code", 'C', 10));
    ASSERT_EQ(g.GetIndexCount(), 1);
    EXPECT_EQ(g.GetIndexName(0), "PK_ORDERS");
    EXPECT_EQ(g.GetIndexKeyLength(0), 10);
}

TEST(CDXFile, CompactLeafSharesLeadingBytesAndDropsTrailingBlanks) {
    test::TempDir dir;
    std::string path = dir.File("T.CDX");
    {
        TCDXFile f;
        f.Create(path, test::OneFieldTable("code", 'C', 5), {{0, "pk_t"}});
        // Added out of order; the leaf must hold them sorted.
        f.Add(0, 1, f.GetIndexKeyData(0, TVirtualValue::Text("abd")));
        f.Add(0, 2, f.GetIndexKeyData(0, TVirtualValue::Text("b")));
        f.Add(0, 3, f.GetIndexKeyData(0, TVirtualValue::Text("abc")));
    }
    std::string b = test::ReadFile(path);
    size_t root = Le32(b, 1536);
    ASSERT_EQ(root, 2560u);
    EXPECT_EQ(Le16(b, root + 2), 3u);
    // Three count bits for a 5-byte key, 3 bytes per entry, which leaves 18 record bits.
    EXPECT_EQ(static_cast<int>(b[root + 21]), 3);
    EXPECT_EQ(static_cast<int>(b[root + 23]), 3);
    // One entry: three little-endian bytes.
    auto entry = [&](int i) {
        return static_cast<uint32_t>(static_cast<uint8_t>(b[root + 24 + i * 3])) |
               (static_cast<uint32_t>(static_cast<uint8_t>(b[root + 25 + i * 3])) << 8) |
               (static_cast<uint32_t>(static_cast<uint8_t>(b[root + 26 + i * 3])) << 16);
    };
    // Each entry is ((trailing << 3 | shared) << 18) | record; "abd" shares "ab" with "abc" and so
    // stores only "d".
    EXPECT_EQ(entry(0), ((2u << 3 | 0u) << 18) | 3u);  // "abc": 2 trailing, 0 shared
    EXPECT_EQ(entry(1), ((2u << 3 | 2u) << 18) | 1u);  // "abd": 2 trailing, 2 shared
    EXPECT_EQ(entry(2), ((4u << 3 | 0u) << 18) | 2u);  // "b": 4 trailing
    // Stored suffixes run backwards from the node's end: "abc", then "d", then "b", read forward
    // as "bdabc".
    EXPECT_EQ(b.substr(root + 512 - 5), "bdabc");
    // 488 - 5 key bytes - 3 entries of 3 bytes = 474.
    EXPECT_EQ(Le16(b, root + 12), 488u - 5 - 9);
}

TEST(CDXFile, SplitsKeepTheRootAndLinkSiblings) {
    test::TempDir dir;
    std::string path = dir.File("T.CDX");
    TIndexTableInfo t = test::OneFieldTable("code", 'C', 20);
    const int n = 5000;
    {
        TCDXFile f;
        f.Create(path, t, {{0, "pk_t"}});
        for (int i = 0; i < n; ++i) {
            // 7919 shares no factor with 5000, so v takes each value 0..4999 once, in scrambled
            // order.
            int v = (i * 7919) % n;
            f.Add(0, i + 1, f.GetIndexKeyData(0, TVirtualValue::Text("key" + std::to_string(v))));
        }
    }
    std::string b = test::ReadFile(path);
    // After the splits the tag header still names 2560 as the root.
    EXPECT_EQ(Le32(b, 1536), 2560u);
    // Bit 2 of the node type marks a leaf, bit 1 the root.
    EXPECT_EQ(Le16(b, 2560) & 2, 0u);  // the root is a branch now
    EXPECT_EQ(Le16(b, 2560) & 1, 1u);

    TCDXFile f;
    f.Open(path, t);
    auto all = f.Dump(0);
    ASSERT_EQ(all.size(), static_cast<size_t>(n));
    // Every key is distinct, so the dump must be strictly increasing.
    for (size_t i = 1; i < all.size(); ++i) ASSERT_LT(all[i - 1].first, all[i].first);
    // Walking the leaves by their right-sibling links gives the same keys.
    uint32_t node = 2560;
    while (!(Le16(b, node) & 2)) node = Be32(b, node + 12 + 20 + 4);
    // The descent follows each branch's first child, a big-endian pointer after the 20-byte key
    // and a 4-byte field; the leftmost leaf has no left sibling.
    EXPECT_EQ(Le32(b, node + 4), 0xFFFFFFFFu);
    size_t seen = 0;
    uint32_t prev = 0xFFFFFFFFu;
    // Each leaf's left link must name the leaf just visited, and the counts along the chain must
    // add up to n.
    while (node != 0xFFFFFFFFu) {
        EXPECT_EQ(Le32(b, node + 4), prev);
        seen += Le16(b, node + 2);
        prev = node;
        node = Le32(b, node + 8);
    }
    EXPECT_EQ(seen, static_cast<size_t>(n));
}

TEST(CDXFile, TagsCanBeAddedDeletedAndZapped) {
    test::TempDir dir;
    std::string path = dir.File("T.CDX");
    TIndexTableInfo t = test::OneFieldTable("id", 'I', 4);
    t.Fields.push_back({"name", 'V', 30, 0, true});
    {
        TCDXFile f;
        f.Create(path, t, {{0, "pk_t"}});
        f.AddIndex(1, "byname", "name");
        EXPECT_EQ(f.GetIndexKeyLength(1), 31);  // nullable: one more byte
        for (int i = 0; i < 3000; ++i) {
            f.Add(0, i + 1, f.GetIndexKeyData(0, TVirtualValue::Integer(i)));
            // Every tenth name is Null.
            f.Add(1, i + 1,
                  f.GetIndexKeyData(1, i % 10 ? TVirtualValue::Text("n" + std::to_string(i)) : TVirtualValue::Null()));
        }
        EXPECT_THROW(f.AddIndex(1, "byname", "name"), EKalverinError);
        // Zapping cuts every tag back to an empty root leaf: 1536 bytes for the directory plus
        // 1536 for each of the two tags.
        f.ZapIndex();
    }
    EXPECT_EQ(test::ReadFile(path).size(), 1024u + 512 + 2 * (1024 + 512));
    {
        TCDXFile f;
        f.Open(path, t);
        ASSERT_EQ(f.GetIndexCount(), 2);
        EXPECT_TRUE(f.Dump(0).empty());
        EXPECT_TRUE(f.Dump(1).empty());
        // Names are stored uppercase, so "pk_t" finds PK_T; the second delete must fail with that
        // name.
        f.DeleteIndex("pk_t");
        try {
            f.DeleteIndex("pk_t");
            FAIL();
        } catch (const EKalverinError& e) {
            EXPECT_STREQ(e.what(), "Index PK_T not found");
        }
    }
    // Reopened, the deletion has lasted and only BYNAME is left.
    TCDXFile f;
    f.Open(path, t);
    ASSERT_EQ(f.GetIndexCount(), 1);
    EXPECT_EQ(f.GetIndexName(0), "BYNAME");
}

// Writes a CDX file at `path` with one tag over integer field `t` holding the
// keys 0 .. count-1 and returns its bytes, the start of the damaged-file cases.
std::string IntegerTagFile(const std::string& path, const TIndexTableInfo& t, int count) {
    {
        TCDXFile f;
        f.Create(path, t, {{0, "pk_t"}});
        for (int i = 0; i < count; ++i) f.Add(0, i + 1, f.GetIndexKeyData(0, TVirtualValue::Integer(i)));
    }
    return test::ReadFile(path);
}

TEST(CDXFile, DamagedFilesFailWithAClearError) {
    test::TempDir dir;
    std::string path = dir.File("T.CDX");
    const TIndexTableInfo t = test::OneFieldTable("id", 'I', 4);
    // The first three cases patch 2560 as a branch node: its count, then its first child pointer
    // after the 4-byte key and 4-byte record field.
    const std::string good = IntegerTagFile(path, t, 2000);
    struct Case {
        const char* what;
        size_t offset;
        std::string bytes;
    };
    const Case cases[] = {
        {"branch count larger than a node holds", 2560 + 2, std::string("\xFF\x00", 2)},
        {"child pointer past the end", 2560 + 12 + 4 + 4, std::string("\x00\xFF\x00\x00", 4)},
        {"child pointer into the header", 2560 + 12 + 4 + 4, std::string("\x00\x00\x00\x00", 4)},
        {"tag key length not matching", 1536 + 12, std::string("\x05\x00", 2)},
        {"directory root past the end", 0, std::string("\x00\x00\x10\x00", 4)},
        {"leaf bits that do not fit", 1024 + 23, std::string("\x09", 1)},
        {"short header", 0, std::string()},
    };
    for (const Case& c : cases) {
        std::string b = good;
        // An empty patch truncates the file to 100 bytes instead.
        if (c.bytes.empty()) b.resize(100);
        else b.replace(c.offset, c.bytes.size(), c.bytes);
        test::WriteFile(path, b);
        try {
            TCDXFile f;
            f.Open(path, t);
            f.Dump(0);
            // Writes after the read, so that damage which a read does not reach is still hit by
            // the insertion path.
            for (int i = 0; i < 50; ++i) f.Add(0, 5000 + i, f.GetIndexKeyData(0, TVirtualValue::Integer(5000 + i)));
            // Reaching this line means no error was raised for the damage.
            ADD_FAILURE() << c.what;
        } catch (const EKalverinError& e) {
            std::string msg = e.what();
            // The error must name the file, or be the generic open failure.
            EXPECT_TRUE(msg.find("T.CDX") != std::string::npos || msg == "TCDXFile.Open exception")
                << c.what << ": " << msg;
        }
    }
}

// A root pointer near 4 GiB fails as damage without the memory a node cache
// reaching that far would take: the open runs in a child process allowed
// only 64 MB more address space than it starts with.
TEST(CDXFile, ARootFarPastTheEndFailsWithoutTakingMemory) {
    test::TempDir dir;
    std::string path = dir.File("T.CDX");
    const TIndexTableInfo t = test::OneFieldTable("id", 'I', 4);
    const std::string good = IntegerTagFile(path, t, 100);
    const std::string farAway("\x00\xFE\xFF\xFF", 4);  // 0xFFFFFE00
    // Offset 0 patches the directory's root and 1536 the tag's root.
    for (size_t offset : {size_t{0}, size_t{1536}}) {  // the directory's root, the tag's root
        std::string b = good;
        b.replace(offset, farAway.size(), farAway);
        test::WriteFile(path, b);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The first field of statm is the process size in pages; the cap adds 64 << 20 =
            // 67,108,864 bytes to it.
            long pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (64u << 20);
            setrlimit(RLIMIT_AS, &limit);
            int code = 1;  // opened and read
            try {
                TCDXFile f;
                f.Open(path, t);
                f.Dump(0);
            } catch (const EKalverinError& e) {
                // 0 only for the past-the-end damage error; any other library error gives 2.
                code = std::string(e.what()).find("past the end of the file") != std::string::npos ? 0 : 2;
            } catch (const std::bad_alloc&) {
                code = 3;
            }
            // _exit leaves the child without running exit handlers or flushing the stdio buffers
            // it shares with the parent.
            _exit(code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child killed by a signal fails here, before its exit code is read.
        ASSERT_TRUE(WIFEXITED(status)) << "offset " << offset;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "offset " << offset << " (1: read, 2: another error, 3: out of memory)";
    }
}

}  // namespace
}  // namespace kalverin
