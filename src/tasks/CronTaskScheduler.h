#pragma once
// Scheduled tasks as lines of the user's crontab: one line per trigger, each
// ending in the marker comment "# kalverin-task:<escaped name>", so that
// saving and deleting a task touch only its own lines and leave the rest of
// the crontab as it was. A disabled task's lines are kept commented out.
// Each run appends "start <time>" and "end <time> <status>" to the task's run
// log, from which the task list reads the last run. See TTaskScheduler.

#include <string>
#include <vector>

#include "tasks/TaskScheduler.h"

namespace kalverin {

// The marker comment that ends every line of a task.
std::string CronMarker(const std::string& taskName);
// The crontab lines of a task. `runLog` is the file each run appends to;
// `removal` the command that removes an expired task (see TaskRemoval).
std::vector<std::string> CronLines(const TTaskItem& task, const std::string& runLog, const TTaskDate& today,
                                   const std::string& removal);

class TCronTaskScheduler : public TTaskScheduler {
public:
    // `crontab` is the program that reads and installs the user's crontab.
    explicit TCronTaskScheduler(std::string tasksFolder, std::string crontab = "crontab");

    std::string Kind() const override { return "cron"; }
    bool CanExpress(const TTrigger& trigger) const override;

    // The run log of a task.
    std::string RunLogPath(const std::string& name) const;

protected:
    // Replaces the task's lines in the crontab; drops them and the run log on Uninstall.
    void Install(const TTaskItem& task) override;
    void Uninstall(const std::string& name) override;
    // The names the crontab's marker comments carry.
    std::vector<std::string> InstalledNames() override;
    // Status, last run and result from the run log; next run from the triggers.
    void ReadState(TTaskItem& task) override;
    // Runs the task's command detached, logging into its run log as cron would.
    void Start(const TTaskItem& task) override;
    std::string RemovalScript(const std::string& name) const override;

private:
    std::vector<std::string> ReadCrontab() const;
    void WriteCrontab(const std::vector<std::string>& lines) const;
    // The crontab without the lines of the task of that name.
    std::vector<std::string> LinesWithout(const std::string& name) const;

    std::string crontab_;
};

}  // namespace kalverin
