// The crontab back end against the real crontab program and a running cron
// daemon (started here when none runs). Needs root: the tests use root's
// crontab, hold a machine-wide lock so that one such test runs at a time,
// and put the crontab back as it was afterwards.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "TaskTestUtil.h"
#include "TestSupport.h"
#include "base/Process.h"
#include "base/TextUtil.h"
#include "tasks/CronTaskScheduler.h"

namespace kalverin {
namespace {

using test::Daily;
using test::FileExists;
using test::MakeTask;
using test::ReadFile;
using test::RunCommand;
using test::TempDir;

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

TEST_F(CronTasksTest, TheDaemonRunsTheTaskWithItsArgumentsAndTheListShowsTheRun) {
    const std::string out = dir_.File("out");
    TTaskItem task = MakeTask("Run me", {});
    task.Application = "/bin/sh";
    task.Parameters = "-c 'printf \"%s|\" \"$@\" > " + out + "' sh session=\"/my files/x.uld\" 100% 'it'\\''s' \"Run me\"";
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
    for (int i = 0; i < 1500 && !FileExists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(FileExists(out)) << "cron did not run the task within about two minutes\n" << Crontab();
    for (int i = 0; i < 50 && scheduler_.Activate("Run me")->Status == TTaskStatus::Running; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ReadFile(out), expected);

    const auto listed = scheduler_.List();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Status, TTaskStatus::Ready);
    ASSERT_TRUE(listed[0].LastRun.has_value());
    EXPECT_LE(std::abs(*listed[0].LastRun - static_cast<long long>(std::time(nullptr))), 180);
    ASSERT_TRUE(listed[0].NextRun.has_value());
    EXPECT_GT(*listed[0].NextRun, static_cast<long long>(std::time(nullptr)));
    scheduler_.Delete("Run me");
}

}  // namespace
}  // namespace kalverin
