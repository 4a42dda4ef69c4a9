// A writer killed with SIGKILL at an arbitrary moment leaves a table that
// opens and holds every row committed before the kill.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <algorithm>
#include <thread>

#include "DBFIndexCheck.h"
#include "DBFTestUtil.h"
#include "TestSupport.h"
#include "dbf/DBFWarnings.h"
#include "dbf/index/DBFIndexTableHooks.h"

extern char** environ;

namespace kalverin::test {
namespace {

long long LastCommitted(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    long long value = 0, last = 0;
    while (in >> word)
        if (word == "committed" && in >> value) last = value;
    return last;
}

void KillMidRunAndCheck(const std::string& format, int perCommit, long long waitFor) {
    TempDir dir;
    std::string helper = BuildDir() + "/tests/dbf/dbf_crash_writer";
    std::string out = dir.File("progress.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string per = std::to_string(perCommit);
    std::vector<char*> argv{helper.data(), const_cast<char*>(dir.Path().c_str()), const_cast<char*>(format.c_str()),
                            per.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), environ), 0) << helper;
    posix_spawn_file_actions_destroy(&actions);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (LastCommitted(out) < waitFor && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own";
    long long committed = LastCommitted(out);
    ASSERT_GE(committed, waitFor);

    auto table = OpenTable(dir.Path(), "crash");
    ASSERT_GE(table->GetRecordCount(), committed);
    long long row = 0;
    for (table->First(); !table->Eof(); table->Next(), ++row) {
        ASSERT_TRUE(table->ReadRecord()) << row;
        ASSERT_EQ(table->GetFieldValue(0).AsText(), std::to_string(row));
        ASSERT_EQ(table->GetFieldValue(1).AsText(), "name " + std::to_string(row));
        ASSERT_EQ(table->GetFieldValue(2).AsText(), "memo of row " + std::to_string(row));
    }
    EXPECT_EQ(row, table->GetRecordCount());
}

TEST(DBFCrash, KilledWriterLeavesCommittedRows) {
    // Small commits (many header writes) and large ones (buffers flushed
    // mid-transaction), in a dBASE and a FoxPro layout.
    KillMidRunAndCheck("dfdBaseVII", 7, 3000);
    KillMidRunAndCheck("dfVisualFoxPro", 1000, 60000);
    KillMidRunAndCheck("dfdBaseIII", 1, 500);
}

// Starts the crash writer with `args` after its own path, its standard output
// to `out` and its standard error to `err`.
pid_t SpawnWriter(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    std::string helper = BuildDir() + "/tests/dbf/dbf_crash_writer";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{helper};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

bool Contains(const std::string& path, const std::string& word) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line == word) return true;
    return false;
}

long long EnvNumber(const char* name, long long fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoll(text, nullptr, 10) : fallback;
}

// The crash table after a kill: rows hold what the writer wrote, at least
// the committed ones, and both indexes find exactly them.
void ExpectIndexesMatchRows(const std::string& folder, long long committed, const std::string& context) {
    auto table = OpenTable(folder, "crash");
    ASSERT_GE(table->GetRecordCount(), committed) << context;
    for (int32_t r = 0; r < table->GetRecordCount(); ++r) {
        table->SetRecno(r);
        ASSERT_TRUE(table->ReadRecord()) << context << ", record " << r;
        const std::string id = std::to_string(r);
        ASSERT_EQ(table->GetFieldValue(0).AsText(), id) << context;
        const std::string name = table->GetFieldValue(1).AsText();
        ASSERT_TRUE(name == "name " + id || name.rfind("edit " + id + " ", 0) == 0) << context << ": " << name;
        ASSERT_EQ(table->GetFieldValue(2).AsText(), "memo of row " + id) << context;
    }
    auto* hooks = dynamic_cast<TDBFIndexTableHooks*>(table->IndexHooks());
    ASSERT_TRUE(hooks && hooks->File().GetIndexCount() == 2) << context;
    if (!table->HasSingleKeyIndexes()) {
        ASSERT_EQ(IndexMismatch(*table), "") << context;
        return;
    }
    // Single-key files: checked by the table, then, once it closed and wrote
    // them, walked by Perl's XBase::Index: every row once under its key.
    const std::vector<std::string> problems = table->CheckTable();
    ASSERT_TRUE(problems.empty()) << context << ": " << problems.front();
    std::vector<std::string> ids, names;
    for (int32_t r = 0; r < table->GetRecordCount(); ++r) {
        table->SetRecno(r);
        ASSERT_TRUE(table->ReadRecord()) << context;
        char id[16];
        std::snprintf(id, sizeof id, "%10d", r);
        ids.push_back(std::string(id) + " " + std::to_string(r + 1));
        names.push_back(table->GetFieldValue(1).AsText() + " " + std::to_string(r + 1));
    }
    table.reset();
    for (auto [file, expected] : {std::pair{"PK_CRASH.NTX", ids}, std::pair{"IX_NAME.NTX", names}}) {
        const CommandResult dump = RunCommand("index_dump --type=char " + ShellQuote(folder + "/" + file) + " KEY");
        ASSERT_EQ(dump.status, 0) << context << ": " << dump.output.substr(0, 300);
        std::vector<std::string> lines;
        std::istringstream in(dump.output);
        for (std::string line; std::getline(in, line);) {
            const size_t sp = line.rfind(' ');
            std::string key = line.substr(0, sp);
            while (!key.empty() && key.back() == ' ') key.pop_back();
            lines.push_back(key + line.substr(sp));
        }
        ASSERT_TRUE(std::is_sorted(lines.begin(), lines.end(),
                                   [](const std::string& a, const std::string& b) {
                                       return a.substr(0, a.rfind(' ')) < b.substr(0, b.rfind(' '));
                                   }))
            << context << " " << file;
        std::sort(lines.begin(), lines.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(lines, expected) << context << " " << file;
    }
}

// Counts the store's warnings while it lives.
struct TWarningCounter {
    int Count = 0;
    TWarningCounter() {
        SetDBFWarningHandler([this](const std::string&) { ++Count; });
    }
    ~TWarningCounter() { SetDBFWarningHandler({}); }
};

TEST(DBFCrash, KilledWriterLeavesIndexesThatFindExactlyTheTableRows) {
    // Writers killed at random moments of transactions that insert rows and
    // change a key of an earlier one. Each run continues the table the last
    // one left (rebuilding a marked index first), so kills also land in the
    // rebuild; the table starts afresh once it is large.
    RegisterDBFIndexFiles();
    const long long kills = EnvNumber("KALVERIN_CRASH_KILLS", 100);
    const uint64_t seed = static_cast<uint64_t>(EnvNumber("KALVERIN_CRASH_SEED", std::random_device{}()));
    std::cout << "crash seed " << seed << " (KALVERIN_CRASH_SEED), " << kills << " kills per format\n";
    TWarningCounter rebuilt;
    std::mt19937_64 random(seed);
    const int perCommitChoices[] = {1, 7, 100, 1000, 4000};
    for (const std::string format : {"dfdBaseVII", "dfVisualFoxPro", "dfdBaseIV", "dfdBaseIII"}) {
        // dBASE IV shares the MDX code of dBASE VII: a few kills suffice.
        // dBASE III writes its .NTX files whole: each check reads them back
        // with Perl, so it gets a quarter of the kills.
        const long long runs = format == "dfdBaseIV"    ? std::max<long long>(kills / 10, 1)
                               : format == "dfdBaseIII" ? std::max<long long>(kills / 4, 1)
                                                        : kills;
        std::unique_ptr<TempDir> dir;
        rebuilt.Count = 0;
        for (long long k = 0; k < runs; ++k) {
            if (!dir || (std::filesystem::exists(dir->File("crash.DBF")) &&
                         std::filesystem::file_size(dir->File("crash.DBF")) > 1'500'000))
                dir = std::make_unique<TempDir>();
            const std::string out = dir->File("progress.txt"), err = dir->File("errors.txt");
            const int perCommit = perCommitChoices[random() % std::size(perCommitChoices)];
            const std::string context = format + " kill " + std::to_string(k) + " (seed " + std::to_string(seed) + ")";
            pid_t pid = SpawnWriter(
                {dir->Path(), format, std::to_string(perCommit), "indexed", std::to_string(random())}, out, err);
            ASSERT_GT(pid, 0) << context;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!Contains(out, "opened") && std::chrono::steady_clock::now() < deadline) {
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid) FAIL() << context << ": " << ReadFile(err);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
            kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status)) << context << ": the writer ended on its own: " << ReadFile(err);
            ExpectIndexesMatchRows(dir->Path(), LastCommitted(out), context);
            if (HasFatalFailure()) return;
        }
        std::cout << format << ": " << rebuilt.Count << " of " << runs << " kills left a marked index, rebuilt\n";
    }
}

std::string NoteOf(int row) {
    std::string text = (row % 2 == 0 ? "second memo of row " : "first memo of row ") + std::to_string(row);
    return text + std::string(static_cast<size_t>(row * 37 % 700), '.');
}

TEST(DBFCrash, KillBetweenReplacingFilesNeverPairsGenerations) {
    // PACK MEMO rewrites memo and table, ALTER memo, index and table; the
    // writer kills itself after the first file is in place. Memo values
    // written twice leave unused blocks, so a memo of the other generation
    // would give other texts.
    RegisterDBFIndexFiles();
    for (const std::string format : {"dfdBaseVII", "dfVisualFoxPro"}) {
        for (const std::string statement : {"pack", "alter"}) {
            const std::string context = format + " " + statement;
            TempDir dir;
            {
                TTableMembers members =
                    Members({Col("ID", "Numeric", 10, 0), Col("NAME", "Char", 20), Col("NOTE", "Memo")});
                // An index that takes repeated keys: the edits below swap ids one record at a time.
                members.Constraints = {{ckPrimaryKey, "pk_crash", {{0, false}}, false}};
                TDBFFormat tableFormat{};
                ASSERT_TRUE(TryParseDBFFormat(format, tableFormat));
                auto table = CreateTable(dir.Path(), "crash", tableFormat, members);
                for (int r = 0; r < 60; ++r) {
                    std::vector<TVirtualValue> values{TVirtualValue::Integer(59 - r), TVirtualValue::Text("name"),
                                                      TVirtualValue::Text("first memo of row " + std::to_string(r))};
                    table->InsertRecord(values);
                }
                for (int r = 0; r < 60; ++r) {
                    table->SetRecno(r);
                    std::vector<TVirtualValue> values{TVirtualValue::Integer(r), TVirtualValue::Text("name"),
                                                      TVirtualValue::Text(NoteOf(r))};
                    table->EditRecord(values);
                }
                table->Close();
            }
            const std::string out = dir.File("out.txt"), err = dir.File("errors.txt");
            pid_t pid = SpawnWriter({dir.Path(), format, "1", statement}, out, err);
            ASSERT_GT(pid, 0);
            int status = 0;
            waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status)) << context << ": the writer was not killed: " << ReadFile(err);
            ASSERT_TRUE(std::filesystem::exists(dir.File("crash.DBF.SWP"))) << context;

            auto table = OpenTable(dir.Path(), "crash");
            EXPECT_FALSE(std::filesystem::exists(dir.File("crash.DBF.SWP"))) << context;
            ASSERT_EQ(table->GetRecordCount(), 60) << context;
            EXPECT_EQ(table->GetFieldNo("EXTRA") >= 0, statement == "alter") << context;
            for (int r = 0; r < 60; ++r) {
                table->SetRecno(r);
                ASSERT_TRUE(table->ReadRecord()) << context;
                EXPECT_EQ(table->GetFieldValue(0).AsText(), std::to_string(r)) << context;
                EXPECT_EQ(table->GetFieldValue(table->GetFieldNo("NOTE")).AsText(), NoteOf(r))
                    << context << ", row " << r;
            }
            EXPECT_EQ(IndexMismatch(*table), "") << context;
            for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
                EXPECT_EQ(entry.path().filename().string().find("TMP"), std::string::npos)
                    << context << ": " << entry.path();
        }
    }
}

TEST(DBFCrash, IncompleteSwapJournalLeavesTheOldFiles) {
    // A journal without its end mark was cut short before any file moved.
    RegisterDBFIndexFiles();
    TempDir dir;
    CreateTable(dir.Path(), "crash", TDBFFormat::dfdBaseVII, Members({Col("ID", "Numeric", 10, 0)}))->Close();
    WriteFile(dir.File("crash.TMP"), "new memo");
    using namespace std::string_literals;
    const std::string journal = "KALVERIN FILE SWAP 1\0R\0crash.TMP\0crash.DBT\0"s;
    WriteFile(dir.File("crash.DBF.SWP"), journal);
    auto table = OpenTable(dir.Path(), "crash");
    EXPECT_TRUE(table->Active());
    EXPECT_FALSE(std::filesystem::exists(dir.File("crash.DBF.SWP")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("crash.DBT")));
    // A complete journal naming a file outside the folder is refused as well.
    table->Close();
    WriteFile(dir.File("crash.DBF.SWP"), journal + "R\0../x\0crash.DBT\0END\0"s);
    table = OpenTable(dir.Path(), "crash");
    EXPECT_FALSE(std::filesystem::exists(dir.File("crash.DBT")));
}

}  // namespace
}  // namespace kalverin::test
