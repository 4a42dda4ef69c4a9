#pragma once
// TTaskItem: one scheduled task as Kalverin keeps it (name, program with its
// parameters and working directory, comment, creator, triggers, settings) and
// as the scheduler reports it (status, next and last run). The definition is
// kept in a small INI file per task beside the scheduler's own files, so that
// the properties dialog reads back exactly what was saved. Plain values; the
// parsing functions raise EKalverinError naming what is wrong.

#include <optional>
#include <string>
#include <vector>

#include "tasks/TaskTrigger.h"

namespace kalverin {

// The settings a Linux scheduler can honour.
struct TTaskSettings {
    bool Enabled = true;
    bool WakeToRun = false;           // systemd: WakeSystem
    bool StartWhenAvailable = false;  // systemd: Persistent (a missed start runs at the next chance)
    std::string TimeLimit;            // "PT8H", "P1D"...; empty: no limit
    std::string RestartInterval;      // "PT15M"...; empty: no restart on failure
    int RestartCount = 0;
    bool StartOnlyOnACPower = false;  // systemd: ConditionACPower; cron: a power test before the run
    bool Hidden = false;              // kept with the task; the task list shows hidden tasks too
    std::string DeleteAfter;          // "PT0S" (right after the last run), "P30D"...; empty: keep the task
    bool operator==(const TTaskSettings&) const = default;
};

// The status codes 0 to 9 of the task list.
enum class TTaskStatus {
    Ready,
    Running,
    Disabled,
    HasNotRun,
    NoMoreRuns,
    NotScheduled,
    Terminated,
    NoValidTriggers,
    Unknown,
    Queued
};
// "Ready", "Running", "Disabled", "Has not run", ...
std::string TaskStatusText(TTaskStatus status);

struct TTaskItem {
    std::string Name;
    std::string Application;       // the program or a batch script
    std::string Parameters;        // one text; words split by SplitParameters
    std::string WorkingDirectory;  // empty: the user's home folder
    std::string Comment;
    std::string Creator;
    std::vector<TTrigger> Triggers;
    TTaskSettings Settings;

    // As read from the scheduler; times are seconds since 1970-01-01 UTC.
    TTaskStatus Status = TTaskStatus::Unknown;
    std::optional<long long> NextRun;
    std::optional<long long> LastRun;
    // The exit status of the last finished run (0: succeeded), or none.
    std::optional<int> LastResult;

    // The triggers' texts joined by "; ", the "Schedule" column.
    std::string ScheduleText() const;
    // The program followed by the words of the parameters.
    std::vector<std::string> CommandLine() const;
};

// Splits a parameters text into words as a POSIX shell does for plain words:
// blanks separate; '...' keeps everything literal; "..." keeps blanks, with
// \" \\ \$ and \` standing for the character; a backslash outside quotes
// keeps the next character. Raises on an unclosed quote or a line break.
std::vector<std::string> SplitParameters(const std::string& text);

// The parameters a new task stores: for the running program itself the text,
// a blank and the task name (one word, quoted when it needs it), so that the
// run can tell which task started it; for any other program (a batch script)
// the text unchanged.
std::string NewTaskParameters(const std::string& application, const std::string& parameters,
                              const std::string& taskName);

// Seconds of a duration "PT15M", "PT2H", "P30D" (the properties dialog's
// forms); 0 for an empty text; raises for any other text.
long long DurationSeconds(const std::string& duration);

// The task file's text and back.
std::string TaskFileText(const TTaskItem& task);
TTaskItem ParseTaskFile(const std::string& text);

}  // namespace kalverin
