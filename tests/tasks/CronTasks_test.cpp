// The crontab back end against the real crontab program and a running cron
// daemon (started here when none runs). Needs root: the tests use root's
// crontab, hold a machine-wide lock so that one such test runs at a time,
// and put the crontab back as it was afterwards. The daemon runs a saved
// session against the test server, and its DBF output is read back with
// dbfread.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "TaskTestUtil.h"
#include "TestServerProcess.h"
#include "TestSupport.h"
#include "base/Process.h"
#include "base/TextUtil.h"
#include "db/logon/DBFDBLogonOption.h"
#include "db/logon/MsSqlDBLogonOption.h"
#include "session/BatchFileCreator.h"
#include "tasks/CronTaskScheduler.h"
#include "tasks/TaskCalendar.h"

namespace kalverin {
namespace {

using test::Daily;
using test::FileExists;
using test::MakeTask;
using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;
using test::TestServerProcess;

bool CronRunning() { return RunCommand("pidof cron || pidof crond").status == 0; }

// Polls for up to five seconds until the daemon's state is `running`: a daemon
// told to stop takes a moment to go, and one just started a moment to come up.
bool WaitForCron(bool running) {
    for (int i = 0; i < 100; ++i) {
        if (CronRunning() == running) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A task that runs a saved session the way the batch-file dialog schedules
// it: the batch script made for the session, which finds its logons in the
// session file. The session makes the DBF table Customers in `dbfFolder` from
// the test server's dbo.Customers. env gives the run the test's own home
// folder, so that it reads the test's settings and not root's.
TTaskItem SessionTask(const std::string& name, const TestServerProcess& server, const std::string& folder,
                      const std::string& dbfFolder) {
    const std::string session = folder + "/customers.ula";
    test::WriteFile(session,
                    "[Load]\nConvertType=TableSetToTableSet\nSourceSchema=\nSelectedItems=dbo.Customers\n"
                    "TableMaps=-1;dbo.Customers;To Be Created\nLoadType=Replace\n");
    TMsSqlDBLogonOption source;
    source.Server = server.Host();
    source.Port = std::to_string(server.Port());
    source.Database = server.Database();
    source.Authentication = ServerAuthentication;
    source.Username = server.User();
    source.Password = server.Password();
    TDBFDBLogonOption dest;
    dest.Database = dbfFolder;
    dest.DBFFormat = "dfVisualFoxPro";  // a format the independent reader knows
    TLogonBatchFileCreator creator(&source, &dest);
    TLogonBatchOptions options = creator.OptionsFor(session);
    options.ProgramPath = test::BuildDir() + "/src/kalverin";
    if (!creator.Create(options)) throw std::runtime_error(options.ErrorText);

    const std::string home = test::TestHome();
    TTaskItem task = MakeTask(name, {});
    task.Application = "/usr/bin/env";
    task.Parameters = "HOME=" + ShellQuote(home) + " XDG_CONFIG_HOME=" + ShellQuote(home + "/.config") +
                      " XDG_DOCUMENTS_DIR=" + ShellQuote(home + "/Documents") + " " + ShellQuote(options.BatchFile);
    task.WorkingDirectory = folder;
    return task;
}

// The records of a DBF table as the independent reader dbfread sees them.
std::vector<std::string> ReadWithDbfread(const std::string& table) {
    const auto r = RunCommand("/usr/bin/python3 " + ShellQuote(test::SourceDir() + "/tests/dbf/peers/read_dbfread.py") +
                                  " " + ShellQuote(table),
                              false);
    EXPECT_EQ(r.status, 0) << r.output;
    return SplitLines(r.output);
}

// The table file of `name` in a folder, whatever the letter case of its name.
std::string TableFile(const std::string& folder, const std::string& name) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (SameText(entry.path().filename().string(), name + ".dbf")) return entry.path().string();
    return {};
}

class CronTasksTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (::geteuid() != 0 || !ProgramExists("crontab") || !ProgramExists("cron")) return;
        lock_ = ::open("/tmp/kalverin-crontab-tests.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (lock_ >= 0) ::flock(lock_, LOCK_EX);
        const TProcessResult saved = RunProcess({"crontab", "-l"});
        savedCrontab_ = saved.Ok() ? saved.Output : "";
        if (!CronRunning()) startedCron_ = RunProcess({"cron"}).Ok();
        usable_ = WaitForCron(true);
        // cron notices a changed crontab by the spool's modification time, in
        // whole seconds: a change in the second the new daemon read the spool
        // would go unseen, so the tests start changing it a second later.
        if (startedCron_) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    static void TearDownTestSuite() {
        if (::geteuid() != 0 || lock_ < 0) return;
        if (savedCrontab_.empty()) RunProcess({"crontab", "-r"});
        else RunProcess({"crontab", "-"}, savedCrontab_);
        // The next test process checks whether a daemon runs: let this one be
        // gone by then, or that test would count on a daemon that is exiting.
        if (startedCron_) {
            RunCommand("kill $(cat /var/run/crond.pid /run/crond.pid 2>/dev/null | head -n 1)");
            WaitForCron(false);
        }
        ::close(lock_);
        lock_ = -1;
    }
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the cron tests need root (they use root's crontab)";
        if (!usable_) GTEST_SKIP() << "cron is not installed or does not start";
        // A foreign crontab the tasks must leave alone.
        ASSERT_TRUE(RunProcess({"crontab", "-"}, kForeign).Ok());
    }

    static std::string Crontab() { return RunProcess({"crontab", "-l"}).Output; }
    // The crontab lines of one task.
    static std::vector<std::string> LinesOf(const std::string& name) {
        std::vector<std::string> lines;
        for (const auto& line : SplitLines(Crontab()))
            if (EndsWithText(line, CronMarker(name))) lines.push_back(line);
        return lines;
    }

    static constexpr const char* kForeign = "# the user's own lines\nMAILTO=\"\"\n17 3 * * * /bin/true # foreign\n";
    static int lock_;
    static std::string savedCrontab_;
    static bool startedCron_;
    static bool usable_;

    TempDir dir_;
    TCronTaskScheduler scheduler_{dir_.File("tasks")};
};
int CronTasksTest::lock_ = -1;
std::string CronTasksTest::savedCrontab_;
bool CronTasksTest::startedCron_ = false;
bool CronTasksTest::usable_ = false;

TEST_F(CronTasksTest, EditingAndDeletingChangeOnlyThatTasksLines) {
    scheduler_.Save(MakeTask("orders", {Daily(2, 0)}));
    TTrigger weekly = Daily(4, 30);
    weekly.Type = TTriggerType::ttWeekly;
    weekly.WeekDays = 1u << 1;
    scheduler_.Save(MakeTask("stock 100%", {weekly}));
    EXPECT_EQ(Crontab().substr(0, std::string(kForeign).size()), kForeign);
    ASSERT_EQ(LinesOf("orders").size(), 1u);
    EXPECT_EQ(LinesOf("orders")[0].substr(0, 10), "0 2 * * * ");
    const auto stock = LinesOf("stock 100%");
    ASSERT_EQ(stock.size(), 1u);
    for (size_t at = stock[0].find('%'); at != std::string::npos; at = stock[0].find('%', at + 1))
        EXPECT_EQ(stock[0][at - 1], '\\') << "an unescaped % would end cron's command: " << stock[0];

    // Editing one task rewrites its line only.
    scheduler_.Save(MakeTask("orders", {Daily(5, 15)}));
    ASSERT_EQ(LinesOf("orders").size(), 1u);
    EXPECT_EQ(LinesOf("orders")[0].substr(0, 11), "15 5 * * * ");
    EXPECT_EQ(LinesOf("stock 100%"), stock);
    EXPECT_EQ(Crontab().substr(0, std::string(kForeign).size()), kForeign);

    // A disabled task keeps its line, commented out.
    TTaskItem disabled = MakeTask("orders", {Daily(5, 15)});
    disabled.Settings.Enabled = false;
    scheduler_.Save(disabled);
    ASSERT_EQ(LinesOf("orders").size(), 1u);
    EXPECT_EQ(LinesOf("orders")[0].substr(0, 12), "#15 5 * * * ");
    EXPECT_EQ(scheduler_.Activate("orders")->Status, TTaskStatus::Disabled);

    scheduler_.Delete("orders");
    EXPECT_TRUE(LinesOf("orders").empty());
    EXPECT_EQ(LinesOf("stock 100%"), stock);
    EXPECT_EQ(Crontab(), std::string(kForeign) + stock[0] + "\n");
    scheduler_.Delete("stock 100%");
    EXPECT_EQ(Crontab(), kForeign);
}

TEST_F(CronTasksTest, AFailedRunIsRetriedAfterTheIntervalUpToTheCount) {
    // The program fails until its third attempt.
    struct Case {
        int restartCount;
        int attempts;
        int lastResult;
        bool relativeFolder;  // every attempt must find it again
    };
    for (const Case c : {Case{3, 3, 0, false}, Case{1, 2, 1, false}, Case{0, 1, 1, false}, Case{3, 3, 0, true}}) {
        SCOPED_TRACE("restart count " + std::to_string(c.restartCount) + (c.relativeFolder ? ", relative folder" : ""));
        TempDir work;
        TTaskItem task = MakeTask("flaky", {Daily(3, 0)});
        task.Application = "/bin/sh";
        task.Parameters = "-c 'n=$(cat count 2>/dev/null || echo 0); echo $((n + 1)) > count; [ $n -ge 2 ]'";
        task.WorkingDirectory = c.relativeFolder ? std::filesystem::relative(work.Path()).string() : work.Path();
        task.Settings.RestartInterval = "PT1S";
        task.Settings.RestartCount = c.restartCount;
        scheduler_.Save(task);
        scheduler_.Run("flaky");
        const std::string runs = scheduler_.RunLogPath("flaky");
        auto ends = [&] { return FileExists(runs) ? static_cast<int>(SplitLines(ReadFile(runs)).size()) / 2 : 0; };
        for (int i = 0; i < 100 && ends() < c.attempts; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Time for an attempt too many to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(ReadFile(work.File("count")), std::to_string(c.attempts) + "\n");
        EXPECT_EQ(ends(), c.attempts) << ReadFile(runs);
        const auto state = scheduler_.Activate("flaky");
        ASSERT_TRUE(state);
        EXPECT_EQ(state->LastResult, c.lastResult);
        EXPECT_EQ(state->Status, TTaskStatus::Ready);
        scheduler_.Delete("flaky");
    }
}

// The shell command of a crontab line, as cron hands it to /bin/sh.
std::string CommandOfLine(const std::string& line) {
    size_t at = 0;
    for (int field = 0; field < 5; ++field) {
        at = line.find(' ', at);
        if (at == std::string::npos) return {};
        at = line.find_first_not_of(' ', at);
    }
    std::string command;
    for (size_t i = at; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '%') continue;
        command += line[i];
    }
    return command;
}

TEST_F(CronTasksTest, AnExpiredTaskRemovesItsOwnLinesOnly) {
    // Names whose markers begin like the expiring one's, or match it where a
    // "." would match any character.
    for (const char* name : {"v1.once 2", "v1xonce"}) scheduler_.Save(MakeTask(name, {Daily(2, 0)}));
    const long long now = LocalMinuteNow();
    TTaskItem once = MakeTask("v1.once", {OnceAt(now - 1)});
    once.Settings.DeleteAfter = "PT0S";
    scheduler_.Save(once);
    const auto kept = Crontab();
    scheduler_.Run("v1.once");
    for (int i = 0; i < 100 && scheduler_.Exists("v1.once"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(scheduler_.Exists("v1.once"));
    EXPECT_FALSE(FileExists(scheduler_.TaskFilePath("v1.once")));
    EXPECT_FALSE(FileExists(scheduler_.RunLogPath("v1.once")));
    std::string expected;
    for (const auto& line : SplitLines(kept))
        if (!EndsWithText(line, CronMarker("v1.once"))) expected += line + "\n";
    EXPECT_EQ(Crontab(), expected);
    EXPECT_EQ(Crontab().substr(0, std::string(kForeign).size()), kForeign);

    // Deleted some time after its last run: a line of its own removes it then.
    TTaskItem later = MakeTask("later", {OnceAt(now - 1)});
    later.Settings.DeleteAfter = "PT1M";
    scheduler_.Save(later);
    const auto lines = LinesOf("later");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(0, CronSchedule(OnceAt(now)).size() + 1), CronSchedule(OnceAt(now)) + " ") << lines[1];
    const auto removal = RunProcess({"/bin/sh", "-c", CommandOfLine(lines[1])});
    EXPECT_TRUE(removal.Ok()) << removal.Error;
    EXPECT_FALSE(scheduler_.Exists("later"));
    EXPECT_EQ(Crontab(), expected);
}

TEST_F(CronTasksTest, TheDaemonRunsTheTaskWithItsArgumentsAndTheListShowsTheRun) {
    TestServerProcess server({"demo.sql"});
    const std::string dbf = dir_.File("dbf");
    std::filesystem::create_directories(dbf);
    TTaskItem convert = SessionTask("Nightly customers", server, dir_.Path(), dbf);
    const std::string out = dir_.File("out");
    TTaskItem task = MakeTask("Run me", {});
    task.Application = "/bin/sh";
    task.Parameters =
        "-c 'printf \"%s|\" \"$@\" > " + out + "' sh session=\"/my files/x.uld\" 100% 'it'\\''s' \"Run me\"";
    task.WorkingDirectory = dir_.Path();
    const std::string expected = "session=/my files/x.uld|100%|it's|Run me|";

    // "Run" starts it at once.
    task.Triggers = {Daily(3, 0)};
    scheduler_.Save(task);
    EXPECT_EQ(scheduler_.Activate("Run me")->Status, TTaskStatus::HasNotRun);
    scheduler_.Run("Run me");
    for (int i = 0; i < 100 && !FileExists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(FileExists(out));
    EXPECT_EQ(ReadFile(out), expected);
    ::unlink(out.c_str());

    // The daemon starts it at its time: the coming minute (or the one after,
    // when this one is nearly over).
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int ahead = local.tm_sec > 45 ? 2 : 1;
    const int minutes = local.tm_hour * 60 + local.tm_min + ahead;
    task.Triggers = {Daily(minutes / 60 % 24, minutes % 60)};
    task.Triggers[0].StartDate = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    scheduler_.Save(task);
    // The saved session is due in the same minute, so one wait serves both.
    convert.Triggers = task.Triggers;
    scheduler_.Save(convert);
    auto finished = [&] { return FileExists(out) && scheduler_.Activate(convert.Name)->LastResult.has_value(); };
    for (int i = 0; i < 1800 && !finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(FileExists(out)) << "cron did not run the task within about two minutes\n" << Crontab();
    for (int i = 0; i < 50 && scheduler_.Activate("Run me")->Status == TTaskStatus::Running; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ReadFile(out), expected);

    const auto listed = scheduler_.List();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].Name, "Run me");
    EXPECT_EQ(listed[1].Status, TTaskStatus::Ready);
    ASSERT_TRUE(listed[1].LastRun.has_value());
    EXPECT_LE(std::abs(*listed[1].LastRun - static_cast<long long>(std::time(nullptr))), 180);
    ASSERT_TRUE(listed[1].NextRun.has_value());
    EXPECT_GT(*listed[1].NextRun, static_cast<long long>(std::time(nullptr)));
    EXPECT_EQ(listed[1].LastResult, 0);

    // The session ran from the daemon: its rows are in the DBF table, its log
    // has the total, and the list shows a run that succeeded.
    const std::string log = dir_.File("customers.log");
    ASSERT_EQ(listed[0].Name, convert.Name);
    EXPECT_EQ(listed[0].LastResult, 0) << (FileExists(log) ? ReadFile(log) : "no log");
    EXPECT_EQ(listed[0].Status, TTaskStatus::Ready);
    ASSERT_TRUE(listed[0].LastRun.has_value());
    EXPECT_LE(std::abs(*listed[0].LastRun - static_cast<long long>(std::time(nullptr))), 180);
    const std::string table = TableFile(dbf, "Customers");
    ASSERT_FALSE(table.empty()) << "no Customers table in " << dbf;
    std::vector<std::string> names;
    for (const auto& row : ReadWithDbfread(table)) {
        const auto fields = Split(row, '|');  // CustomerID, Name, City, ...
        names.push_back(fields.size() > 1 ? fields[1] : row);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Green Thumb Ltd", "Gärtnerei Blumenhof", "Jardin & Cie",
                                               "Ogród Kowalski", "Tuinhuis Verbeek"}));
    ASSERT_TRUE(FileExists(log));
    EXPECT_NE(ReadFile(log).find("Total Convert Records: 5"), std::string::npos) << ReadFile(log);
    scheduler_.Delete("Run me");
    scheduler_.Delete(convert.Name);
}

}  // namespace
}  // namespace kalverin
