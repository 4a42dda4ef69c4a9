// A writer killed with SIGKILL at an arbitrary moment leaves a table that
// opens and holds every row committed before the kill.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "DBFTestUtil.h"
#include "TestSupport.h"

extern char** environ;

namespace kalverin::test {
namespace {

long long LastCommitted(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    long long value = 0, last = 0;
    while (in >> word >> value)
        if (word == "committed") last = value;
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

}  // namespace
}  // namespace kalverin::test
