#pragma once
// The kalverin executable of the build run in the background, for tests
// that signal a run or time how it ends: started with its output in a file,
// then waited for.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "TestSupport.h"

namespace kalverin::test {

// Starts kalverin with `args` (shell words), the password in the
// environment and its output in `outputFile`; returns its pid.
inline pid_t StartKalverin(const std::string& args, const std::string& outputFile) {
    const std::string kalverin = BuildDir() + "/src/kalverin";
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("KALVERIN_MSSQL_PASSWORD", "kalverin", 1);
        execl(
            "/bin/sh", "sh", "-c",
            ("exec " + ShellQuote(kalverin) + " " + args + " >" + ShellQuote(outputFile) + " 2>&1 </dev/null").c_str(),
            static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// The exit status of `pid` (minus the signal that ended it). With a
// timeout: a process still running then is killed and -1000 is returned.
inline int WaitForExit(pid_t pid, std::chrono::milliseconds timeout = std::chrono::milliseconds::zero()) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    if (timeout.count() > 0) {
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() >= until) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1000;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    } else {
        waitpid(pid, &status, 0);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace kalverin::test
