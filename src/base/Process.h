#pragma once
// Runs another program directly (no shell between), with its arguments as
// given, optional text on its standard input, and its standard output and
// standard error captured. Used for the system tools Kalverin drives
// (systemctl, crontab, loginctl). Safe to call from several threads; a
// program that cannot be started gives status 127 and the reason in Error.

#include <string>
#include <vector>

namespace kalverin {

struct TProcessResult {
    int Status = -1;     // exit status; 128 + signal number when killed by a signal
    std::string Output;  // standard output
    std::string Error;   // standard error
    bool Ok() const { return Status == 0; }
};

// Runs argv[0] (looked up on PATH when it holds no "/") with argv[1...].
TProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input = {});

// The executable file `program` names: itself when it holds a "/", else the
// first match on PATH; empty when there is none.
std::string FindProgram(const std::string& program);
inline bool ProgramExists(const std::string& program) { return !FindProgram(program).empty(); }

}  // namespace kalverin
