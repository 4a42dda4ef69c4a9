// Names and commands on their way into scheduler files, checked against the
// tools that read them back: systemd-escape and /bin/sh.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "base/Error.h"
#include "base/UserFolders.h"
#include "tasks/TaskItem.h"
#include "tasks/TaskQuoting.h"

namespace kalverin {
namespace {

using test::RunCommand;
using test::ShellQuote;
using test::ShellWords;

// Names picked to hit a space, a slash, a leading dot, a leading dash, percent and dollar signs,
// both quote kinds, a backslash, non-ASCII letters, and brackets with colon, underscore and dot.
const std::vector<std::string> kNastyNames = {"Nightly orders",    "a/b",         ".hidden", "-dash",   "x%y$z",
                                              "quote'and\"double", "back\\slash", "ünïcode", "[1]:_.ok"};

TEST(TaskQuotingTest, UnitNamesMatchSystemdEscapeAndComeBack) {
    if (RunCommand("command -v systemd-escape").status != 0) GTEST_SKIP() << "systemd-escape is not installed";
    for (const auto& name : kNastyNames) {
        // "--" ends option parsing so "-dash" is read as a name; trailing newlines of the tool's
        // output are trimmed before comparing.
        auto peer = RunCommand("systemd-escape -- " + ShellQuote(name), false).output;
        while (!peer.empty() && peer.back() == '\n') peer.pop_back();
        EXPECT_EQ(SystemdEscape(name), peer) << name;
        // Unescaping must give back the exact name for each entry.
        EXPECT_EQ(SystemdUnescape(SystemdEscape(name)), name);
    }
}

TEST(TaskQuotingTest, ShellWordsArriveUnchanged) {
    const std::vector<std::string> words = {"plain", "two words", "it's", "$HOME", "`id`", "a\\b", "100%", "*", ""};
    // Each word, including the empty one, must come back as one argument, with no expansion of $,
    // backticks, backslashes or *.
    EXPECT_EQ(ShellWords(ShellCommandLine(words)), words);
}

TEST(TaskQuotingTest, SystemdWordsAndCronCommands) {
    EXPECT_EQ(SystemdQuoteWord("/opt/my app/kalverin"), "\"/opt/my app/kalverin\"");
    EXPECT_EQ(SystemdQuoteWord("say \"hi\" \\ $USER 50%"), "\"say \\\"hi\\\" \\\\ $$USER 50%%\"");
    EXPECT_EQ(SystemdValue("100% done"), "100%% done");
    // Cron reads an unescaped % in a command as a line break, hence \%.
    EXPECT_EQ(CronCommand("date +%F"), "date +\\%F");
    // A line feed or carriage return is refused with EKalverinError by all three functions.
    for (const std::string broken : {"a\nb", "a\rb"}) {
        EXPECT_THROW(SystemdQuoteWord(broken), EKalverinError);
        EXPECT_THROW(SystemdValue(broken), EKalverinError);
        EXPECT_THROW(CronCommand(broken), EKalverinError);
    }
}

// Splitting follows shell quoting: double quotes keep escaped quotes, adjacent quoted parts join
// into one word, backslash-space joins words, $HOME stays literal, and blanks alone give no words.
TEST(TaskQuotingTest, ParametersSplitLikeTheShell) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"session=x.uld T", {"session=x.uld", "T"}},
        {R"(session="/my files/x.uld" logfile="/a/b.log")", {"session=/my files/x.uld", "logfile=/a/b.log"}},
        {R"('it''s' "say \"hi\"" a\ b)", {"its", "say \"hi\"", "a b"}},
        {R"("$HOME" 'x y'z)", {"$HOME", "x yz"}},
        {"  ", {}},
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(SplitParameters(text), words) << text;
    // The error says where, and never repeats the parameters: they may hold a password.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"mssql_password=\"secret", "opened at character 16"},
        {"mssql_password='secret", "opened at character 16"},
        {"mssql_password=secret\nx", "at character 22"},
    };
    // Positions count from 1. The opening quote follows the 15 characters of "mssql_password=",
    // making it character 16, and the line break follows 21 characters, making it character 22.
    for (const auto& [text, where] : refused) {
        try {
            SplitParameters(text);
            ADD_FAILURE() << text;
        } catch (const EKalverinError& e) {
            EXPECT_NE(std::string(e.what()).find(where), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
        }
    }
}

TEST(TaskQuotingTest, ParametersOfANewTask) {
    const std::string self = ExecutablePath();
    // For this program itself, the task name is appended as a word of its own; a name with an
    // apostrophe survives splitting as one word.
    EXPECT_EQ(NewTaskParameters(self, "session=x.uld", "T"), "session=x.uld T");
    EXPECT_EQ(SplitParameters(NewTaskParameters(self, "session=x.uld", "it's mine")),
              (std::vector<std::string>{"session=x.uld", "it's mine"}));
    // A batch script gets the parameters as they are (none, from the batch-file dialog).
    EXPECT_EQ(NewTaskParameters("/home/u/Documents/Kalverin/orders.sh", "", "T"), "");
}

TEST(TaskQuotingTest, TaskFileKeepsEveryField) {
    TTaskItem task;
    task.Name = "Orders [nightly]";
    task.Application = "/usr/bin/kalverin";
    task.Parameters = "session=\"/x y/orders.uld\" Orders";
    task.WorkingDirectory = "/srv/data";
    task.Comment = "line one\nline two \\ end";
    task.Creator = "anna";
    task.Settings.WakeToRun = true;
    task.Settings.TimeLimit = "PT8H";
    task.Settings.RestartInterval = "PT15M";
    task.Settings.RestartCount = 3;
    TTrigger weekly;
    weekly.Type = TTriggerType::ttWeekly;
    weekly.StartDate = {2026, 12, 14};
    weekly.Hour = 22;
    weekly.Minute = 5;
    weekly.WeeksInterval = 2;
    weekly.WeekDays = (1u << 1) | (1u << 4);
    TTrigger last;
    last.Type = TTriggerType::ttMonthlyDOW;
    last.Week = TTriggerWeek::twLast;
    last.WeekDay = 5;
    last.Months = 0xFFF;
    task.Triggers = {weekly, last};

    // The text must round-trip every field, including a comment with a line break and a backslash.
    const TTaskItem back = ParseTaskFile(TaskFileText(task));
    EXPECT_EQ(back.Name, task.Name);
    EXPECT_EQ(back.Parameters, task.Parameters);
    EXPECT_EQ(back.Comment, task.Comment);
    EXPECT_EQ(back.WorkingDirectory, task.WorkingDirectory);
    EXPECT_EQ(back.Creator, task.Creator);
    EXPECT_EQ(back.Settings, task.Settings);
    EXPECT_EQ(back.Triggers, task.Triggers);
    // The second trigger never set its start date or time, so its defaults show as 00:00 and
    // 1970-01-01.
    EXPECT_EQ(back.ScheduleText(),
              "At 22:05 every Mon, Thu of every 2 weeks, starting 2026-12-14; At 00:00 on the last Fri of every month, "
              "starting 1970-01-01");
    // An unknown trigger type, or text without a [Task] section header, is refused.
    EXPECT_THROW(ParseTaskFile("[Task]\nName=x\n[Trigger1]\nType=Fortnightly\n"), EKalverinError);
    EXPECT_THROW(ParseTaskFile("Name=x\n"), EKalverinError);
}

TEST(TaskQuotingTest, Durations) {
    // 15 × 60 = 900 and 30 × 86400 = 2592000; an empty text is 0.
    const std::vector<std::pair<std::string, long long>> cases = {
        {"", 0}, {"PT1M", 60}, {"PT15M", 900}, {"PT2H", 7200}, {"P30D", 2592000}};
    for (const auto& [text, seconds] : cases) EXPECT_EQ(DurationSeconds(text), seconds) << text;
    // Refused: a bare "P", a non-number, plain words, weeks, and negative values.
    for (const std::string bad : {"P", "PTxH", "2 hours", "P3W", "PT-1H"})
        EXPECT_THROW(DurationSeconds(bad), EKalverinError) << bad;
}

}  // namespace
}  // namespace kalverin
