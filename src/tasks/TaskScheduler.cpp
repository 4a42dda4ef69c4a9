/*
 * Holds the part of scheduling shared by the systemd and cron back ends: choosing one, keeping
 * each task's definition file in the tasks folder, and composing the command that gets launched.
 * Public operations check existence through InstalledNames, read or write the task file, and leave
 * the scheduler's own work to Install, Uninstall, ReadState, Start, CanExpress and RemovalScript.
 * Save makes every check before writing, so a refused task leaves neither a file nor an installed
 * entry.
 */
#include "tasks/TaskScheduler.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/Process.h"
#include "base/UserFolders.h"
#include "tasks/CronTaskScheduler.h"
#include "tasks/SystemdTaskScheduler.h"
#include "tasks/TaskCalendar.h"
#include "tasks/TaskQuoting.h"

namespace kalverin {

namespace {

constexpr const char* kTaskFileExtension = ".task";

// Scans /proc for a process whose comm reads cron or crond; entries with no readable comm are
// passed over, and an unreadable /proc gives false.
bool CronDaemonRunning() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (comm && std::getline(comm, name) && (name == "cron" || name == "crond")) return true;
    }
    return false;
}

// The program as an absolute path (a bare name is looked up on PATH), as
// systemd's Exec lines need it.
std::string ResolveProgram(const std::string& program) {
    if (program.empty()) throw EKalverinError("The task has no application");
    if (program.front() == '/') return program;
    // A relative name goes to FindProgram; the path found is made absolute against the current
    // folder and its "." and ".." parts are removed lexically.
    const std::string found = FindProgram(program);
    if (found.empty()) throw EKalverinError("Application \"" + program + "\" not found");
    return std::filesystem::absolute(found).lexically_normal().string();
}

}  // namespace

TTaskDate LocalToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::optional<TTaskRemoval> TaskRemoval(const TTaskItem& task) {
    if (task.Settings.DeleteAfter.empty()) return std::nullopt;
    const auto last = FinalRunMinute(task.Triggers);
    if (!last) return std::nullopt;
    // Remove is the final run plus the DeleteAfter delay in whole minutes, rounded down: "PT0S"
    // gives Remove equal to FinalRun, and "P1D" gives FinalRun + 1440.
    return TTaskRemoval{*last, *last + DurationSeconds(task.Settings.DeleteAfter) / 60};
}

std::string FromMinuteCondition(long long localMinute) {
    // Holds from the start of that minute on; the "%" is left for the caller's quoting.
    return "[ \"$(date +%s)\" -ge " + std::to_string(LocalMinuteToEpoch(localMinute)) + " ]";
}

TTaskScheduler::TTaskScheduler(std::string tasksFolder) : tasksFolder_(std::move(tasksFolder)) {
    if (!tasksFolder_.empty() && tasksFolder_.back() != '/') tasksFolder_ += '/';
}

std::unique_ptr<TTaskScheduler> TTaskScheduler::Open() {
    const std::string tasks = UserAppFolder() + "tasks/";
    // Prefers systemd's user manager, taken as running when show-environment succeeds; cron needs
    // both a crontab program and a running daemon.
    if (ProgramExists("systemctl") && RunProcess({"systemctl", "--user", "show-environment"}).Ok())
        return std::make_unique<TSystemdTaskScheduler>(tasks, AppDataRoot() + "systemd/user/");
    if (ProgramExists("crontab") && CronDaemonRunning()) return std::make_unique<TCronTaskScheduler>(tasks);
    throw EKalverinError(kSchedulerNotRunning);
}

std::string TTaskScheduler::TaskFilePath(const std::string& name) const {
    // Escaping keeps any name to one file in this folder: "a/b" gives "a-b.task".
    return tasksFolder_ + SystemdEscape(name) + kTaskFileExtension;
}

TTaskItem TTaskScheduler::ReadTaskFile(const std::string& name) const {
    std::ifstream in(TaskFilePath(name), std::ios::binary);
    if (!in) {
        // The scheduler holds the task but its definition is gone: show what is known.
        TTaskItem task;
        task.Name = name;
        return task;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // The scheduler's name wins over the one stored in the file; a parse error raises
    // kCouldNotActivate together with the parser's message.
    try {
        TTaskItem task = ParseTaskFile(text.str());
        task.Name = name;
        return task;
    } catch (const std::exception& e) {
        throw EKalverinError(FormatMessage(kCouldNotActivate, {name}) + " " + e.what());
    }
}

std::vector<TTaskItem> TTaskScheduler::List() {
    std::vector<std::string> names = InstalledNames();
    // Sorted so the list has a stable order; each task is read from its file, then ReadState adds
    // its state.
    std::sort(names.begin(), names.end());
    std::vector<TTaskItem> tasks;
    for (const auto& name : names) {
        TTaskItem task = ReadTaskFile(name);
        ReadState(task);
        tasks.push_back(std::move(task));
    }
    return tasks;
}

bool TTaskScheduler::Exists(const std::string& name) {
    for (const auto& installed : InstalledNames())
        if (installed == name) return true;
    return false;
}

std::optional<TTaskItem> TTaskScheduler::Activate(const std::string& name) {
    if (!Exists(name)) return std::nullopt;
    TTaskItem task = ReadTaskFile(name);
    ReadState(task);
    return task;
}

TTaskItem TTaskScheduler::NewTask(const std::string& name) {
    if (Exists(name)) throw EKalverinError(FormatMessage(kTaskExists, {name}));
    TTaskItem task;
    task.Name = name;
    task.Status = TTaskStatus::HasNotRun;
    return task;
}

void TTaskScheduler::Save(const TTaskItem& original) {
    if (original.Name.empty()) throw EKalverinError("The task has no name");
    // Works on a copy, so only the saved task gets the absolute application path.
    TTaskItem task = original;
    task.Application = ResolveProgram(task.Application);
    for (const auto& trigger : task.Triggers) {
        if (!trigger.IsValid()) throw EKalverinError("The schedule \"" + trigger.Text() + "\" is not complete");
        if (!CanExpress(trigger))
            throw EKalverinError("The " + Kind() + " scheduler cannot run a task \"" + trigger.Text() + "\"");
    }
    (void)task.CommandLine();  // refuses parameters it cannot split before anything is written
    ForceFolder(tasksFolder_);
    // Written with mode 0600 because the parameters may hold a password, and written before
    // Install.
    WriteFileAtomically(TaskFilePath(task.Name), TaskFileText(task), 0600);
    Install(task);
}

void TTaskScheduler::Delete(const std::string& name) {
    if (!Exists(name)) throw EKalverinError(FormatMessage(kNotActivated, {name}));
    Uninstall(name);
    std::error_code ec;
    // A task file that cannot be removed is ignored, since the error code is discarded.
    std::filesystem::remove(TaskFilePath(name), ec);
}

void TTaskScheduler::Run(const std::string& name) {
    const auto task = Activate(name);
    if (!task) throw EKalverinError(FormatMessage(kCouldNotActivate, {name}));
    Start(*task);
}

// The task's own words follow the script as $0 and $@. Guards are joined with OR: guards C1 and C2
// give { C1; } || { C2; } || exit 0; exec "$0" "$@", so the command runs when any guard holds.
std::vector<std::string> TTaskScheduler::LaunchCommand(const TTaskItem& task, bool forCron) const {
    std::vector<std::string> command = task.CommandLine();
    const TTaskDate today = LocalToday();
    std::string script;
    for (const auto& trigger : task.Triggers) {
        const std::string condition = GuardCondition(trigger, today, forCron);
        // A trigger that needs no guard runs the task whenever it fires.
        if (condition.empty()) {
            script.clear();
            break;
        }
        script += "{ " + condition + "; } || ";
    }
    if (!script.empty()) script += "exit 0; ";
    const auto removal = TaskRemoval(task);
    if (!removal) {
        // With no guard and no removal, the command runs directly without a shell.
        if (script.empty()) return command;
        script += "exec \"$0\" \"$@\"";
    } else {
        const std::string remove = RemovalScript(task.Name);
        // A later removal has a start of its own, which only removes the task.
        if (removal->Remove > removal->FinalRun)
            script = "if " + FromMinuteCondition(removal->Remove) + "; then " + remove + "; exit 0; fi; " + script;
        // No exec here: the shell must stay to keep the exit status in r and return it after any
        // removal.
        script += "\"$0\" \"$@\"; r=$?; ";
        if (removal->Remove == removal->FinalRun) {
            // A run that fails and will be restarted is not the last one yet.
            const bool restarts = DurationSeconds(task.Settings.RestartInterval) > 0 && task.Settings.RestartCount > 0;
            // With restarts, only a successful run removes the task, and the time test keeps runs
            // before the final one from removing it.
            script += "if " + std::string(restarts ? "[ $r -eq 0 ] && " : "") + FromMinuteCondition(removal->FinalRun) +
                      "; then " + remove + "; fi; ";
        }
        script += "exit $r";
    }
    std::vector<std::string> launched{"/bin/sh", "-c", script};
    launched.insert(launched.end(), command.begin(), command.end());
    return launched;
}

}  // namespace kalverin
