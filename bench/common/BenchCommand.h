#pragma once
// Commands a benchmark runs through /bin/sh that must succeed (a conversion,
// a peer's export, the preparation of a folder): on failure the command's
// output and text go to standard error and the benchmark ends with status 1,
// since its figures would mean nothing. Single-threaded use.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchClock.h"
#include "TestSupport.h"

namespace kalverin::bench {

// Runs `command` and gives its output.
inline std::string RunOrExit(const std::string& command) {
    const test::CommandResult result = test::RunCommand(command);
    if (result.status != 0) {
        std::fprintf(stderr, "%sfailed: %s\n", result.output.c_str(), command.c_str());
        std::exit(1);
    }
    return result.output;
}

// Runs `command` and gives its wall seconds.
inline double TimeCommand(const std::string& command) {
    const double wall0 = WallSeconds();
    RunOrExit(command);
    return WallSeconds() - wall0;
}

}  // namespace kalverin::bench
