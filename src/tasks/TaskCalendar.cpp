/*
 * Translates task triggers into systemd OnCalendar expressions and cron schedule fields. Shell
 * guard conditions cover what those forms cannot say: later start dates, day and week intervals,
 * and cron's weekday of a week. TriggerRunsOn evaluates a trigger on one date, and NextRunMinute
 * scans forward from it day by day. Times are local minutes counted from the epoch (day * 1440 +
 * minute of day), which LocalMinuteNow, OnceAt and LocalMinuteToEpoch convert. Weekday bits start
 * at Sunday (bit 0), and month-day and month bits start at the 1st and January.
 */
#include "tasks/TaskCalendar.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "tasks/TaskQuoting.h"

namespace kalverin {

namespace {

// Indexed by weekday number with Sunday 0, as cron numbers weekdays.
const char* const kSystemdDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

std::string Two(int n) {
    char text[8];
    // Zero-padded to two digits: 7 gives "07".
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// The numbers first+i of the set bits, joined by "," ("*" when every one of
// `count` bits is set).
std::string BitList(unsigned bits, int count, int first) {
    // With count 12 the mask is 0xFFF; when all of those bits are set the list collapses to "*".
    if ((bits & ((1u << count) - 1)) == (1u << count) - 1) return "*";
    std::string text;
    // Bits 0b101 with first 1 give "1,3".
    for (int i = 0; i < count; ++i) {
        if (!(bits & (1u << i))) continue;
        if (!text.empty()) text += ",";
        text += std::to_string(first + i);
    }
    return text;
}

std::string SystemdDays(unsigned bits) {
    std::string text;
    for (int i = 0; i < 7; ++i) {
        if (!(bits & (1u << i))) continue;
        if (!text.empty()) text += ",";
        text += kSystemdDays[i];
    }
    return text;
}

// Two-digit month or day lists as systemd writes them ("01,03"), or "*".
std::string SystemdList(unsigned bits, int count) {
    // The plain list serves only to detect the "*" case; the padded list is built below.
    const std::string plain = BitList(bits, count, 1);
    if (plain == "*") return plain;
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (!(bits & (1u << i))) continue;
        if (!text.empty()) text += ",";
        text += Two(i + 1);
    }
    return text;
}

// The day range of a week of the month ("First" = days 1 to 7 ...).
std::pair<int, int> WeekDays(TTriggerWeek week) {
    // A week valued 2 gives days 8 to 14.
    const int n = static_cast<int>(week);
    return {(n - 1) * 7 + 1, n * 7};
}

bool IsCalendarKind(TTriggerType type) {
    return type == TTriggerType::ttOnce || type == TTriggerType::ttDaily || type == TTriggerType::ttWeekly ||
           type == TTriggerType::ttMonthlyDate || type == TTriggerType::ttMonthlyDOW;
}

// Days from the anchor of the interval grid: the start date for days, the
// Sunday of the start date's week for weeks.
long long GridBase(const TTrigger& t) {
    const long long start = DaysSinceEpoch(t.StartDate.Year, t.StartDate.Month, t.StartDate.Day);
    // A start date on a Wednesday (weekday 3) puts the base three days earlier, so week numbers
    // count from that Sunday.
    if (t.Type == TTriggerType::ttWeekly) return start - WeekDayOfEpochDay(start);
    return start;
}

int GridInterval(const TTrigger& t) {
    // Kinds other than daily and weekly have interval 1, which produces no interval test.
    if (t.Type == TTriggerType::ttDaily) return t.DaysInterval;
    if (t.Type == TTriggerType::ttWeekly) return t.WeeksInterval;
    return 1;
}

int DaysInMonth(int year, int month) {
    // The difference between the first days of this month and the next; December wraps to January
    // of the next year, and February of a leap year gives 29.
    return static_cast<int>(DaysSinceEpoch(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1, 1) -
                            DaysSinceEpoch(year, month, 1));
}

}  // namespace

bool SystemdCanExpress(const TTrigger& trigger) {
    // A logon trigger is expressible here through default.target, but not in cron.
    return IsCalendarKind(trigger.Type) || trigger.Type == TTriggerType::ttAtStartup ||
           trigger.Type == TTriggerType::ttAtLogon;
}

bool CronCanExpress(const TTrigger& trigger) {
    // Cron has no day range for the last week of a month, whose first day depends on the month's
    // length.
    if (trigger.Type == TTriggerType::ttMonthlyDOW) return trigger.Week != TTriggerWeek::twLast;
    return IsCalendarKind(trigger.Type) || trigger.Type == TTriggerType::ttAtStartup;
}

std::string SystemdOnCalendar(const TTrigger& t) {
    // Seconds are always 00, since triggers carry only hour and minute.
    const std::string time = Two(t.Hour) + ":" + Two(t.Minute) + ":00";
    switch (t.Type) {
        case TTriggerType::ttOnce:
            return std::to_string(t.StartDate.Year) + "-" + Two(t.StartDate.Month) + "-" + Two(t.StartDate.Day) + " " +
                   time;
        case TTriggerType::ttDaily: return "*-*-* " + time;
        case TTriggerType::ttWeekly: return SystemdDays(t.WeekDays) + " *-*-* " + time;
        case TTriggerType::ttMonthlyDate:
            return "*-" + SystemdList(t.Months, 12) + "-" + SystemdList(t.MonthDays, 31) + " " + time;
        case TTriggerType::ttMonthlyDOW: {
            const std::string day = kSystemdDays[t.WeekDay % 7];
            const std::string months = SystemdList(t.Months, 12);
            // "~07/1" is systemd's form for the seventh-last day and each day after it, that is,
            // the month's last seven days.
            if (t.Week == TTriggerWeek::twLast) return day + " *-" + months + "~07/1 " + time;
            const auto [first, last] = WeekDays(t.Week);
            return day + " *-" + months + "-" + Two(first) + ".." + Two(last) + " " + time;
        }
        default: return {};
    }
}

std::string CronSchedule(const TTrigger& t) {
    if (!CronCanExpress(t)) return {};
    // Cron's field order is minute first, then hour.
    const std::string time = std::to_string(t.Minute) + " " + std::to_string(t.Hour);
    switch (t.Type) {
        case TTriggerType::ttOnce:
            // This line would fire on that day every year; GuardCondition's exact-day test limits
            // it to the one date.
            return time + " " + std::to_string(t.StartDate.Day) + " " + std::to_string(t.StartDate.Month) + " *";
        case TTriggerType::ttDaily: return time + " * * *";
        // Only the weekdays go into the schedule; any week interval is left to the guard.
        case TTriggerType::ttWeekly: return time + " * * " + BitList(t.WeekDays, 7, 0);
        case TTriggerType::ttMonthlyDate:
            return time + " " + BitList(t.MonthDays, 31, 1) + " " + BitList(t.Months, 12, 1) + " *";
        case TTriggerType::ttMonthlyDOW: {
            // cron runs a line when either the day or the weekday matches, so
            // the weekday is left to the guard.
            const auto [first, last] = WeekDays(t.Week);
            // Week 2 gives the day range "8-14", with the weekday field "*".
            return time + " " + std::to_string(first) + "-" + std::to_string(last) + " " + BitList(t.Months, 12, 1) +
                   " *";
        }
        // @reboot runs the line when cron starts after boot.
        case TTriggerType::ttAtStartup: return "@reboot";
        default: return {};
    }
}

std::string GuardCondition(const TTrigger& t, const TTaskDate& today, bool forCron) {
    if (!IsCalendarKind(t.Type)) return {};
    const long long start = DaysSinceEpoch(t.StartDate.Year, t.StartDate.Month, t.StartDate.Day);
    const long long now = DaysSinceEpoch(today.Year, today.Month, today.Day);
    const int interval = GridInterval(t);
    const bool onceOnCron = forCron && t.Type == TTriggerType::ttOnce;
    std::vector<std::string> tests;
    // systemd's calendar form of a single date is exact; everything else
    // starts as soon as its calendar matches, so a later start date is tested.
    const bool laterStart = start > now && !(t.Type == TTriggerType::ttOnce && !forCron);
    // No test is emitted when none is needed: a daily trigger with interval 1 that started today
    // or earlier gets an empty guard.
    if (laterStart || interval > 1 || onceOnCron) {
        // The local date as a day number: midnight of today's date read as UTC.
        tests.push_back("d=$(( $(date -u -d \"$(date +%F)\" +%s) / 86400 ))");
        // A cron once-trigger needs the exact day (-eq); every other case only needs to be on or
        // after the start (-ge).
        tests.push_back("[ \"$d\" " + std::string(onceOnCron ? "-eq " : "-ge ") + std::to_string(start) + " ]");
        if (interval > 1) {
            const int unit = t.Type == TTriggerType::ttWeekly ? 7 : 1;
            // Daily interval 3 with base B passes when (d - B) % 3 is 0; weekly interval 2 divides
            // by 7 first, so every second week from the base Sunday passes.
            tests.push_back("[ $(( (d - " + std::to_string(GridBase(t)) + ") / " + std::to_string(unit) + " % " +
                            std::to_string(interval) + " )) -eq 0 ]");
        }
    }
    // The schedule only limits cron to the day range, so the weekday is tested here.
    if (forCron && t.Type == TTriggerType::ttMonthlyDOW)
        tests.push_back("[ \"$(date +%w)\" -eq " + std::to_string(t.WeekDay % 7) + " ]");
    std::string condition;
    // Tests are joined with "&&"; an empty result means the schedule alone decides.
    for (const auto& test : tests) condition += (condition.empty() ? "" : " && ") + test;
    return condition;
}

bool TriggerRunsOn(const TTrigger& t, const TTaskDate& day) {
    const long long d = DaysSinceEpoch(day.Year, day.Month, day.Day);
    const long long start = DaysSinceEpoch(t.StartDate.Year, t.StartDate.Month, t.StartDate.Day);
    // No trigger kind runs before its start date.
    if (d < start) return false;
    const int weekDay = WeekDayOfEpochDay(d);
    const bool inMonth = (t.Months >> (day.Month - 1)) & 1u;
    switch (t.Type) {
        case TTriggerType::ttOnce: return d == start;
        case TTriggerType::ttDaily: return (d - start) % t.DaysInterval == 0;
        case TTriggerType::ttWeekly:
            // The weekday must be selected and the week counted from the grid base must fall on
            // the interval.
            return ((t.WeekDays >> weekDay) & 1u) && ((d - GridBase(t)) / 7) % t.WeeksInterval == 0;
        case TTriggerType::ttMonthlyDate: return inMonth && ((t.MonthDays >> (day.Day - 1)) & 1u);
        case TTriggerType::ttMonthlyDOW: {
            if (!inMonth || weekDay != t.WeekDay % 7) return false;
            // In a 31-day month the last week is days 25 to 31, because day + 7 > 31 there.
            if (t.Week == TTriggerWeek::twLast) return day.Day + 7 > DaysInMonth(day.Year, day.Month);
            const auto [first, last] = WeekDays(t.Week);
            return day.Day >= first && day.Day <= last;
        }
        default: return false;
    }
}

std::optional<long long> NextRunMinute(const TTrigger& t, long long after) {
    if (!IsCalendarKind(t.Type)) return std::nullopt;
    // Floor division, so negative minutes map to the earlier day: -1 gives day -1, not 0.
    const long long firstDay = after >= 0 ? after / 1440 : (after - 1439) / 1440;
    const long long minuteOfDay = t.Hour * 60 + t.Minute;
    // The scan covers at most 800 days; a trigger with no run in that span, such as a once-trigger
    // already past, gives nothing.
    for (long long d = firstDay; d < firstDay + 800; ++d) {
        const long long at = d * 1440 + minuteOfDay;
        // On the first day, a run time before `after` is skipped.
        if (at < after) continue;
        if (TriggerRunsOn(t, DateOfEpochDay(d))) return at;
    }
    return std::nullopt;
}

std::optional<long long> FinalRunMinute(const std::vector<TTrigger>& triggers) {
    std::optional<long long> last;
    for (const auto& t : triggers) {
        // Any trigger other than a once-trigger means runs never end; an empty list also gives
        // nothing.
        if (t.Type != TTriggerType::ttOnce) return std::nullopt;
        const long long at =
            DaysSinceEpoch(t.StartDate.Year, t.StartDate.Month, t.StartDate.Day) * 1440 + t.Hour * 60 + t.Minute;
        if (!last || at > *last) last = at;
    }
    return last;
}

TTrigger OnceAt(long long localMinute) {
    // Floor division as in NextRunMinute: minute 1441 gives day 1 at 00:01.
    const long long day = localMinute >= 0 ? localMinute / 1440 : (localMinute - 1439) / 1440;
    TTrigger t;
    t.Type = TTriggerType::ttOnce;
    t.StartDate = DateOfEpochDay(day);
    t.Hour = static_cast<int>((localMinute - day * 1440) / 60);
    t.Minute = static_cast<int>((localMinute - day * 1440) % 60);
    return t;
}

long long LocalMinuteNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills a local struct rather than a shared static one.
    localtime_r(&now, &local);
    return DaysSinceEpoch(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * 1440 + local.tm_hour * 60 +
           local.tm_min;
}

long long LocalMinuteToEpoch(long long localMinute) {
    const TTrigger at = OnceAt(localMinute);
    std::tm local{};
    local.tm_year = at.StartDate.Year - 1900;
    local.tm_mon = at.StartDate.Month - 1;
    local.tm_mday = at.StartDate.Day;
    local.tm_hour = at.Hour;
    local.tm_min = at.Minute;
    // -1 lets mktime choose standard or daylight time for that local moment.
    local.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&local));
}

std::string ACPowerCondition(const std::string& powerSupplies) {
    // Any mains supply online: on AC. Mains supplies all offline: on battery.
    // No mains supply known: counted as AC, as systemd does.
    return "{ p=0; for s in " + ShellQuoteWord(powerSupplies) +
           "/*; do [ \"$(cat \"$s/type\" 2>/dev/null)\" = Mains ] || continue; "
           "if [ \"$(cat \"$s/online\" 2>/dev/null)\" = 1 ]; then p=2; break; fi; p=1; done; [ $p -ne 1 ]; }";
}

}  // namespace kalverin
