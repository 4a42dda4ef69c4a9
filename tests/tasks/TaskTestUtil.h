#pragma once
// Small builders of triggers and tasks shared by the scheduled-task tests.

#include <vector>

#include "tasks/TaskScheduler.h"

namespace kalverin::test {

inline TTrigger MakeTrigger(TTriggerType type, int hour, int minute, TTaskDate start = LocalToday()) {
    TTrigger t;
    t.Type = type;
    t.StartDate = start;
    t.Hour = hour;
    t.Minute = minute;
    return t;
}

inline TTrigger Daily(int hour, int minute) { return MakeTrigger(TTriggerType::ttDaily, hour, minute); }

// A task that runs /bin/true on the given triggers.
inline TTaskItem MakeTask(const std::string& name, std::vector<TTrigger> triggers) {
    TTaskItem task;
    task.Name = name;
    task.Application = "/bin/true";
    task.Triggers = std::move(triggers);
    return task;
}

}  // namespace kalverin::test
