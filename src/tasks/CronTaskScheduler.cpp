#include "tasks/CronTaskScheduler.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "base/Error.h"
#include "base/Process.h"
#include "base/TextUtil.h"
#include "tasks/TaskCalendar.h"
#include "tasks/TaskQuoting.h"

namespace kalverin {

namespace {

constexpr const char* kMarkerPrefix = " # kalverin-task:";

// The name in a line's marker, or empty for a line that is not a task's.
std::string MarkedName(const std::string& line) {
    const size_t at = line.rfind(kMarkerPrefix);
    if (at == std::string::npos) return {};
    return SystemdUnescape(line.substr(at + std::string(kMarkerPrefix).size()));
}

// The shell command of one run: record the start, go to the working folder,
// run the program (under `timeout` when the task has a time limit), record
// the end with the exit status. cron has no restart of its own: a task with a
// restart interval and count runs again after that interval while it fails,
// up to that many times, as systemd's Restart=on-failure does for its units.
std::string RunCommand(const TTaskItem& task, const std::string& runLog, const std::string& removal) {
    const std::string log = ShellQuoteWord(runLog);
    // The program runs in a subshell, so that every attempt starts from the
    // same folder (a relative working folder is one of the home folder).
    std::string attempt = "echo \"start $(date +%s)\" >> " + log + "; (";
    if (!task.WorkingDirectory.empty()) attempt += "cd " + ShellQuoteWord(task.WorkingDirectory) + " && ";
    if (const long long limit = DurationSeconds(task.Settings.TimeLimit); limit > 0)
        attempt += "timeout " + std::to_string(limit) + " ";
    attempt += ShellCommandLine(task.CommandLine());
    attempt += "); r=$?; echo \"end $(date +%s) $r\" >> " + log;
    const long long interval = DurationSeconds(task.Settings.RestartInterval);
    std::string command = attempt;
    if (interval > 0 && task.Settings.RestartCount > 0)
        command = "n=0; while :; do " + attempt + "; if [ $r -eq 0 ] || [ $n -ge " +
                  std::to_string(task.Settings.RestartCount) + " ]; then break; fi; n=$((n + 1)); sleep " +
                  std::to_string(interval) + "; done";
    // The last run of a task deleted right after it removes the task.
    if (const auto expiry = TaskRemoval(task); expiry && expiry->Remove == expiry->FinalRun)
        command += "; if " + FromMinuteCondition(expiry->FinalRun) + "; then " + removal + "; fi";
    return command;
}

// A basic regular expression that matches `text` literally.
std::string RegexLiteral(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string(".[\\*^$").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::string CronMarker(const std::string& taskName) { return kMarkerPrefix + SystemdEscape(taskName); }

std::vector<std::string> CronLines(const TTaskItem& task, const std::string& runLog, const TTaskDate& today,
                                   const std::string& removal) {
    const std::string run = RunCommand(task, runLog, removal);
    const std::string comment = task.Settings.Enabled ? "" : "#";
    std::vector<std::string> lines;
    for (const auto& trigger : task.Triggers) {
        const std::string schedule = CronSchedule(trigger);
        if (schedule.empty()) throw EKalverinError("The cron scheduler cannot run a task \"" + trigger.Text() + "\"");
        std::string guard = GuardCondition(trigger, today, true);
        if (task.Settings.StartOnlyOnACPower) guard = (guard.empty() ? "" : guard + " && ") + ACPowerCondition();
        const std::string command = guard.empty() ? run : "{ " + guard + "; } && { " + run + "; }";
        lines.push_back(comment + schedule + " " + CronCommand(command) + CronMarker(task.Name));
    }
    // A task deleted some time after its last run has a line of its own for that.
    if (const auto expiry = TaskRemoval(task); expiry && expiry->Remove > expiry->FinalRun) {
        const TTrigger at = OnceAt(expiry->Remove);
        lines.push_back(comment + CronSchedule(at) + " " +
                        CronCommand("{ " + GuardCondition(at, today, true) + "; } && { " + removal + "; }") +
                        CronMarker(task.Name));
    }
    return lines;
}

TCronTaskScheduler::TCronTaskScheduler(std::string tasksFolder, std::string crontab)
    : TTaskScheduler(std::move(tasksFolder)), crontab_(std::move(crontab)) {}

bool TCronTaskScheduler::CanExpress(const TTrigger& trigger) const { return CronCanExpress(trigger); }

std::string TCronTaskScheduler::RunLogPath(const std::string& name) const {
    return TasksFolder() + SystemdEscape(name) + ".runs";
}

std::vector<std::string> TCronTaskScheduler::ReadCrontab() const {
    const TProcessResult result = RunProcess({crontab_, "-l"});
    if (result.Ok()) return SplitLines(result.Output);
    // "no crontab for <user>" is an empty crontab.
    if (result.Status == 1 && result.Error.find("no crontab") != std::string::npos) return {};
    throw EKalverinError("crontab -l failed: " + Trim(result.Error));
}

void TCronTaskScheduler::WriteCrontab(const std::vector<std::string>& lines) const {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    // crontab installs the new table in one step (a temporary file renamed into place).
    const TProcessResult result = RunProcess({crontab_, "-"}, text);
    if (!result.Ok()) throw EKalverinError("crontab - failed: " + Trim(result.Error + result.Output));
}

std::vector<std::string> TCronTaskScheduler::LinesWithout(const std::string& name) const {
    std::vector<std::string> kept;
    for (auto& line : ReadCrontab())
        if (MarkedName(line) != name) kept.push_back(std::move(line));
    return kept;
}

void TCronTaskScheduler::Install(const TTaskItem& task) {
    std::vector<std::string> lines = LinesWithout(task.Name);
    for (auto& line : CronLines(task, RunLogPath(task.Name), LocalToday(), RemovalScript(task.Name)))
        lines.push_back(std::move(line));
    WriteCrontab(lines);
}

void TCronTaskScheduler::Uninstall(const std::string& name) {
    WriteCrontab(LinesWithout(name));
    std::error_code ec;
    std::filesystem::remove(RunLogPath(name), ec);
}

std::vector<std::string> TCronTaskScheduler::InstalledNames() {
    std::vector<std::string> names;
    for (const auto& line : ReadCrontab()) {
        const std::string name = MarkedName(line);
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

void TCronTaskScheduler::ReadState(TTaskItem& task) {
    std::ifstream log(RunLogPath(task.Name));
    std::string line;
    bool running = false;
    while (std::getline(log, line)) {
        const auto words = Split(line, ' ');
        long long time = 0;
        if (words.size() < 2 || !TryParseInt64(words[1], time)) continue;
        if (words[0] == "start") {
            task.LastRun = time;
            running = true;
        } else if (words[0] == "end") {
            running = false;
            long long status = 0;
            if (words.size() >= 3 && TryParseInt64(words[2], status)) task.LastResult = static_cast<int>(status);
        }
    }
    const long long now = LocalMinuteNow();
    for (const auto& trigger : task.Triggers) {
        const auto next = NextRunMinute(trigger, now + 1);
        if (next && (!task.NextRun || LocalMinuteToEpoch(*next) < *task.NextRun))
            task.NextRun = LocalMinuteToEpoch(*next);
    }
    if (running) task.Status = TTaskStatus::Running;
    else if (!task.Settings.Enabled) task.Status = TTaskStatus::Disabled;
    else if (!task.LastRun) task.Status = TTaskStatus::HasNotRun;
    else task.Status = TTaskStatus::Ready;
}

std::string TCronTaskScheduler::RemovalScript(const std::string& name) const {
    // Only when the crontab could be read: an empty read must not empty it.
    const std::string crontab = ShellQuoteWord(crontab_);
    return "t=$(" + crontab + " -l) && printf '%s\\n' \"$t\" | grep -v -e " +
           ShellQuoteWord(RegexLiteral(CronMarker(name)) + "$") + " | " + crontab + " - && rm -f " +
           ShellQuoteWord(TaskFilePath(name)) + " " + ShellQuoteWord(RunLogPath(name));
}

void TCronTaskScheduler::Start(const TTaskItem& task) {
    // Detached from this process, its output not tied to ours.
    const std::string command =
        "exec < /dev/null > /dev/null 2>&1; " + RunCommand(task, RunLogPath(task.Name), RemovalScript(task.Name));
    const TProcessResult result = RunProcess({"setsid", "-f", "/bin/sh", "-c", command});
    if (!result.Ok()) throw EKalverinError("Could not start \"" + task.Name + "\": " + Trim(result.Error));
}

}  // namespace kalverin
