/*
 * Turns a task into its INI-style task file text and back, splits the parameters text into command
 * words, and reads the duration texts the settings use. TaskFileText writes a [Task] section, a
 * [Settings] section and one [TriggerN] section per trigger. ParseTaskFile first groups the lines
 * into sections of keys and values, then fills the task from them in file order, with ReadTrigger
 * and ToInt turning the trigger fields back into numbers. Errors are raised as EKalverinError
 * quoting the offending text, except for parameter errors, which give only a character position.
 */
#include "tasks/TaskItem.h"

#include <filesystem>
#include <map>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "base/UserFolders.h"
#include "tasks/TaskQuoting.h"

namespace kalverin {

namespace {

// Values of the task file are one line: "\" and line breaks are escaped.
std::string EscapeValue(const std::string& value) {
    std::string out;
    for (char c : value) {
        // Doubling the backslash keeps the escape reversible: a literal backslash followed by "n"
        // is written as backslash, backslash, "n", and reads back as those two characters, not as
        // a line break.
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

std::string UnescapeValue(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash as the very last character has nothing to escape and is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        // Only "n" and "r" stand for line breaks; any other escaped character, the backslash
        // included, stands for itself.
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

int ToInt(const std::string& text, const std::string& key) {
    long long value = 0;
    if (!TryParseInt64(Trim(text), value))
        throw EKalverinError("Task file: \"" + text + "\" is not a number for " + key);
    return static_cast<int>(value);
}

// Numbers are written without padding, so 10:05 is written "10:5"; ReadTrigger splits on "-" and
// ":" and parses each part, so padding is not needed.
void WriteTrigger(std::string& out, const TTrigger& t, size_t number) {
    out += "[Trigger" + std::to_string(number) + "]\n";
    out += "Type=" + TriggerTypeName(t.Type) + "\n";
    out += "StartDate=" + std::to_string(t.StartDate.Year) + "-" + std::to_string(t.StartDate.Month) + "-" +
           std::to_string(t.StartDate.Day) + "\n";
    out += "StartTime=" + std::to_string(t.Hour) + ":" + std::to_string(t.Minute) + "\n";
    out += "DaysInterval=" + std::to_string(t.DaysInterval) + "\n";
    out += "WeeksInterval=" + std::to_string(t.WeeksInterval) + "\n";
    out += "WeekDays=" + std::to_string(t.WeekDays) + "\n";
    out += "MonthDays=" + std::to_string(t.MonthDays) + "\n";
    out += "Months=" + std::to_string(t.Months) + "\n";
    out += "Week=" + std::to_string(static_cast<int>(t.Week)) + "\n";
    out += "WeekDay=" + std::to_string(t.WeekDay) + "\n";
}

// A key the section lacks is looked up as the empty text and handed to the parsers below.
TTrigger ReadTrigger(const std::map<std::string, std::string>& keys) {
    auto value = [&](const char* key) {
        auto it = keys.find(key);
        return it == keys.end() ? std::string() : it->second;
    };
    TTrigger t;
    if (!TryParseTriggerType(value("Type"), t.Type))
        throw EKalverinError("Task file: unknown trigger type \"" + value("Type") + "\"");
    const auto date = Split(value("StartDate"), '-');
    const auto time = Split(value("StartTime"), ':');
    // The date must split into exactly three parts and the time into two; otherwise this raises
    // with both texts before any number is parsed.
    if (date.size() != 3 || time.size() != 2)
        throw EKalverinError("Task file: a trigger has no start date and time (StartDate \"" + value("StartDate") +
                             "\", StartTime \"" + value("StartTime") + "\")");
    t.StartDate = {ToInt(date[0], "StartDate"), ToInt(date[1], "StartDate"), ToInt(date[2], "StartDate")};
    t.Hour = ToInt(time[0], "StartTime");
    t.Minute = ToInt(time[1], "StartTime");
    t.DaysInterval = ToInt(value("DaysInterval"), "DaysInterval");
    t.WeeksInterval = ToInt(value("WeeksInterval"), "WeeksInterval");
    t.WeekDays = static_cast<unsigned>(ToInt(value("WeekDays"), "WeekDays"));
    t.MonthDays = static_cast<unsigned>(ToInt(value("MonthDays"), "MonthDays"));
    t.Months = static_cast<unsigned>(ToInt(value("Months"), "Months"));
    const int week = ToInt(value("Week"), "Week");
    // The week is range-checked before the cast, so a read trigger's Week is always 1 to 5; the
    // bitmask fields are cast without checks.
    if (week < 1 || week > 5) throw EKalverinError("Task file: week " + value("Week") + " is not 1 to 5");
    t.Week = static_cast<TTriggerWeek>(week);
    t.WeekDay = ToInt(value("WeekDay"), "WeekDay");
    return t;
}

}  // namespace

std::string TaskStatusText(TTaskStatus status) {
    static const char* const texts[] = {"Ready",        "Running",       "Disabled",   "Has not run",
                                        "No more runs", "Not scheduled", "Terminated", "No valid triggers",
                                        "Unknown",      "Queued"};
    // Indexed by the enum's value, so these texts must stay in the declaration order of
    // TTaskStatus: Queued, the tenth, is index 9.
    return texts[static_cast<int>(status)];
}

std::string TTaskItem::ScheduleText() const {
    std::string text;
    for (const auto& trigger : Triggers) text += (text.empty() ? "" : "; ") + trigger.Text();
    return text;
}

std::vector<std::string> TTaskItem::CommandLine() const {
    // The program is one word as stored and is never split, so a path with blanks stays whole;
    // Save calls this to have SplitParameters refuse bad parameters early.
    std::vector<std::string> words{Application};
    for (auto& word : SplitParameters(Parameters)) words.push_back(std::move(word));
    return words;
}

namespace {
// Names where the quote opens rather than repeating the parameters: they may
// hold a password given on the command line.
EKalverinError UnclosedQuote(size_t at) {
    return EKalverinError("The parameters have an unclosed quote (opened at character " + std::to_string(at + 1) + ")");
}
}  // namespace

std::vector<std::string> SplitParameters(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') throw EKalverinError("The parameters must not contain a line break (at character " + std::to_string(i + 1) + ")");
        if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\'') {
            // Text after the closing quote continues the same word: a'b c'd gives ab cd.
            const size_t close = text.find('\'', i + 1);
            if (close == std::string::npos) throw UnclosedQuote(i);
            word += text.substr(i + 1, close - i - 1);
            i = close;
        } else if (c == '"') {
            size_t j = i + 1;
            for (; j < text.size() && text[j] != '"'; ++j) {
                // Before any other character the backslash stays in the word, so "a\nb" keeps its
                // backslash.
                if (text[j] == '\\' && j + 1 < text.size() &&
                    std::string("\"\\$`").find(text[j + 1]) != std::string::npos)
                    ++j;
                word += text[j];
            }
            if (j >= text.size()) throw UnclosedQuote(i);
            i = j;
        } else if (c == '\\' && i + 1 < text.size()) {
            word += text[++i];
        } else {
            word += c;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

std::string NewTaskParameters(const std::string& application, const std::string& parameters,
                              const std::string& taskName) {
    std::error_code ec;
    // On any error, equivalent returns false, so the parameters come back unchanged.
    if (!std::filesystem::equivalent(application, ExecutablePath(), ec)) return parameters;
    // A name with no blank, quote or backslash is appended as it is; any other name, and the empty
    // name, is single-quoted, so SplitParameters gives back exactly one word. An empty parameters
    // text leaves a leading blank, which SplitParameters skips.
    const bool plain = !taskName.empty() && taskName.find_first_of(" \t'\"\\") == std::string::npos;
    return parameters + " " + (plain ? taskName : ShellQuoteWord(taskName));
}

long long DurationSeconds(const std::string& duration) {
    if (duration.empty()) return 0;
    const bool time = StartsWithText(duration, "PT");
    const size_t from = time ? 2 : 1;
    // The shortest accepted text is a prefix plus one digit and a unit, such as "P1D" or "PT5M".
    if (duration.size() < from + 2 || duration[0] != 'P')
        throw EKalverinError("\"" + duration + "\" is not a duration");
    long long number = 0;
    if (!TryParseInt64(duration.substr(from, duration.size() - from - 1), number) || number < 0)
        throw EKalverinError("\"" + duration + "\" is not a duration");
    const char unit = duration.back();
    // "PT15M" gives 15 * 60 = 900 and "P30D" gives 30 * 86400 = 2592000; a mismatched unit such as
    // "P1H" or "PT1D" raises.
    if (time && unit == 'M') return number * 60;
    if (time && unit == 'H') return number * 3600;
    if (time && unit == 'S') return number;
    if (!time && unit == 'D') return number * 86400;
    throw EKalverinError("\"" + duration + "\" is not a duration");
}

std::string TaskFileText(const TTaskItem& task) {
    std::string out = "[Task]\n";
    out += "Name=" + EscapeValue(task.Name) + "\n";
    out += "Application=" + EscapeValue(task.Application) + "\n";
    out += "Parameters=" + EscapeValue(task.Parameters) + "\n";
    out += "WorkingDirectory=" + EscapeValue(task.WorkingDirectory) + "\n";
    out += "Comment=" + EscapeValue(task.Comment) + "\n";
    out += "Creator=" + EscapeValue(task.Creator) + "\n";
    out += "[Settings]\n";
    const TTaskSettings& s = task.Settings;
    out += std::string("Enabled=") + (s.Enabled ? "1" : "0") + "\n";
    out += std::string("WakeToRun=") + (s.WakeToRun ? "1" : "0") + "\n";
    out += std::string("StartWhenAvailable=") + (s.StartWhenAvailable ? "1" : "0") + "\n";
    out += "TimeLimit=" + s.TimeLimit + "\n";
    out += "RestartInterval=" + s.RestartInterval + "\n";
    out += "RestartCount=" + std::to_string(s.RestartCount) + "\n";
    out += std::string("StartOnlyOnACPower=") + (s.StartOnlyOnACPower ? "1" : "0") + "\n";
    out += std::string("Hidden=") + (s.Hidden ? "1" : "0") + "\n";
    out += "DeleteAfter=" + s.DeleteAfter + "\n";
    // Triggers are numbered from 1. ParseTaskFile checks only the "Trigger" prefix and keeps file
    // order, so the numbers do not decide the order read back.
    for (size_t i = 0; i < task.Triggers.size(); ++i) WriteTrigger(out, task.Triggers[i], i + 1);
    return out;
}

TTaskItem ParseTaskFile(const std::string& text) {
    // A vector keeps the sections in file order, so triggers return in the order written and
    // repeated section names stay apart.
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> sections;
    for (const auto& line : SplitLines(text)) {
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            sections.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos || sections.empty())
            throw EKalverinError("Task file: unexpected line \"" + line + "\"");
        // Only the first "=" splits, so a value may contain "="; a key given twice keeps the later
        // value.
        sections.back().second[line.substr(0, equals)] = UnescapeValue(line.substr(equals + 1));
    }
    TTaskItem task;
    bool haveTask = false;
    // A repeated [Task] or [Settings] section overwrites the fields of the earlier one; other
    // section names are ignored. operator[] on these non-const maps reads a missing key as empty.
    for (auto& [name, keys] : sections) {
        if (name == "Task") {
            haveTask = true;
            task.Name = keys["Name"];
            task.Application = keys["Application"];
            task.Parameters = keys["Parameters"];
            task.WorkingDirectory = keys["WorkingDirectory"];
            task.Comment = keys["Comment"];
            task.Creator = keys["Creator"];
        } else if (name == "Settings") {
            // Enabled stays true unless the value is exactly "0"; the other flags need exactly
            // "1".
            task.Settings.Enabled = keys["Enabled"] != "0";
            task.Settings.WakeToRun = keys["WakeToRun"] == "1";
            task.Settings.StartWhenAvailable = keys["StartWhenAvailable"] == "1";
            task.Settings.TimeLimit = keys["TimeLimit"];
            task.Settings.RestartInterval = keys["RestartInterval"];
            task.Settings.RestartCount = keys["RestartCount"].empty() ? 0 : ToInt(keys["RestartCount"], "RestartCount");
            task.Settings.StartOnlyOnACPower = keys["StartOnlyOnACPower"] == "1";
            task.Settings.Hidden = keys["Hidden"] == "1";
            task.Settings.DeleteAfter = keys["DeleteAfter"];
            (void)DurationSeconds(task.Settings.DeleteAfter);  // refuses a value that is not a duration
        } else if (StartsWithText(name, "Trigger")) {
            task.Triggers.push_back(ReadTrigger(keys));
        }
    }
    if (!haveTask || task.Name.empty()) throw EKalverinError("Task file: no [Task] section with a name");
    return task;
}

}  // namespace kalverin
