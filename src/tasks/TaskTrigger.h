#pragma once
// TTrigger: when a scheduled task runs. A trigger is one of the wizard's kinds
// (once, daily, weekly, monthly by day, monthly by weekday, at system start,
// at logon, and the event kinds the Linux schedulers cannot express) with a
// start date and time and the details of its kind. Plain value; the texts it
// gives are the task list's "Schedule" column.

#include <string>
#include <vector>

#include "base/CivilDate.h"

namespace kalverin {

// In the order of the wizard's list "Perform this task:".
enum class TTriggerType {
    ttOnce,
    ttDaily,
    ttWeekly,
    ttMonthlyDate,
    ttMonthlyDOW,
    ttAtStartup,
    ttAtLogon,
    ttIdle,
    ttSessionConnect,
    ttSessionDisconnect,
    ttWorkstationLock,
    ttWorkstationUnlock,
};

// The list items, exactly as the wizard shows them, one per TTriggerType.
const std::vector<std::string>& TriggerTypeCaptions();
// "Once", "Daily", ... as kept in a task file; false for an unknown name.
std::string TriggerTypeName(TTriggerType type);
bool TryParseTriggerType(const std::string& name, TTriggerType& type);

// "First" .. "Last" of a monthly-by-weekday trigger.
enum class TTriggerWeek { twFirst = 1, twSecond = 2, twThird = 3, twFourth = 4, twLast = 5 };

using TTaskDate = TCivilDate;

struct TTrigger {
    TTriggerType Type = TTriggerType::ttOnce;
    TTaskDate StartDate;
    int Hour = 0, Minute = 0;
    int DaysInterval = 1;                       // daily: every n days
    int WeeksInterval = 1;                      // weekly: every n weeks
    unsigned WeekDays = 0;                      // weekly: bit 0 = Sunday .. bit 6 = Saturday
    unsigned MonthDays = 0;                     // monthly by day: bit 0 = day 1 .. bit 30 = day 31
    unsigned Months = 0;                        // monthly: bit 0 = January .. bit 11 = December
    TTriggerWeek Week = TTriggerWeek::twFirst;  // monthly by weekday
    int WeekDay = 1;                            // monthly by weekday: 0 = Sunday .. 6 = Saturday

    bool operator==(const TTrigger&) const = default;

    // Whether the trigger is complete enough to save: a weekly trigger needs a
    // weekday, a monthly one a month (and, by day, a day), intervals at least 1.
    bool IsValid() const;
    // The schedule in words, e.g. "At 10:00 every Mon, Thu of every 2 weeks, starting 2026-12-14".
    std::string Text() const;
};

}  // namespace kalverin
