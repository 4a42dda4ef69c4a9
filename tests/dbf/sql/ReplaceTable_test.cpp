// A Replace writes the new table empty beside the old one without reading
// its rows: what it starts from must be, byte for byte, the old table's
// files emptied (what ZapTable makes of a whole copy), for every format.
#include <gtest/gtest.h>

#include <filesystem>
#include <atomic>
#include <map>
#include <thread>

#include "SqlTestUtil.h"
#include "dbf/formats/DBFDBase.h"
#include "dbf/index/DBFIndexTableHooks.h"
#include "dbf/sql/DBFPreparedStatement.h"
#include "dbf/sql/DBFReplaceTable.h"

namespace kalverin::test {
namespace {

namespace fs = std::filesystem;

// The files of table t in `folder` by name (table, memo, index).
std::map<std::string, std::string> TableFiles(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().stem() == "t")
            files[entry.path().filename().string()] = ReadFile(entry.path().string());
    return files;
}

// Table t with an autoincrement field where the format has one, a memo, a
// primary key and a second tag made once the rows were in (its tree then
// lies after the first one's), 3000 rows and a few of them deleted.
void MakeFullTable(const std::string& folder, TDBFFormat format) {
    auto c = ConnectTo(folder, format);
    const bool indexes = format != TDBFFormat::dfdBaseIII && format != TDBFFormat::dfHiPerSix;
    const bool autoInc = format == TDBFFormat::dfVisualFoxPro || format == TDBFFormat::dfdBaseVII;
    c->Execute(std::string("create table t (") + (autoInc ? "SEQ Autoinc, " : "") +
               "ID Numeric(10) not null, NAME Char(20), NOTE Memo" +
               (indexes ? ", CONSTRAINT pk_t PRIMARY KEY(ID))" : ")"));
    c->Execute("begin");
    auto insert = c->Prepare(std::string("insert into t (ID, NAME, NOTE) values (:id, :name, :note)"));
    for (int id = 1; id <= 3000; ++id) {
        TDBFParams params{{"id", TVirtualValue::Integer(id)},
                          {"name", TVirtualValue::Text("name " + std::to_string(id % 97))},
                          {"note", TVirtualValue::Text(std::string(static_cast<size_t>(id % 300), 'm'))}};
        insert->Execute(params);
    }
    c->Execute("commit");
    c->Execute("delete from t where ID % 7 = 0");
    if (indexes) c->Execute("create index IX_NAME on t NAME");
}

TEST(ReplaceTable, StartsFromTheOldTableEmptiedByteForByte) {
    for (const auto& [format, name] :
         std::vector<std::pair<TDBFFormat, std::string>>{{TDBFFormat::dfdBaseIII, "dfdBaseIII"},
                                                         {TDBFFormat::dfdBaseIV, "dfdBaseIV"},
                                                         {TDBFFormat::dfdBaseV, "dfdBaseV"},
                                                         {TDBFFormat::dfdBaseVII, "dfdBaseVII"},
                                                         {TDBFFormat::dfFoxPro2, "dfFoxPro2"},
                                                         {TDBFFormat::dfVisualFoxPro, "dfVisualFoxPro"},
                                                         {TDBFFormat::dfHiPerSix, "dfHiPerSix"}}) {
        SCOPED_TRACE(name);
        TempDir zapped, replaced;
        MakeFullTable(replaced.Path(), format);
        // What emptying a whole copy gives.
        for (const auto& [file, bytes] : TableFiles(replaced.Path())) WriteFile(zapped.File(file), bytes);
        {
            auto table = MakeDBFTable(zapped.Path(), "t", format);
            ASSERT_TRUE(table->Open());
            table->ZapTable();
            table->Close();
        }
        // A Replace that writes no row.
        {
            auto c = ConnectTo(replaced.Path(), format);
            TDBFReplaceTable replace;
            replace.Begin(c->Database(), "t");
            replace.Commit();
            EXPECT_EQ(Rows(*c, "select count(*) from t"), std::vector<std::string>{"0"});
            c->Execute("check table t");
        }
        auto expected = TableFiles(zapped.Path()), got = TableFiles(replaced.Path());
        ASSERT_EQ(got.size(), expected.size());
        ASSERT_GE(got.size(), 2u);  // a memo file at least
        for (auto& [file, bytes] : expected) {
            SCOPED_TRACE(file);
            ASSERT_TRUE(got.count(file));
            std::string& other = got[file];
            if (file == "t.DBF") {
                ASSERT_GE(bytes.size(), 4u);
                ASSERT_GE(other.size(), 4u);
                bytes.replace(1, 3, 3, '\0');  // the date of the last update
                other.replace(1, 3, 3, '\0');
            }
            EXPECT_EQ(bytes.size(), other.size());
            EXPECT_TRUE(bytes == other) << "the files differ";
        }
        EXPECT_FALSE(fs::exists(replaced.File(".kalverin-replace-T")));
    }
}

// Another connection of the folder opening while a Replace begins (as the
// items of a run with jobs=2 do) clears only what a dead process left: it
// must never take the copy a live Replace is making for abandoned.
TEST(ReplaceTable, AConnectionOpeningMeanwhileLeavesALiveReplaceAlone) {
    RegisterDBFIndexFiles();
    TempDir folder;
    MakeFullTable(folder.Path(), TDBFFormat::dfVisualFoxPro);
    std::atomic<bool> done{false};
    std::thread opener([&] {
        while (!done) FinishPendingReplaces(folder.Path());
    });
    std::string failure;
    {
        auto c = ConnectTo(folder.Path(), TDBFFormat::dfVisualFoxPro);
        for (int round = 0; round < 300 && failure.empty(); ++round) {
            try {
                TDBFReplaceTable replace;
                replace.Begin(c->Database(), "t");
                c->Execute("insert into " + replace.WorkName() + " (ID, NAME) values (" + std::to_string(round) +
                           ", 'x')");
                replace.Commit();
            } catch (const std::exception& e) {
                failure = "round " + std::to_string(round) + ": " + e.what();
            }
        }
        done = true;
        opener.join();
        EXPECT_EQ(failure, "");
        EXPECT_EQ(Rows(*c, "select count(*) from t"), std::vector<std::string>{"1"});
        c->Execute("check table t");
    }
}

}  // namespace
}  // namespace kalverin::test
