// Commits write changed nodes through a shared map of the index file; a file
// cut short by someone else between commits must not bring the writer down
// (a write through the map past the end of the file would kill the process).

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

#include "IndexTestUtil.h"
#include "TestSupport.h"

namespace kalverin {
namespace {

struct TFormatCase {
    const char* Name;
    std::unique_ptr<TDBFIndexFile> (*Make)();
};

const TFormatCase kFormats[] = {
    {"mdx", [] { return std::unique_ptr<TDBFIndexFile>(std::make_unique<TMDXFile>(true)); }},
    {"cdx", [] { return std::unique_ptr<TDBFIndexFile>(std::make_unique<TCDXFile>()); }},
};

std::string IntKey(TDBFIndexFile& file, int v) { return file.GetIndexKeyData(0, TVirtualValue::Integer(v)); }

TEST(MappedWrites, FileCutShortBetweenCommitsDoesNotBringTheWriterDown) {
    for (const auto& format : kFormats) {
        SCOPED_TRACE(format.Name);
        test::TempDir dir;
        std::string path = dir.File("T.IDX");
        TIndexTableInfo table = test::OneFieldTable("id", 'I', 4);
        auto file = format.Make();
        file->Create(path, table, {{0, "id"}});
        // Enough keys for a tree of several levels, so that the map covers many nodes.
        for (int i = 0; i < 3000; ++i)
            ASSERT_TRUE(file->Add(0, static_cast<uint32_t>(i + 1), IntKey(*file, (i * 7919) % 3000)));
        file->Flush();
        ASSERT_EQ(::truncate(path.c_str(), 1024), 0);
        for (int i = 3000; i < 3100; ++i) ASSERT_TRUE(file->Add(0, static_cast<uint32_t>(i + 1), IntKey(*file, i)));
        EXPECT_NO_THROW(file->Flush());
        // The writer's own view stays whole and its last commit reached the file.
        EXPECT_EQ(file->Dump(0).size(), 3100u);
        EXPECT_NO_THROW(file->Close());
        EXPECT_GT(test::ReadFile(path).size(), 1024u);
    }
}

}  // namespace
}  // namespace kalverin
