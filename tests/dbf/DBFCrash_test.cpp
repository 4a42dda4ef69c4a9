// A writer killed with SIGKILL at an arbitrary moment leaves a table that
// opens and holds every row committed before the kill.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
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
#include "dbf/formats/DBFWarnings.h"
#include "dbf/index/DBFIndexTableHooks.h"
#include "dbf/sql/DBFConnection.h"
#include "dbf/sql/DBFCursor.h"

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

// Table crash (ID indexed, NAME, NOTE memo) with 60 rows whose memo values
// were written twice: unused blocks lie between them, so a memo file of
// another generation would give other texts.
void MakeEditedTable(const std::string& folder, TDBFFormat format) {
    TTableMembers members = Members({Col("ID", "Numeric", 10, 0), Col("NAME", "Char", 20), Col("NOTE", "Memo")});
    // An index that takes repeated keys: the edits below swap ids one record at a time.
    members.Constraints = {{ckPrimaryKey, "pk_crash", {{0, false}}, false}};
    auto table = CreateTable(folder, "crash", format, members);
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

TEST(DBFCrash, KillBetweenReplacingFilesNeverPairsGenerations) {
    // PACK MEMO rewrites memo and table, ALTER memo, index and table; the
    // writer kills itself after the first file is in place. Memo values
    // written twice leave unused blocks, so a memo of the other generation
    // would give other texts.
    for (const std::string format : {"dfdBaseVII", "dfVisualFoxPro"}) {
        for (const std::string statement : {"pack", "alter"}) {
            const std::string context = format + " " + statement;
            TempDir dir;
            TDBFFormat tableFormat{};
            ASSERT_TRUE(TryParseDBFFormat(format, tableFormat));
            MakeEditedTable(dir.Path(), tableFormat);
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

// The crash table after a Replace was killed: either the 60 old rows or the
// `rows` new ones, whole (memo values and index of the same generation), and
// nothing of the Replace left in the folder. `isOld` tells which.
void ExpectOneGeneration(const std::string& folder, TDBFFormat format, int rows, const std::string& context,
                         bool& isOld) {
    TDBFConnection connection;
    connection.Options().Database = folder;
    connection.Options().Direct = true;
    connection.Options().DBFFormat = format;
    connection.Connect();
    ASSERT_NO_THROW(connection.Execute("check table crash")) << context;
    auto cursor = connection.Open("select ID, NAME, NOTE from crash order by ID");
    std::vector<std::array<std::string, 3>> found;
    while (cursor->Next())
        found.push_back({cursor->Value(0).AsText(), cursor->Value(1).AsText(), cursor->Value(2).AsText()});
    cursor.reset();
    const bool old = isOld = found.size() == 60;
    ASSERT_TRUE(old || found.size() == static_cast<size_t>(rows)) << context << ": " << found.size() << " rows";
    for (size_t r = 0; r < found.size(); ++r) {
        const std::string id = std::to_string(r);
        const std::array<std::string, 3> want =
            old ? std::array<std::string, 3>{id, "name", NoteOf(static_cast<int>(r))}
                : std::array<std::string, 3>{id, "new " + id, "new memo of row " + id};
        ASSERT_EQ(found[r], want) << context << ", row " << r;
    }
    // The index finds its record.
    cursor = connection.Open("select NAME from crash where ID = 17");
    ASSERT_TRUE(cursor->Next()) << context;
    ASSERT_EQ(cursor->Value(0).AsText(), old ? "name" : "new 17") << context;
    ASSERT_FALSE(cursor->Next()) << context;
    cursor.reset();
    connection.Disconnect();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.find("replace") == std::string::npos && name.find("SWP") == std::string::npos)
            << context << ": " << name << " was left";
    }
}

TEST(DBFCrash, KilledReplaceLeavesTheOldTableOrTheNewOneWhole) {
    // Replaces killed at random moments (while the empty table is written,
    // while rows go in, while the files are swapped), then after each rename
    // of the swap.
    const long long kills = std::max<long long>(EnvNumber("KALVERIN_CRASH_KILLS", 100) / 4, 2);
    const uint64_t seed = static_cast<uint64_t>(EnvNumber("KALVERIN_CRASH_SEED", std::random_device{}()));
    std::cout << "replace crash seed " << seed << " (KALVERIN_CRASH_SEED), " << kills << " kills per format\n";
    std::mt19937_64 random(seed);
    constexpr int kRows = 3000;
    for (const std::string format : {"dfdBaseVII", "dfVisualFoxPro", "dfFoxPro2"}) {
        TDBFFormat tableFormat{};
        ASSERT_TRUE(TryParseDBFFormat(format, tableFormat));
        long long runMicros = 0;  // how long a Replace runs uncut: the kills fall anywhere within it
        int oldTables = 0, newTables = 0;
        // Run 0 is uncut, runs 1 and 2 are killed after that many renames (of
        // memo, index and table file), the others at random moments.
        for (long long k = 0; k < kills + 3; ++k) {
            const std::string context = format + " run " + std::to_string(k) + " (seed " + std::to_string(seed) + ")";
            TempDir dir;
            MakeEditedTable(dir.Path(), tableFormat);
            const std::string out = dir.File("out.txt"), err = dir.File("errors.txt");
            const auto start = std::chrono::steady_clock::now();
            const std::string steps = k == 1 || k == 2 ? std::to_string(k) : "0";
            pid_t pid = SpawnWriter({dir.Path(), format, std::to_string(kRows), "replace", steps}, out, err);
            ASSERT_GT(pid, 0) << context;
            if (k > 2) {
                std::this_thread::sleep_for(std::chrono::microseconds(random() % static_cast<uint64_t>(runMicros + 1)));
                kill(pid, SIGKILL);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            if (k == 0) {
                runMicros =
                    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                        .count();
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << context << ": " << ReadFile(err);
            } else if (k <= 2) {
                ASSERT_TRUE(WIFSIGNALED(status)) << context << ": the writer was not killed: " << ReadFile(err);
            } else {
                ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
                    << context << ": " << ReadFile(err);
            }
            if (k == 1) {
                // Opening the table alone finishes the swap its journal names.
                auto table = OpenTable(dir.Path(), "crash");
                EXPECT_EQ(table->GetRecordCount(), kRows) << context;
                EXPECT_FALSE(std::filesystem::exists(dir.File("crash.DBF.SWP"))) << context;
            }
            bool old = false;
            ExpectOneGeneration(dir.Path(), tableFormat, kRows, context, old);
            if (HasFatalFailure()) return;
            ASSERT_TRUE(k == 0 || k > 2 || !old) << context << ": a swap cut short was not finished";
            ++(old ? oldTables : newTables);
        }
        std::cout << format << ": Replace uncut in " << runMicros / 1000 << " ms; " << oldTables
                  << " runs left the old table, " << newTables << " the new one\n";
    }
}

TEST(DBFCrash, IncompleteSwapJournalLeavesTheOldFiles) {
    // A journal without its end mark was cut short before any file moved.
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
