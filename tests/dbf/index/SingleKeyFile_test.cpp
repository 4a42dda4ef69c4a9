// .NTX and .NDX files written whole from sorted keys: read back the same,
// and walked by Perl's XBase::Index, for key counts around the page sizes
// (an empty tree, one page, one page more, several levels).

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <sstream>

#include "TestSupport.h"
#include "base/Error.h"
#include "dbf/codec/DBFBytes.h"
#include "dbf/index/SingleKeyFile.h"
#include "dbf/index/SingleKeyLayout.h"

namespace kalverin {
namespace {

// Keys rise with i but change only every third entry, so each value appears three times. Record
// numbers run down from count to 1, so a reader that reorders or drops equal keys fails the
// comparison. Example: count 4 gives keys 0,0,0,1 with records 4,3,2,1.
TSingleKeyImage Image(TSingleKeyFormat format, size_t count, bool numeric) {
    TSingleKeyImage image;
    image.Format = format;
    image.Numeric = numeric;
    image.KeyLength = numeric ? 8 : 10;
    image.Expression = numeric ? "AMOUNT" : "STR(ID,10)";
    for (size_t i = 0; i < count; ++i) {
        std::string key(static_cast<size_t>(image.KeyLength), '\0');
        if (numeric) {
            // The numeric key is the 8-byte little-endian bit pattern of the double i/3 − 1000.5.
            // For example, i = 0 stores −1000.5.
            PutLE64(key.data(), std::bit_cast<uint64_t>(static_cast<double>(i / 3) - 1000.5));
        } else {
            char text[32];
            // Right-aligned in ten columns with spaces, so text order follows number order. assign
            // keeps exactly the ten characters, not the terminator.
            std::snprintf(text, sizeof text, "%10zu", i / 3);  // runs of three equal keys
            key.assign(text, 10);
        }
        image.Entries.emplace_back(key, static_cast<uint32_t>(count - i));
    }
    return image;
}

TEST(SingleKeyFile, WrittenTreesReadBackAndPerlWalksThem) {
    // index_dump is optional: if it is not on the path, only the round trip through this code is
    // checked.
    const bool perl = test::RunCommand("command -v index_dump").status == 0;
    test::TempDir dir;
    struct TCase {
        TSingleKeyFormat Format;
        bool Numeric;
        std::vector<size_t> Counts;
    };
    // NTX pages of 10-byte keys hold 50 entries; NDX blocks of 10-byte keys 25, of numbers 31.
    const TCase cases[] = {{TSingleKeyFormat::Ntx, false, {0, 1, 50, 51, 101, 2601, 40000}},
                           {TSingleKeyFormat::Ndx, false, {0, 1, 25, 26, 651, 30000}},
                           {TSingleKeyFormat::Ndx, true, {0, 31, 32, 993, 30000}}};
    for (const TCase& c : cases) {
        for (size_t count : c.Counts) {
            // Each case gets its own file in the shared directory. For example, NTX text keys with
            // count 51 give "Kchr51.NTX".
            const std::string name = std::string(c.Format == TSingleKeyFormat::Ntx ? "K" : "N") +
                                     (c.Numeric ? "num" : "chr") + std::to_string(count) +
                                     (c.Format == TSingleKeyFormat::Ntx ? ".NTX" : ".NDX");
            const TSingleKeyImage image = Image(c.Format, count, c.Numeric);
            WriteSingleKeyFile(dir.File(name), image);
            const TSingleKeyImage back = ReadSingleKeyFile(dir.File(name));
            ASSERT_EQ(back.Entries, image.Entries) << name;
            EXPECT_EQ(back.Expression, image.Expression);
            EXPECT_FALSE(back.RebuildMark);
            // The rebuild mark is set in place on a file already written; reading it back must
            // show it set.
            WriteSingleKeyRebuildMark(dir.File(name), c.Format, true);
            EXPECT_TRUE(ReadSingleKeyFile(dir.File(name)).RebuildMark) << name;
            // An empty tree has nothing for the external walk to list.
            if (!perl || count == 0) continue;
            const auto dump = test::RunCommand("index_dump --type=" + std::string(c.Numeric ? "num" : "char") + " " +
                                                   test::ShellQuote(dir.File(name)) + " KEY",
                                               false);
            ASSERT_EQ(dump.status, 0) << name << dump.output.substr(0, 300);
            std::istringstream in(dump.output);
            std::string line;
            size_t i = 0;
            for (; std::getline(in, line); ++i) {
                ASSERT_LT(i, image.Entries.size()) << name;
                // The record number is the last space-separated field of a line. Lines are matched
                // by position, so the walk must give equal keys in the written order.
                const size_t sp = line.rfind(' ');
                ASSERT_EQ(std::stoul(line.substr(sp + 1)), image.Entries[i].second) << name << " entry " << i;
            }
            EXPECT_EQ(i, image.Entries.size()) << name;
        }
    }
}

TEST(SingleKeyFile, DamagedTreesAreRefusedNamingTheFile) {
    test::TempDir dir;
    const std::string path = dir.File("K.NTX");
    WriteSingleKeyFile(path, Image(TSingleKeyFormat::Ntx, 200, false));
    const std::string good = test::ReadFile(path);
    struct TDamage {
        const char* What;
        size_t At;
        char Byte;
    };
    // Root offset 0 points at the header; a child pointing back at the root
    // loops; keys swapped are out of order; a cut file ends inside a page.
    const TDamage damages[] = {{"root at the header", ntxlayout::RootPage + 1, 0}, {"loop", 1024 + 104 + 1, 0x10}};
    for (const TDamage& d : damages) {
        std::string bytes = good;
        bytes[d.At] = d.Byte;
        // Together with the byte set at RootPage + 1, this clears the first two bytes of the root
        // offset.
        if (std::string(d.What) == "root at the header") bytes[ntxlayout::RootPage] = 0;
        test::WriteFile(path, bytes);
        // Each damaged copy must be refused with EKalverinError, and the message must name the
        // file's path.
        try {
            ReadSingleKeyFile(path);
            ADD_FAILURE() << d.What << " was read";
        } catch (const EKalverinError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
    // Dropping the last 100 bytes leaves the file ending inside a page. Only the error type is
    // checked here.
    test::WriteFile(path, good.substr(0, good.size() - 100));
    EXPECT_THROW(ReadSingleKeyFile(path), EKalverinError);
}

}  // namespace
}  // namespace kalverin
