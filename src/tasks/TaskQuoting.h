#pragma once
// The texts that carry a task into a scheduler's files, quoted so that no
// name, program or parameter can change what the scheduler runs: unit names
// escaped as systemd-escape does, words quoted for systemd's Exec lines and
// for /bin/sh, and a shell command made safe for a crontab line. Pure
// functions; texts with a line break are refused with EKalverinError.

#include <string>
#include <vector>

namespace kalverin {

// A text as one unit-name component: "/" becomes "-", and every byte that is
// not an ASCII letter, digit, ":", "_" or "." (and a leading ".") becomes
// "\xNN" (the rules of `systemd-escape`).
std::string SystemdEscape(const std::string& text);
// The text back from its escaped form.
std::string SystemdUnescape(const std::string& escaped);

// A value for a unit file setting: "%" doubled (specifiers), line breaks refused.
std::string SystemdValue(const std::string& value);
// One word of an Exec line: in double quotes, with "\" and "\"" escaped,
// "$" doubled (no variable expansion) and "%" doubled (no specifiers).
std::string SystemdQuoteWord(const std::string& word);
// Words quoted for an Exec line, joined by blanks.
std::string SystemdCommandLine(const std::vector<std::string>& words);

// One word for /bin/sh: in single quotes, a "'" written as '\''.
std::string ShellQuoteWord(const std::string& word);
// Words quoted for /bin/sh, joined by blanks.
std::string ShellCommandLine(const std::vector<std::string>& words);
// A shell command for a crontab line: every "%" escaped as "\%" (cron would
// turn it into a line break); line breaks refused.
std::string CronCommand(const std::string& command);

}  // namespace kalverin
