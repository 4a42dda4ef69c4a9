#pragma once
// How a trigger is said to each scheduler: a systemd OnCalendar expression,
// the five time fields of a crontab line, and, for what neither calendar form
// can say (every n days or weeks, a start date still to come, and on cron a
// single date or a weekday of a given week), a guard: a shell condition the
// launched command tests first, so that it runs only on the right days. Also
// the same rule in C++, for the next run time the task list shows. Pure
// functions; a trigger a back end cannot express gives an empty text.

#include <optional>
#include <string>
#include <vector>

#include "tasks/TaskTrigger.h"

namespace kalverin {

// "Mon,Thu *-*-* 10:00:00" and the like; empty for the event kinds.
std::string SystemdOnCalendar(const TTrigger& trigger);
// "0 10 * * 1,4", "@reboot"; empty when cron cannot express the trigger
// (the last weekday of a month, at logon, the other event kinds).
std::string CronSchedule(const TTrigger& trigger);
// Whether the back end can run this kind of trigger at all.
bool SystemdCanExpress(const TTrigger& trigger);
bool CronCanExpress(const TTrigger& trigger);

// The shell condition a launched command tests before it runs, or empty when
// the calendar form alone is exact. `today` is the day the task is saved (a
// start date after it needs the guard); `forCron` adds what only the crontab
// fields cannot say. Written for /bin/sh with GNU date; "%" is not escaped.
std::string GuardCondition(const TTrigger& trigger, const TTaskDate& today, bool forCron);

// Whether the trigger runs on `day`: its calendar and its guard together.
bool TriggerRunsOn(const TTrigger& trigger, const TTaskDate& day);
// The next start at or after `after` (local time, minutes since 1970-01-01
// 00:00 of the local calendar) within about two years, or none.
std::optional<long long> NextRunMinute(const TTrigger& trigger, long long after);

// The start of the last run of a task with these triggers, in local minutes as
// above: the latest start date and time when every trigger is a single date;
// none when a trigger repeats or waits for an event (or there is none).
std::optional<long long> FinalRunMinute(const std::vector<TTrigger>& triggers);
// A trigger of one run at a local minute.
TTrigger OnceAt(long long localMinute);

// Local minutes now, and seconds since the epoch of a local minute.
long long LocalMinuteNow();
long long LocalMinuteToEpoch(long long localMinute);

// The shell condition that holds while the computer runs on mains power, or
// when `powerSupplies` (the kernel's power supply folder) shows no mains
// supply at all: the test systemd's ConditionACPower makes.
std::string ACPowerCondition(const std::string& powerSupplies = "/sys/class/power_supply");

}  // namespace kalverin
