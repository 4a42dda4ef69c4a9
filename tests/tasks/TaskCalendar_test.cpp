// Triggers as the schedulers see them: the OnCalendar texts against
// systemd-analyze's own reading, the crontab fields, and the guard of
// every-n-days (and what cron cannot say) run by /bin/sh on a simulated
// calendar (faketime), each beside the C++ rule the task list uses.

#include <gtest/gtest.h>

#include <cstdio>

#include "TaskTestUtil.h"
#include "TestSupport.h"
#include "tasks/TaskCalendar.h"

namespace kalverin {
namespace {

using test::RunCommand;
using test::ShellQuote;

// Puts the start date before the time so each case reads as type, date, time. Fields not set here
// keep whatever a default TTrigger holds.
TTrigger Make(TTriggerType type, TTaskDate start, int hour, int minute) {
    return test::MakeTrigger(type, hour, minute, start);
}

// Turns a count of minutes since the epoch into "YYYY-MM-DD HH:MM", the same 16 characters that
// SystemdElapses cuts from systemd's output, so the two lists compare as strings. The day is
// minute / 1440, the hour is minute % 1440 / 60 and the minute is minute % 60; for example, 570
// minutes into a day gives 09:30.
std::string MinuteText(long long minute) {
    const TCivilDate d = DateOfEpochDay(minute / 1440);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02lld:%02lld", d.Year, d.Month, d.Day, minute % 1440 / 60,
                  minute % 60);
    return text;
}

// The next `count` elapses systemd computes for an OnCalendar text after `base` (UTC).
std::vector<std::string> SystemdElapses(const std::string& calendar, const std::string& base, int count) {
    // TZ=UTC and the " UTC" suffix on the base make systemd reckon in the same zone as the plain
    // minute counts of RuleElapses. --iterations asks for as many elapses as the case expects.
    const auto out = RunCommand("TZ=UTC systemd-analyze calendar --base-time=" + ShellQuote(base + " UTC") +
                                    " --iterations=" + std::to_string(count) + " " + ShellQuote(calendar),
                                false);
    std::vector<std::string> elapses;
    // Visits every ": " in the output and takes the text from the start of its line up to it as
    // the label. On the first line rfind returns npos, and npos + 1 wraps to 0.
    for (size_t at = out.output.find(": "); at != std::string::npos; at = out.output.find(": ", at + 1)) {
        const size_t lineStart = out.output.rfind('\n', at) + 1;
        const std::string label = out.output.substr(lineStart, at - lineStart);
        // Only the first-elapse line and the "Iter." lines are kept. From each one, the 2
        // characters of ": " and the 4 of the weekday are skipped, and 16 characters are kept: the
        // date, hours and minutes, without seconds or zone.
        if (label.find("Next elapse") == std::string::npos && label.find("Iter.") == std::string::npos) continue;
        // "Sat 2026-01-31 10:00:00 UTC"
        elapses.push_back(out.output.substr(at + 2 + 4, 16));
    }
    // Can hold fewer than `count` entries when systemd prints fewer elapses, for example for a
    // single date.
    return elapses;
}

// The same iterations by the task list's own rule.
std::vector<std::string> RuleElapses(const TTrigger& trigger, long long baseMinute, int count) {
    std::vector<std::string> elapses;
    long long after = baseMinute;
    for (int i = 0; i < count; ++i) {
        const auto next = NextRunMinute(trigger, after);
        if (!next) break;
        // Restarting one minute past each elapse keeps the same minute from being found again. The
        // loop stops early once NextRunMinute has nothing left, so a once trigger yields one
        // entry.
        elapses.push_back(MinuteText(*next));
        after = *next + 1;
    }
    return elapses;
}

// Each case checks that three things agree: the OnCalendar text SystemdOnCalendar writes, the
// elapses systemd itself computes from that text, and those from NextRunMinute. The test is
// skipped where systemd-analyze is absent.
TEST(TaskCalendarTest, OnCalendarGivesTheExpectedElapses) {
    if (RunCommand("command -v systemd-analyze").status != 0) GTEST_SKIP() << "systemd-analyze is not installed";
    const TTaskDate start{2026, 1, 1};  // a Thursday
    TTrigger once = Make(TTriggerType::ttOnce, {2026, 3, 15}, 9, 30);
    TTrigger daily = Make(TTriggerType::ttDaily, start, 6, 0);
    TTrigger weekly = Make(TTriggerType::ttWeekly, start, 10, 0);
    // Bits 1 and 4 are Monday and Thursday, as the expected "Mon,Thu" shows.
    weekly.WeekDays = (1u << 1) | (1u << 4);
    TTrigger the31st = Make(TTriggerType::ttMonthlyDate, start, 23, 0);
    // Bit 30 is the 31st, and 0xFFF sets all twelve month bits. The expected list jumps from
    // January to March to May, so months without a 31st are skipped rather than moved to their
    // last day.
    the31st.MonthDays = 1u << 30;
    the31st.Months = 0xFFF;
    TTrigger lastFriday = Make(TTriggerType::ttMonthlyDOW, start, 18, 0);
    lastFriday.Week = TTriggerWeek::twLast;
    // In systemd, "~07/1" means every day from the seventh-last day of the month to the last;
    // together with Fri, that picks the last Friday.
    lastFriday.WeekDay = 5;
    lastFriday.Months = 0xFFF;
    TTrigger firstMonday = Make(TTriggerType::ttMonthlyDOW, start, 8, 0);
    firstMonday.Week = TTriggerWeek::twFirst;
    firstMonday.WeekDay = 1;
    // Bits 1 and 7 give months 02 and 08; the first Monday is the Monday among days 01..07. The
    // third elapse already falls in the next year.
    firstMonday.Months = (1u << 1) | (1u << 7);

    const struct {
        const char* Label;
        TTrigger Trigger;
        std::string Calendar;
        std::vector<std::string> Expected;
    } cases[] = {
        {"once", once, "2026-03-15 09:30:00", {"2026-03-15 09:30"}},
        {"daily", daily, "*-*-* 06:00:00", {"2026-01-01 06:00", "2026-01-02 06:00", "2026-01-03 06:00"}},
        {"weekly Mon+Thu",
         weekly,
         "Mon,Thu *-*-* 10:00:00",
         {"2026-01-01 10:00", "2026-01-05 10:00", "2026-01-08 10:00"}},
        {"monthly on the 31st",
         the31st,
         "*-*-31 23:00:00",
         {"2026-01-31 23:00", "2026-03-31 23:00", "2026-05-31 23:00"}},
        {"last Friday",
         lastFriday,
         "Fri *-*~07/1 18:00:00",
         {"2026-01-30 18:00", "2026-02-27 18:00", "2026-03-27 18:00"}},
        {"first Monday of Feb and Aug",
         firstMonday,
         "Mon *-02,08-01..07 08:00:00",
         {"2026-02-02 08:00", "2026-08-03 08:00", "2027-02-01 08:00"}},
    };
    // Midnight of the start day in minutes, the same instant as the base-time string below, so a
    // 06:00 run on that day still counts.
    const long long baseMinute = DaysSinceEpoch(2026, 1, 1) * 1440;
    for (const auto& c : cases) {
        EXPECT_EQ(SystemdOnCalendar(c.Trigger), c.Calendar) << c.Label;
        const int count = static_cast<int>(c.Expected.size());
        EXPECT_EQ(SystemdElapses(c.Calendar, "2026-01-01 00:00:00", count), c.Expected) << c.Label;
        EXPECT_EQ(RuleElapses(c.Trigger, baseMinute, count), c.Expected) << c.Label;
    }
}

// Cron gets minute, hour, day, month and weekday fields. An empty string marks what cron cannot
// hold, and CronCanExpress must agree with that emptiness. The once case has no year field, which
// the guard test below covers.
TEST(TaskCalendarTest, CronFieldsAndWhatEachBackEndOffers) {
    TTrigger weekly = Make(TTriggerType::ttWeekly, {2026, 1, 1}, 10, 5);
    weekly.WeekDays = (1u << 1) | (1u << 4);
    TTrigger monthly = Make(TTriggerType::ttMonthlyDate, {2026, 1, 1}, 0, 30);
    // Bits 0 and 14 give days 1 and 15.
    monthly.MonthDays = 1u | (1u << 14);
    monthly.Months = 0xFFF;
    TTrigger second = Make(TTriggerType::ttMonthlyDOW, {2026, 1, 1}, 7, 0);
    second.Week = TTriggerWeek::twSecond;
    second.WeekDay = 2;
    // The second Tuesday lies within days 8-14, so cron gets that range with the weekday left as
    // "*". The guard test below picks the Tuesday out of it.
    second.Months = (1u << 0) | (1u << 6);
    TTrigger last = second;
    // The last Tuesday has no day range that is fixed across months, so cron gets nothing, while
    // systemd accepts it (below).
    last.Week = TTriggerWeek::twLast;
    const struct {
        TTrigger Trigger;
        std::string Cron;
    } cases[] = {
        {Make(TTriggerType::ttOnce, {2026, 12, 20}, 9, 0), "0 9 20 12 *"},
        {Make(TTriggerType::ttDaily, {2026, 1, 1}, 23, 59), "59 23 * * *"},
        {weekly, "5 10 * * 1,4"},
        {monthly, "30 0 1,15 * *"},
        {second, "0 7 8-14 1,7 *"},
        {Make(TTriggerType::ttAtStartup, {2026, 1, 1}, 0, 0), "@reboot"},
        {last, ""},
        {Make(TTriggerType::ttAtLogon, {2026, 1, 1}, 0, 0), ""},
        {Make(TTriggerType::ttIdle, {2026, 1, 1}, 0, 0), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CronSchedule(c.Trigger), c.Cron) << c.Trigger.Text();
        EXPECT_EQ(CronCanExpress(c.Trigger), !c.Cron.empty()) << c.Trigger.Text();
    }
    EXPECT_TRUE(SystemdCanExpress(last));
    EXPECT_TRUE(SystemdCanExpress(Make(TTriggerType::ttAtLogon, {2026, 1, 1}, 0, 0)));
    // SystemdCanExpress accepts the last-weekday and logon triggers but refuses idle, session
    // connect and disconnect, lock and unlock.
    for (auto type : {TTriggerType::ttIdle, TTriggerType::ttSessionConnect, TTriggerType::ttSessionDisconnect,
                      TTriggerType::ttWorkstationLock, TTriggerType::ttWorkstationUnlock})
        EXPECT_FALSE(SystemdCanExpress(Make(type, {2026, 1, 1}, 0, 0)));
}

// Whether the guard lets a run through on `day` (noon, local time).
bool GuardPasses(const std::string& guard, const TTaskDate& day) {
    char when[32];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d 12:00:00", day.Year, day.Month, day.Day);
    // Runs the guard with /bin/sh under faketime; exit status 0 means the run goes ahead.
    return RunCommand("faketime " + ShellQuote(when) + " /bin/sh -c " + ShellQuote(guard), false).status == 0;
}

// For December 1 to 28 of 2026, shellDays collects the days on which the calendar form fires and
// the guard passes, and ruleDays the days TriggerRunsOn accepts. Both lists must equal the
// expected days, and savedOn is passed to every GuardCondition call.
TEST(TaskCalendarTest, GuardRunsOnTheRightDaysOfASimulatedCalendar) {
    if (RunCommand("command -v faketime").status != 0) GTEST_SKIP() << "faketime is not installed";
    const TTaskDate savedOn{2026, 11, 20};
    TTrigger everyThird = Make(TTriggerType::ttDaily, {2026, 12, 2}, 6, 0);
    // Traced from the 2nd in steps of 3: 2, 5, …, 26; the next would be 29, past the checked
    // range.
    everyThird.DaysInterval = 3;
    TTrigger fortnightly = Make(TTriggerType::ttWeekly, {2026, 12, 3}, 6, 0);  // a Thursday
    fortnightly.WeeksInterval = 2;
    // Thu 3 runs. Mon 7 and Thu 10 fall in the skipped week, then Mon 14 and Thu 17 run, 21 and 24
    // are skipped, and Mon 28 runs.
    fortnightly.WeekDays = (1u << 1) | (1u << 4);
    TTrigger secondTuesday = Make(TTriggerType::ttMonthlyDOW, {2026, 11, 1}, 6, 0);
    secondTuesday.Week = TTriggerWeek::twSecond;
    secondTuesday.WeekDay = 2;
    secondTuesday.Months = 0xFFF;
    // The calendar form fires every day from the 1st, so the guard alone must hold back days 1 to
    // 9.
    TTrigger laterStart = Make(TTriggerType::ttDaily, {2026, 12, 10}, 6, 0);

    const struct {
        const char* Label;
        TTrigger Trigger;
        bool ForCron;
        std::vector<int> Days;  // the days of December 2026 it runs on
    } cases[] = {
        {"every 3 days from the 2nd", everyThird, false, {2, 5, 8, 11, 14, 17, 20, 23, 26}},
        {"every 2 weeks on Mon and Thu from Thu the 3rd", fortnightly, false, {3, 14, 17, 28}},
        {"second Tuesday on cron", secondTuesday, true, {8}},
        {"daily from the 10th",
         laterStart,
         false,
         {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28}},
    };
    for (const auto& c : cases) {
        const std::string guard = GuardCondition(c.Trigger, savedOn, c.ForCron);
        // Every case here needs a guard; ASSERT ends the test at once if one is empty.
        ASSERT_FALSE(guard.empty()) << c.Label;
        std::vector<int> shellDays, ruleDays;
        for (int day = 1; day <= 28; ++day) {
            // `fires` mirrors only the calendar part: every day for daily, the days whose weekday
            // bit is set for weekly, and days 8 to 14 for the cron form of a monthly weekday.
            const TTaskDate date{2026, 12, day};
            // The calendar form fires on these days; the guard then decides.
            const bool fires = c.Trigger.Type == TTriggerType::ttDaily ||
                               (c.Trigger.Type == TTriggerType::ttWeekly &&
                                ((c.Trigger.WeekDays >> WeekDayOfEpochDay(DaysSinceEpoch(2026, 12, day))) & 1u)) ||
                               (c.Trigger.Type == TTriggerType::ttMonthlyDOW && day >= 8 && day <= 14);
            if (fires && GuardPasses(guard, date)) shellDays.push_back(day);
            // The C++ rule is asked the same question with no calendar pre-filter.
            if (TriggerRunsOn(c.Trigger, date)) ruleDays.push_back(day);
        }
        EXPECT_EQ(shellDays, c.Days) << c.Label << "\n" << guard;
        EXPECT_EQ(ruleDays, c.Days) << c.Label;
    }

    // A single date on cron, whose fields come back every year.
    const TTrigger once = Make(TTriggerType::ttOnce, {2026, 12, 20}, 9, 0);
    // The cron fields "0 9 20 12 *" match every December 20, so only the guard can refuse 2027.
    const std::string guard = GuardCondition(once, savedOn, true);
    EXPECT_TRUE(GuardPasses(guard, {2026, 12, 20}));
    EXPECT_FALSE(GuardPasses(guard, {2027, 12, 20}));
    // No guard where the calendar alone is exact.
    EXPECT_EQ(GuardCondition(once, savedOn, false), "");
    EXPECT_EQ(GuardCondition(Make(TTriggerType::ttDaily, {2026, 11, 1}, 6, 0), savedOn, true), "");
}

// FinalRunMinute gives the latest minute only when every trigger is a single date; any repeating
// trigger, or an empty list, gives nullopt. OnceAt turns that minute back into an equal once
// trigger.
TEST(TaskCalendarTest, TheLastRunIsKnownOnlyForSingleDates) {
    const TTrigger early = Make(TTriggerType::ttOnce, {2026, 12, 20}, 9, 0);
    const TTrigger late = Make(TTriggerType::ttOnce, {2027, 1, 2}, 23, 59);
    // 23 * 60 + 59 = 1439 is the last minute of January 2, 2027.
    const long long lateMinute = DaysSinceEpoch(2027, 1, 2) * 1440 + 23 * 60 + 59;
    EXPECT_EQ(FinalRunMinute({early, late}), lateMinute);
    EXPECT_EQ(OnceAt(lateMinute), late);
    EXPECT_EQ(FinalRunMinute({early, Make(TTriggerType::ttDaily, {2026, 12, 20}, 9, 0)}), std::nullopt);
    EXPECT_EQ(FinalRunMinute({}), std::nullopt);
}

// Each case builds a folder with one subfolder per supply, holding a type file and optionally an
// online file, then runs the shell test from ACPowerCondition on it. The expected results: no
// supplies counts as AC, any online mains counts as AC, all mains offline does not, and a battery
// alone counts as AC.
TEST(TaskCalendarTest, ACPowerTestReadsThePowerSupplies) {
    struct Supply {
        const char* name;
        const char* type;
        const char* online;  // none: the supply has no such file
    };
    struct Case {
        const char* label;
        std::vector<Supply> supplies;
        bool onAC;
    };
    const Case cases[] = {
        {"no power supply known", {}, true},
        {"mains online", {{"AC", "Mains", "1"}, {"BAT0", "Battery", nullptr}}, true},
        {"mains offline", {{"AC", "Mains", "0"}, {"BAT0", "Battery", nullptr}}, false},
        {"one of two mains online", {{"ADP0", "Mains", "0"}, {"ADP1", "Mains", "1"}}, true},
        {"a battery only", {{"BAT0", "Battery", nullptr}}, true},
    };
    for (const auto& c : cases) {
        // A fresh folder per case keeps the supplies of one case out of the next.
        test::TempDir folder;
        for (const auto& supply : c.supplies) {
            const std::string dir = folder.File(supply.name);
            ASSERT_EQ(RunCommand("mkdir " + ShellQuote(dir)).status, 0);
            test::WriteFile(dir + "/type", std::string(supply.type) + "\n");
            // A null `online` writes no online file at all.
            if (supply.online) test::WriteFile(dir + "/online", std::string(supply.online) + "\n");
        }
        const auto r = RunCommand("/bin/sh -c " + ShellQuote(ACPowerCondition(folder.Path())));
        EXPECT_EQ(r.status == 0, c.onAC) << c.label << "\n" << r.output;
    }
}

}  // namespace
}  // namespace kalverin
