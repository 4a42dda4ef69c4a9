#pragma once
// Scheduled tasks as systemd user units: each task is a service
// "kalverin-<escaped name>.service" (Type=oneshot, the program in ExecStart)
// and, for calendar and boot triggers, a timer of the same name; a logon
// trigger makes the service wanted by default.target. The unit texts are
// made by SystemdServiceUnit/SystemdTimerUnit; the scheduler writes them
// atomically into the unit folder and tells the user's service manager
// through `systemctl --user`. See TTaskScheduler for the contract.

#include <string>

#include "tasks/TaskScheduler.h"

namespace kalverin {

// "kalverin-" + SystemdEscape(name) + suffix (".service", ".timer").
std::string SystemdUnitName(const std::string& taskName, const std::string& suffix);
// The service unit of a task; `launch` is the command it starts.
std::string SystemdServiceUnit(const TTaskItem& task, const std::vector<std::string>& launch);
// The timer unit of a task, or empty when no trigger needs one.
std::string SystemdTimerUnit(const TTaskItem& task);

class TSystemdTaskScheduler : public TTaskScheduler {
public:
    // `systemctl` is the program that reaches the service manager.
    TSystemdTaskScheduler(std::string tasksFolder, std::string unitFolder, std::string systemctl = "systemctl");

    std::string Kind() const override { return "systemd"; }
    bool CanExpress(const TTrigger& trigger) const override;
    std::string RunsLoggedOut() const override;

protected:
    // Writes the task's units and enables them; Uninstall disables and removes them.
    void Install(const TTaskItem& task) override;
    void Uninstall(const std::string& name) override;
    // The names of the service units in the unit folder.
    std::vector<std::string> InstalledNames() override;
    // Status, next and last run as the service manager shows its units.
    void ReadState(TTaskItem& task) override;
    // Starts the task's service without waiting for it.
    void Start(const TTaskItem& task) override;
    std::string RemovalScript(const std::string& name) const override;

private:
    // Runs systemctl --user with the arguments; raises with its message on failure.
    std::string Systemctl(const std::vector<std::string>& arguments, bool mustSucceed = true) const;

    std::string unitFolder_;
    std::string systemctl_;
};

}  // namespace kalverin
