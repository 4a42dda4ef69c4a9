// The systemd back end: units that systemd-analyze accepts, with the
// settings in place, and saving, replacing and deleting that touch only the
// task's own files. Where a user service manager answers (scripts/setup-test-env
// starts one for root), a task is also started and its state read back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>

#include "TaskTestUtil.h"
#include "TestSupport.h"
#include "base/Error.h"
#include "base/Process.h"
#include "base/TextUtil.h"
#include "tasks/SystemdTaskScheduler.h"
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
using test::WriteFile;

// A task whose parameters hold what a shell or systemd would otherwise expand.
TTaskItem Task(const std::string& name, std::vector<TTrigger> triggers) {
    TTaskItem task = MakeTask(name, std::move(triggers));
    task.Application = "/bin/echo";
    task.Parameters = R"(session="/my files/x.uld" 100% $HOME "say \"hi\"" )" + name;
    task.Creator = "tester";
    return task;
}

std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SystemdTasksTest : public ::testing::Test {
protected:
    TempDir dir_;
    TempDir runtime_;
    // Writes the files only: "true" stands where systemctl would tell the manager.
    TSystemdTaskScheduler scheduler_{dir_.File("tasks"), dir_.File("units"), "true"};

    // systemd-analyze's verdict on every unit in the folder: empty when all is well.
    std::string Verify() {
        std::string files;
        for (const auto& f : Files(dir_.File("units"))) files += " " + ShellQuote(dir_.File("units/" + f));
        const auto result =
            RunCommand("XDG_RUNTIME_DIR=" + ShellQuote(runtime_.Path()) + " systemd-analyze --user verify" + files);
        if (result.status != 0 || result.output.find("ignoring") != std::string::npos) return result.output + " ";
        return {};
    }
};

TEST_F(SystemdTasksTest, UnitsOfEveryTriggerAndSettingPassVerify) {
    if (RunCommand("command -v systemd-analyze").status != 0) GTEST_SKIP() << "systemd-analyze is not installed";
    TTrigger weekly = Daily(22, 0);
    weekly.Type = TTriggerType::ttWeekly;
    weekly.WeekDays = (1u << 1) | (1u << 4);
    weekly.WeeksInterval = 2;
    TTrigger lastFriday = Daily(18, 30);
    lastFriday.Type = TTriggerType::ttMonthlyDOW;
    lastFriday.Week = TTriggerWeek::twLast;
    lastFriday.WeekDay = 5;
    lastFriday.Months = 0xFFF;
    TTrigger the31st = Daily(23, 0);
    the31st.Type = TTriggerType::ttMonthlyDate;
    the31st.MonthDays = 1u << 30;
    the31st.Months = 0xFFF;
    TTrigger once = Daily(9, 30);
    once.Type = TTriggerType::ttOnce;
    TTrigger boot = Daily(0, 0);
    boot.Type = TTriggerType::ttAtStartup;
    TTrigger logon = Daily(0, 0);
    logon.Type = TTriggerType::ttAtLogon;

    TTaskItem all = Task("Orders 100% [nightly]", {weekly, lastFriday, the31st, once, boot});
    all.WorkingDirectory = "/tmp/50% done";
    all.Settings.WakeToRun = true;
    all.Settings.StartWhenAvailable = true;
    all.Settings.TimeLimit = "PT8H";
    all.Settings.RestartInterval = "PT15M";
    all.Settings.RestartCount = 3;
    scheduler_.Save(all);
    scheduler_.Save(Task("at logon", {logon}));
    scheduler_.Save(Task("fortnightly", {weekly}));
    EXPECT_EQ(Verify(), "");

    const std::string service = ReadFile(dir_.File("units/" + SystemdUnitName(all.Name, ".service")));
    const std::string timer = ReadFile(dir_.File("units/" + SystemdUnitName(all.Name, ".timer")));
    EXPECT_NE(service.find("Type=oneshot\n"), std::string::npos) << service;
    EXPECT_NE(service.find("WorkingDirectory=/tmp/50%% done\n"), std::string::npos) << service;
    EXPECT_NE(service.find("TimeoutStartSec=28800\n"), std::string::npos) << service;
    EXPECT_NE(service.find("Restart=on-failure\nRestartSec=900\n"), std::string::npos) << service;
    EXPECT_NE(service.find("StartLimitBurst=4\n"), std::string::npos) << service;
    // Every word quoted: no variable or specifier of systemd's applies.
    EXPECT_NE(service.find(R"("/bin/echo" "session=/my files/x.uld" "100%%" "$$HOME" "say \"hi\"")"), std::string::npos)
        << service;
    // The every-2-weeks trigger alone needs the guard in front.
    const std::string guarded = ReadFile(dir_.File("units/" + SystemdUnitName("fortnightly", ".service")));
    EXPECT_NE(guarded.find("ExecStart=\"/bin/sh\" \"-c\" \"{ d=$$(( $$(date -u"), std::string::npos) << guarded;
    EXPECT_NE(guarded.find("exit 0; exec \\\"$$0\\\" \\\"$$@\\\"\" \"/bin/echo\""), std::string::npos) << guarded;
    for (const auto& t : all.Triggers) {
        if (SystemdOnCalendar(t).empty()) continue;
        EXPECT_NE(timer.find("OnCalendar=" + SystemdOnCalendar(t) + "\n"), std::string::npos) << t.Text();
    }
    EXPECT_NE(timer.find("OnBootSec=1min\n"), std::string::npos) << timer;
    EXPECT_NE(timer.find("Persistent=true\nWakeSystem=true\n"), std::string::npos) << timer;

    // A logon task is a service wanted by the default target, without a timer.
    EXPECT_FALSE(FileExists(dir_.File("units/" + SystemdUnitName("at logon", ".timer"))));
    EXPECT_NE(ReadFile(dir_.File("units/" + SystemdUnitName("at logon", ".service"))).find("WantedBy=default.target"),
              std::string::npos);
}

TEST_F(SystemdTasksTest, SaveReplaceAndDeleteTouchOnlyTheTasksOwnFiles) {
    std::filesystem::create_directories(dir_.File("units"));
    WriteFile(dir_.File("units/unrelated.service"), "[Service]\nExecStart=/bin/true\n");
    scheduler_.Save(Task("keep me", {Daily(1, 0)}));
    TTaskItem task = Task("Nightly / orders", {Daily(2, 0)});
    task.Comment = "made by the test";
    scheduler_.Save(task);

    const std::string service = SystemdUnitName(task.Name, ".service");
    const std::string timer = SystemdUnitName(task.Name, ".timer");
    EXPECT_EQ(service, "kalverin-Nightly\\x20-\\x20orders.service");
    EXPECT_TRUE(scheduler_.Exists("Nightly / orders"));
    EXPECT_THROW(scheduler_.NewTask("Nightly / orders"), EKalverinError);
    const auto listed = scheduler_.List();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].Name, "Nightly / orders");
    EXPECT_EQ(listed[0].Comment, "made by the test");
    EXPECT_EQ(listed[0].Triggers, task.Triggers);
    EXPECT_EQ(listed[1].Name, "keep me");

    // Replaced by a logon task: the timer goes, the service stays.
    TTrigger logon = Daily(0, 0);
    logon.Type = TTriggerType::ttAtLogon;
    task.Triggers = {logon};
    scheduler_.Save(task);
    EXPECT_FALSE(FileExists(dir_.File("units/" + timer)));
    EXPECT_TRUE(FileExists(dir_.File("units/" + service)));

    const auto before = Files(dir_.File("units"));
    scheduler_.Delete("Nightly / orders");
    auto expected = before;
    expected.erase(std::find(expected.begin(), expected.end(), service));
    EXPECT_EQ(Files(dir_.File("units")), expected);
    EXPECT_FALSE(scheduler_.Activate("Nightly / orders"));
    EXPECT_TRUE(scheduler_.Activate("keep me"));
    EXPECT_FALSE(FileExists(scheduler_.TaskFilePath("Nightly / orders")));
    EXPECT_THROW(scheduler_.Delete("Nightly / orders"), EKalverinError);
}

TEST_F(SystemdTasksTest, WhatCannotBeSavedIsRefusedBeforeAnythingIsWritten) {
    TTrigger idle = Daily(0, 0);
    idle.Type = TTriggerType::ttIdle;
    TTrigger weekly = Daily(0, 0);
    weekly.Type = TTriggerType::ttWeekly;  // no weekday
    TTaskItem broken = Task("broken", {idle});
    EXPECT_THROW(scheduler_.Save(broken), EKalverinError);
    broken.Triggers = {weekly};
    EXPECT_THROW(scheduler_.Save(broken), EKalverinError);
    broken.Triggers = {Daily(1, 0)};
    broken.Parameters = "session=\"unclosed";
    EXPECT_THROW(scheduler_.Save(broken), EKalverinError);
    broken.Parameters = "a\nb";
    EXPECT_THROW(scheduler_.Save(broken), EKalverinError);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("units")));
    EXPECT_TRUE(scheduler_.List().empty());
}

// The back end with the command its service starts in reach of the tests.
struct LaunchingScheduler : TSystemdTaskScheduler {
    using TSystemdTaskScheduler::TSystemdTaskScheduler;
    using TTaskScheduler::LaunchCommand;
};

TEST_F(SystemdTasksTest, AnExpiredTaskRemovesItselfAfterItsLastRunOrLater) {
    LaunchingScheduler scheduler(dir_.File("tasks"), dir_.File("units"), "true");
    scheduler.Save(Task("keep me", {Daily(1, 0)}));
    const long long now = LocalMinuteNow();
    const std::string out = dir_.File("ran");

    // Deleted right after its last run: the run comes first, then the removal.
    TTaskItem once = Task("once", {OnceAt(now - 1)});
    once.Application = "/bin/sh";
    once.Parameters = "-c 'echo ran >> " + out + "; exit 3'";
    once.Settings.DeleteAfter = "PT0S";
    scheduler.Save(once);
    // Before its last run a start (the "Run" command) keeps the task.
    TTaskItem later = once;
    later.Name = "later";
    later.Triggers = {OnceAt(now + 60)};
    scheduler.Save(later);
    EXPECT_EQ(RunProcess(scheduler.LaunchCommand(later, false)).Status, 3);
    EXPECT_TRUE(scheduler.Exists("later"));
    EXPECT_EQ(RunProcess(scheduler.LaunchCommand(once, false)).Status, 3);
    EXPECT_EQ(ReadFile(out), "ran\nran\n");
    EXPECT_FALSE(scheduler.Exists("once"));
    EXPECT_FALSE(FileExists(scheduler.TaskFilePath("once")));
    EXPECT_FALSE(FileExists(dir_.File("units/" + SystemdUnitName("once", ".timer"))));
    EXPECT_TRUE(scheduler.Exists("keep me"));
    EXPECT_TRUE(scheduler.Exists("later"));

    // Deleted some time later: the timer starts it once more then, and that
    // start only removes it.
    TTaskItem monthly = once;
    monthly.Name = "a month later";
    monthly.Settings.DeleteAfter = "P30D";
    scheduler.Save(monthly);
    const std::string timer = ReadFile(dir_.File("units/" + SystemdUnitName(monthly.Name, ".timer")));
    EXPECT_NE(timer.find("OnCalendar=" + SystemdOnCalendar(OnceAt(now - 1)) + "\n"), std::string::npos) << timer;
    EXPECT_NE(timer.find("OnCalendar=" + SystemdOnCalendar(OnceAt(now - 1 + 30 * 1440)) + "\n"), std::string::npos)
        << timer;
    EXPECT_EQ(RunProcess(scheduler.LaunchCommand(monthly, false)).Status, 3);
    EXPECT_TRUE(scheduler.Exists(monthly.Name));
    monthly.Settings.DeleteAfter = "PT1M";  // its removal is due now
    EXPECT_EQ(RunProcess(scheduler.LaunchCommand(monthly, false)).Status, 0);
    EXPECT_FALSE(scheduler.Exists(monthly.Name));
    EXPECT_EQ(ReadFile(out), "ran\nran\nran\n");
    if (RunCommand("command -v systemd-analyze").status == 0) {
        EXPECT_EQ(Verify(), "");
    }
}

TEST_F(SystemdTasksTest, OnlyOnACPowerIsAConditionOfTheService) {
    TTaskItem task = Task("plugged in", {Daily(1, 0)});
    task.Settings.StartOnlyOnACPower = true;
    task.Settings.Hidden = true;
    scheduler_.Save(task);
    EXPECT_NE(ReadFile(dir_.File("units/" + SystemdUnitName(task.Name, ".service"))).find("ConditionACPower=true\n"),
              std::string::npos);
    const auto saved = scheduler_.Activate(task.Name);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Settings, task.Settings);
    if (RunCommand("command -v systemd-analyze").status == 0) {
        EXPECT_EQ(Verify(), "");
    }
}

// The user service manager the test can reach: the session's own, or the one
// scripts/setup-test-env starts for root at /run/user/0. Gives the folder it
// reads the user's units from, or empty when no manager answers.
std::string ReachableUserManager() {
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        const std::string runtime = "/run/user/" + std::to_string(::getuid());
        if (FileExists(runtime + "/systemd/private")) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    const TProcessResult env = RunProcess({"systemctl", "--user", "show-environment"});
    if (!env.Ok()) return {};
    std::string config, home;
    for (const auto& line : SplitLines(env.Output)) {
        if (StartsWithText(line, "XDG_CONFIG_HOME=")) config = line.substr(16);
        if (StartsWithText(line, "HOME=")) home = line.substr(5);
    }
    return (config.empty() ? home + "/.config" : config) + "/systemd/user/";
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SystemdManagerTest, ATaskStartsAndItsStateIsRead) {
    const std::string units = ReachableUserManager();
    if (units.empty()) GTEST_SKIP() << "no user service manager here (scripts/setup-test-env starts one as root)";
    EXPECT_EQ(TTaskScheduler::Open()->Kind(), "systemd");
    // The units go where the manager looks for them; the task file stays with
    // the test. systemctl enables units by itself, not through the manager,
    // when systemd is not the init system (a container): it then looks in the
    // configuration folder of its own environment, which must be the manager's.
    const ScopedEnv config("XDG_CONFIG_HOME",
                           std::filesystem::path(units).parent_path().parent_path().parent_path().string());
    TempDir dir;
    TSystemdTaskScheduler scheduler(dir.File("tasks"), units);
    TTaskItem task = Task("kalverin test " + std::to_string(::getpid()), {Daily(3, 0)});
    task.Application = "/bin/sh";
    const std::string out = dir.File("out");
    auto runAndWait = [&](int status) -> std::optional<TTaskItem> {
        task.Parameters = "-c 'echo ran >> " + out + "; exit " + std::to_string(status) + "'";
        scheduler.Save(task);
        const auto before = scheduler.Activate(task.Name);
        scheduler.Run(task.Name);
        std::optional<TTaskItem> state;
        for (int i = 0; i < 100; ++i) {
            state = scheduler.Activate(task.Name);
            if (state && state->LastResult && state->Status != TTaskStatus::Running &&
                (!before || !before->LastRun || state->LastRun != before->LastRun ||
                 state->LastResult != before->LastResult))
                break;
            usleep(100000);
        }
        return state;
    };

    const auto succeeded = runAndWait(0);
    EXPECT_EQ(ReadFile(out), "ran\n");
    ASSERT_TRUE(succeeded);
    EXPECT_EQ(succeeded->LastResult, 0);
    EXPECT_EQ(succeeded->Status, TTaskStatus::Ready);
    ASSERT_TRUE(succeeded->LastRun.has_value());
    EXPECT_LE(std::abs(*succeeded->LastRun - static_cast<long long>(std::time(nullptr))), 60);
    ASSERT_TRUE(succeeded->NextRun.has_value());
    EXPECT_GT(*succeeded->NextRun, static_cast<long long>(std::time(nullptr)));

    const auto failed = runAndWait(3);
    EXPECT_EQ(ReadFile(out), "ran\nran\n");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->LastResult, 3);

    scheduler.Delete(task.Name);
    EXPECT_FALSE(FileExists(units + SystemdUnitName(task.Name, ".service")));
    EXPECT_FALSE(FileExists(units + SystemdUnitName(task.Name, ".timer")));
    EXPECT_NE(RunCommand("systemctl --user is-enabled " + ShellQuote(SystemdUnitName(task.Name, ".timer"))).status, 0);

    // A task deleted right after its last run removes itself through the manager.
    TTaskItem once = Task("kalverin once " + std::to_string(::getpid()), {OnceAt(LocalMinuteNow() - 1)});
    once.Settings.DeleteAfter = "PT0S";
    scheduler.Save(once);
    scheduler.Run(once.Name);
    for (int i = 0; i < 100 && scheduler.Exists(once.Name); ++i) usleep(100000);
    EXPECT_FALSE(scheduler.Exists(once.Name));
    EXPECT_FALSE(FileExists(units + SystemdUnitName(once.Name, ".timer")));
    EXPECT_FALSE(FileExists(scheduler.TaskFilePath(once.Name)));
}

}  // namespace
}  // namespace kalverin
