#pragma once
// TTaskScheduler: the scheduled tasks of the current user on one of the Linux
// schedulers: systemd user timers where the user's service manager answers,
// the user's crontab otherwise (TSystemdTaskScheduler, TCronTaskScheduler).
// Each task keeps its definition in a task file ("<escaped name>.task" in
// the tasks folder) beside the scheduler's own files; saving writes both
// atomically, deleting removes exactly that task's files or crontab line.
// Tasks run as the user who made them; no password is stored. One object per
// window; not for use from several threads. Failures raise EKalverinError
// with the scheduler's message.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tasks/TaskItem.h"

namespace kalverin {

// The component's messages.
inline constexpr const char* kSchedulerNotRunning = "Task Scheduler service is not running.";
inline constexpr const char* kCouldNotActivate = "Could not activate \"%s\" task.";
inline constexpr const char* kNotActivated = "Task \"%s\" is not activated.";
inline constexpr const char* kTaskExists = "Task with the name \"%s\" already exists.";

class TTaskScheduler {
public:
    // The tasks folder: UserAppFolder() + "tasks/".
    explicit TTaskScheduler(std::string tasksFolder);
    virtual ~TTaskScheduler() = default;
    TTaskScheduler(const TTaskScheduler&) = delete;
    TTaskScheduler& operator=(const TTaskScheduler&) = delete;

    // The back end this machine offers: systemd when `systemctl --user`
    // answers, else cron when its daemon runs; else raises kSchedulerNotRunning.
    static std::unique_ptr<TTaskScheduler> Open();

    // "systemd" or "cron".
    virtual std::string Kind() const = 0;
    // Whether this back end can run the trigger (the wizard offers only these).
    virtual bool CanExpress(const TTrigger& trigger) const = 0;
    // Whether tasks also run while the user is logged out; empty text when
    // so, else the reason (systemd without lingering).
    virtual std::string RunsLoggedOut() const { return {}; }

    // Every task, with status, next and last run, sorted by name.
    std::vector<TTaskItem> List();
    // The task of that name, or none.
    std::optional<TTaskItem> Activate(const std::string& name);
    bool Exists(const std::string& name);
    // A new, unsaved task; raises kTaskExists when the name is taken.
    TTaskItem NewTask(const std::string& name);
    // Stores the task under its name, creating or replacing it. Raises when a
    // trigger cannot be expressed here or a text cannot be put in the files.
    void Save(const TTaskItem& task);
    // Removes the task's files or line; raises kNotActivated for an unknown name.
    void Delete(const std::string& name);
    // Starts the task now, in the background.
    void Run(const std::string& name);

    const std::string& TasksFolder() const { return tasksFolder_; }
    std::string TaskFilePath(const std::string& name) const;

protected:
    // Writes the scheduler's files for the task (the task file is written already).
    virtual void Install(const TTaskItem& task) = 0;
    // Removes the scheduler's files for the task of that name.
    virtual void Uninstall(const std::string& name) = 0;
    // The names of the tasks the scheduler holds.
    virtual std::vector<std::string> InstalledNames() = 0;
    // Fills Status, NextRun, LastRun and LastResult.
    virtual void ReadState(TTaskItem& task) = 0;
    virtual void Start(const TTaskItem& task) = 0;
    // A /bin/sh command that removes the task of that name from the scheduler
    // and its task file, for an expired task to delete itself.
    virtual std::string RemovalScript(const std::string& name) const = 0;

    // The command the scheduler starts: the program and its parameters, behind
    // the triggers' guard when they need one (sh -c 'guard || exit 0; exec ...'),
    // and followed by the task's removal when it expires (see TaskRemoval).
    std::vector<std::string> LaunchCommand(const TTaskItem& task, bool forCron) const;

private:
    TTaskItem ReadTaskFile(const std::string& name) const;

    std::string tasksFolder_;
};

// Today's date in local time.
TTaskDate LocalToday();

// When a task set to be deleted after its last run goes, in local minutes
// (see NextRunMinute): right after the run that starts at FinalRun when
// Remove equals it, else at Remove. None for a task that is kept, repeats or
// waits for an event.
struct TTaskRemoval {
    long long FinalRun = 0;
    long long Remove = 0;
};
std::optional<TTaskRemoval> TaskRemoval(const TTaskItem& task);
// The shell test that holds from a local minute on.
std::string FromMinuteCondition(long long localMinute);

}  // namespace kalverin
