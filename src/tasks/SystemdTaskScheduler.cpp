/*
 * Turns a task into systemd user units and keeps them installed through `systemctl --user`.
 * SystemdServiceUnit and SystemdTimerUnit build the unit texts from the task's settings and
 * triggers. Install writes those texts into unitFolder_, reloads the manager and enables them;
 * Uninstall and RemovalScript undo this, the latter as a shell command run later. ReadState asks
 * `systemctl show` about both units and derives the next run, last run, result and status, with
 * ShowTime parsing the time stamps. Every call to the manager goes through Systemctl, which raises
 * only when the call must succeed.
 */
#include "tasks/SystemdTaskScheduler.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/Process.h"
#include "base/TextUtil.h"
#include "base/UserFolders.h"
#include "tasks/TaskCalendar.h"
#include "tasks/TaskQuoting.h"

namespace kalverin {

namespace {

// The prefix also lets InstalledNames tell this program's units from the others in the folder.
constexpr const char* kUnitPrefix = "kalverin-";

// True when any trigger of the task has that type.
bool HasTrigger(const TTaskItem& task, TTriggerType type) {
    for (const auto& t : task.Triggers)
        if (t.Type == type) return true;
    return false;
}

// A timer is needed for a trigger with a calendar form or a startup trigger; logon triggers alone
// need none.
bool NeedsTimer(const TTaskItem& task) {
    for (const auto& t : task.Triggers)
        if (!SystemdOnCalendar(t).empty() || t.Type == TTriggerType::ttAtStartup) return true;
    return false;
}

// "key=value" lines of `systemctl show` as a list.
std::string ShowValue(const std::string& output, const std::string& key) {
    for (const auto& line : SplitLines(output))
        if (StartsWithText(line, key + "=")) return line.substr(key.size() + 1);
    return {};
}

// A time stamp of `systemctl show` in seconds since the epoch; none for an
// empty or zero value. systemctl prints "@seconds" with --timestamp=unix,
// microseconds for some values, and for the timer's elapse times its own
// text in the local time zone ("Mon 2026-12-14 03:00:00 CET").
std::optional<long long> ShowTime(const std::string& text) {
    long long value = 0;
    if (text.empty() || text == "0" || text == "n/a") return std::nullopt;
    // "@1700000000" gives 1700000000.
    if (text.front() == '@' && TryParseInt64(text.substr(1), value)) return value;
    // A bare number is read as microseconds: 1700000000000000 gives 1700000000.
    if (TryParseInt64(text, value)) return value / 1000000;
    std::tm time{};
    const auto words = Split(text, ' ');
    // Looks for a date word directly followed by a time word, so a leading weekday word is
    // skipped.
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        if (std::sscanf(words[i].c_str(), "%4d-%2d-%2d", &year, &month, &day) != 3 ||
            std::sscanf(words[i + 1].c_str(), "%2d:%2d:%2d", &hour, &minute, &second) != 3)
            continue;
        time.tm_year = year - 1900;
        time.tm_mon = month - 1;
        time.tm_mday = day;
        time.tm_hour = hour;
        time.tm_min = minute;
        time.tm_sec = second;
        // -1 lets mktime decide whether daylight saving time applies at that moment.
        time.tm_isdst = -1;
        // Only a zone word of exactly "UTC" is read with timegm; any other zone word is taken as
        // local time.
        const bool utc = i + 2 < words.size() && words[i + 2] == "UTC";
        return static_cast<long long>(utc ? timegm(&time) : std::mktime(&time));
    }
    return std::nullopt;
}

}  // namespace

std::string SystemdUnitName(const std::string& taskName, const std::string& suffix) {
    return kUnitPrefix + SystemdEscape(taskName) + suffix;
}

std::string SystemdServiceUnit(const TTaskItem& task, const std::vector<std::string>& launch) {
    const TTaskSettings& s = task.Settings;
    std::string unit = "[Unit]\n";
    unit += "Description=" + SystemdValue("Kalverin task " + task.Name) + "\n";
    const long long restartSeconds = DurationSeconds(s.RestartInterval);
    const long long limitSeconds = DurationSeconds(s.TimeLimit);
    if (restartSeconds > 0) {
        // The first run and RestartCount restarts fit in the start-limit window.
        const long long window = (s.RestartCount + 1) * (restartSeconds + limitSeconds + 60);
        unit += "StartLimitIntervalSec=" + std::to_string(window) + "\n";
        unit += "StartLimitBurst=" + std::to_string(s.RestartCount + 1) + "\n";
    }
    // With the condition unmet, systemd skips the start instead of running the program.
    if (s.StartOnlyOnACPower) unit += "ConditionACPower=true\n";
    unit += "\n[Service]\nType=oneshot\n";
    if (!task.WorkingDirectory.empty()) unit += "WorkingDirectory=" + SystemdValue(task.WorkingDirectory) + "\n";
    unit += "ExecStart=" + SystemdCommandLine(launch) + "\n";
    // A oneshot service is still starting while its program runs.
    if (limitSeconds > 0) unit += "TimeoutStartSec=" + std::to_string(limitSeconds) + "\n";
    // Restarts happen only on failure, every RestartSec seconds, bounded by the start limit above.
    if (restartSeconds > 0) unit += "Restart=on-failure\nRestartSec=" + std::to_string(restartSeconds) + "\n";
    // The [Install] section is written only for a logon trigger; without it, `enable` on the
    // service would have nothing to link.
    if (HasTrigger(task, TTriggerType::ttAtLogon)) unit += "\n[Install]\nWantedBy=default.target\n";
    return unit;
}

std::string SystemdTimerUnit(const TTaskItem& task) {
    // Empty text tells Install to delete any timer file left from before.
    if (!NeedsTimer(task)) return {};
    std::string unit =
        "[Unit]\nDescription=" + SystemdValue("Kalverin task " + task.Name + " (schedule)") + "\n\n[Timer]\n";
    for (const auto& t : task.Triggers) {
        const std::string calendar = SystemdOnCalendar(t);
        if (!calendar.empty()) unit += "OnCalendar=" + calendar + "\n";
        if (t.Type == TTriggerType::ttAtStartup) unit += "OnBootSec=1min\n";
    }
    // A task deleted some time after its last run is started once more then, to remove itself.
    if (const auto removal = TaskRemoval(task); removal && removal->Remove > removal->FinalRun)
        unit += "OnCalendar=" + SystemdOnCalendar(OnceAt(removal->Remove)) + "\n";
    // Persistent=true makes a run missed while the machine was off happen at the next chance.
    if (task.Settings.StartWhenAvailable) unit += "Persistent=true\n";
    // WakeSystem=true asks the timer to wake a suspended machine for the run.
    if (task.Settings.WakeToRun) unit += "WakeSystem=true\n";
    unit += "\n[Install]\nWantedBy=timers.target\n";
    return unit;
}

TSystemdTaskScheduler::TSystemdTaskScheduler(std::string tasksFolder, std::string unitFolder, std::string systemctl)
    : TTaskScheduler(std::move(tasksFolder)), unitFolder_(std::move(unitFolder)), systemctl_(std::move(systemctl)) {
    // The trailing slash lets unitFolder_ + file name form a path.
    if (!unitFolder_.empty() && unitFolder_.back() != '/') unitFolder_ += '/';
}

bool TSystemdTaskScheduler::CanExpress(const TTrigger& trigger) const { return SystemdCanExpress(trigger); }

std::string TSystemdTaskScheduler::RunsLoggedOut() const {
    const TProcessResult linger = RunProcess({"loginctl", "show-user", CurrentUserName(), "-p", "Linger", "--value"});
    // A failed query counts as lingering off; an empty result means tasks also run while logged
    // out.
    if (linger.Ok() && Trim(linger.Output) == "yes") return {};
    return "Tasks run only while you are logged on: lingering is off (loginctl enable-linger " + CurrentUserName() +
           ").";
}

// With mustSucceed false, the output is returned even on failure. The error message lists the
// arguments but not the program path.
std::string TSystemdTaskScheduler::Systemctl(const std::vector<std::string>& arguments, bool mustSucceed) const {
    std::vector<std::string> argv{systemctl_, "--user"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const TProcessResult result = RunProcess(argv);
    if (mustSucceed && !result.Ok()) {
        std::string command;
        for (const auto& a : arguments) command += " " + a;
        throw EKalverinError("systemctl --user" + command + " failed: " + Trim(result.Error + result.Output));
    }
    return result.Output;
}

void TSystemdTaskScheduler::Install(const TTaskItem& task) {
    const std::string service = SystemdUnitName(task.Name, ".service");
    const std::string timer = SystemdUnitName(task.Name, ".timer");
    const std::string serviceText = SystemdServiceUnit(task, LaunchCommand(task, false));
    const std::string timerText = SystemdTimerUnit(task);
    // The unit texts are built before anything on disk or in the manager is touched, so an
    // exception while building them changes nothing.
    ForceFolder(unitFolder_);
    // A replaced task first leaves the manager, so that no old timer stays armed.
    if (std::filesystem::exists(unitFolder_ + timer)) Systemctl({"disable", "--now", timer}, false);
    // Failures are ignored here, since a unit file may exist that the manager never enabled.
    if (std::filesystem::exists(unitFolder_ + service)) Systemctl({"disable", service}, false);
    WriteFileAtomically(unitFolder_ + service, serviceText, 0644);
    // A timer file left from an earlier version of the task is removed; a missing file is not an
    // error.
    if (timerText.empty()) {
        std::error_code ec;
        std::filesystem::remove(unitFolder_ + timer, ec);
    } else {
        WriteFileAtomically(unitFolder_ + timer, timerText, 0644);
    }
    // The reload must come after the files are written and before enabling, or the manager would
    // act on the old unit texts.
    Systemctl({"daemon-reload"});
    // A disabled task has its units written but left disabled, and the disable calls above already
    // stopped any armed timer.
    if (!task.Settings.Enabled) return;
    // --now also starts the timer, so it is armed at once.
    if (!timerText.empty()) Systemctl({"enable", "--now", timer});
    if (HasTrigger(task, TTriggerType::ttAtLogon)) Systemctl({"enable", service});
}

void TSystemdTaskScheduler::Uninstall(const std::string& name) {
    const std::string service = SystemdUnitName(name, ".service");
    const std::string timer = SystemdUnitName(name, ".timer");
    // Every step ignores failures, so a task installed only in part is still removed.
    Systemctl({"disable", "--now", timer}, false);
    Systemctl({"disable", service}, false);
    std::error_code ec;
    std::filesystem::remove(unitFolder_ + timer, ec);
    std::filesystem::remove(unitFolder_ + service, ec);
    Systemctl({"daemon-reload"}, false);
}

std::vector<std::string> TSystemdTaskScheduler::InstalledNames() {
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code, a missing folder ends the loop and gives no names instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(unitFolder_, ec)) {
        const std::string file = entry.path().filename().string();
        if (!StartsWithText(file, kUnitPrefix) || !EndsWithText(file, ".service")) continue;
        // "kalverin-abc.service" (20 chars) minus the 9-char prefix and the 8-char suffix leaves
        // "abc".
        const std::string escaped =
            file.substr(std::string(kUnitPrefix).size(),
                        file.size() - std::string(kUnitPrefix).size() - std::string(".service").size());
        names.push_back(SystemdUnescape(escaped));
    }
    return names;
}

void TSystemdTaskScheduler::ReadState(TTaskItem& task) {
    // Failures are not raised: an unknown unit yields empty or default fields, which the checks
    // below treat as "no value".
    const std::string service = Systemctl(
        {"show", "--timestamp=unix", SystemdUnitName(task.Name, ".service"), "-p",
         "ActiveState,Result,UnitFileState,ExecMainStatus,ExecMainExitTimestampMonotonic,ExecMainStartTimestamp"},
        false);
    const std::string timer = Systemctl({"show", "--timestamp=unix", SystemdUnitName(task.Name, ".timer"), "-p",
                                         "ActiveState,NextElapseUSecRealtime,LastTriggerUSec,UnitFileState"},
                                        false);
    task.NextRun = ShowTime(ShowValue(timer, "NextElapseUSecRealtime"));
    // The start that only removes an expired task is not a run.
    if (const auto removal = TaskRemoval(task); removal && removal->Remove > removal->FinalRun && task.NextRun &&
                                                *task.NextRun >= LocalMinuteToEpoch(removal->Remove))
        task.NextRun.reset();
    // The timer's last trigger is the first guess for the last run.
    task.LastRun = ShowTime(ShowValue(timer, "LastTriggerUSec"));
    // A run started by "Run" (or at logon) is not the timer's: the service's own start counts too.
    if (const auto started = ShowTime(ShowValue(service, "ExecMainStartTimestamp"));
        started && (!task.LastRun || *started > *task.LastRun))
        task.LastRun = started;
    // A service that has run once has an exit time stamp; only then is its status a result.
    long long status = 0, exited = 0;
    // ExecMainExitTimestampMonotonic is 0 until the program has exited once, so a default status
    // of 0 is not read as success.
    if (TryParseInt64(ShowValue(service, "ExecMainExitTimestampMonotonic"), exited) && exited > 0 &&
        TryParseInt64(ShowValue(service, "ExecMainStatus"), status))
        task.LastResult = static_cast<int>(status);
    const std::string active = ShowValue(service, "ActiveState");
    // The order sets the priority: a running service wins over disabled, disabled over a timeout,
    // and a timeout over the run history.
    if (active == "activating" || active == "active" || active == "reloading") task.Status = TTaskStatus::Running;
    else if (!task.Settings.Enabled) task.Status = TTaskStatus::Disabled;
    else if (ShowValue(service, "Result") == "timeout") task.Status = TTaskStatus::Terminated;
    else if (!task.LastRun) task.Status = TTaskStatus::HasNotRun;
    else task.Status = TTaskStatus::Ready;
    // A task that is enabled, Ready and has no next run gets NoMoreRuns; a logon trigger is exempt
    // because it can still fire at the next logon.
    if (task.Settings.Enabled && !task.NextRun && !HasTrigger(task, TTriggerType::ttAtLogon) &&
        task.Status == TTaskStatus::Ready)
        task.Status = TTaskStatus::NoMoreRuns;
}

std::string TSystemdTaskScheduler::RemovalScript(const std::string& name) const {
    const std::string systemctl = ShellQuoteWord(systemctl_) + " --user ";
    const std::string timer = SystemdUnitName(name, ".timer");
    // The steps are joined with ";" so the files are deleted and the manager reloaded even when
    // disabling the timer fails.
    return systemctl + "disable --now " + ShellQuoteWord(timer) + "; rm -f " + ShellQuoteWord(unitFolder_ + timer) +
           " " + ShellQuoteWord(unitFolder_ + SystemdUnitName(name, ".service")) + " " +
           ShellQuoteWord(TaskFilePath(name)) + "; " + systemctl + "daemon-reload";
}

void TSystemdTaskScheduler::Start(const TTaskItem& task) {
    // --no-block returns once the start job is queued, so this call does not wait for the program;
    // a failing systemctl still raises.
    Systemctl({"start", "--no-block", SystemdUnitName(task.Name, ".service")});
}

}  // namespace kalverin
