#pragma once
// Clocks, rates and the usage line shared by the benchmarks. CPU seconds are
// the process's own (other work on a shared machine does not count against
// it) or, for a peer process such as a server, that process's own; wall
// seconds come from the steady clock. Single-threaded use; nothing here
// throws.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace kalverin::bench {

// CPU seconds this process has used so far.
inline double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU seconds (user and system) another process `pid` has used so far, from
// /proc; -1 when the process is gone.
inline double ProcessCpuSeconds(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    char line[1024];
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = '\0';
    // The fields after the command name, which ends at the last ')': state is
    // field 3, utime and stime are fields 14 and 15.
    const char* p = std::strrchr(line, ')');
    unsigned long long user = 0, system = 0;
    if (!p || std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
        return -1;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Seconds of the steady clock, from an arbitrary start.
inline double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// `items` per second of `seconds`; a zero time counts as one nanosecond.
inline double PerSecond(double items, double seconds) { return items / (seconds > 0 ? seconds : 1e-9); }

// Items per CPU second and per wall second of one piece of work.
struct TRate {
    double Cpu = 0;
    double Wall = 0;
};

// The better of two runs on each clock: interference only ever slows a run.
inline TRate Best(const TRate& a, const TRate& b) {
    return {a.Cpu > b.Cpu ? a.Cpu : b.Cpu, a.Wall > b.Wall ? a.Wall : b.Wall};
}

// Runs `work` once and gives `items` per CPU and per wall second.
template <class Work>
TRate Measure(double items, Work&& work) {
    const double cpu0 = CpuSeconds();
    const double wall0 = WallSeconds();
    std::forward<Work>(work)();
    const double wall = WallSeconds() - wall0;
    return {PerSecond(items, CpuSeconds() - cpu0), PerSecond(items, wall)};
}

// True, after printing `usage` to standard output, when the first argument is
// --help or -h; the benchmark then ends with status 0.
inline bool WantsHelp(int argc, char** argv, const char* usage) {
    if (argc < 2 || (std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "-h") != 0)) return false;
    std::printf("%s\n", usage);
    return true;
}

}  // namespace kalverin::bench
