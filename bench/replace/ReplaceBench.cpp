// Converts the test server's one-million-row BigTable with one command line
//   1. into an empty folder (create=yes: the first conversion), and
//   2. with load=replace over the full table an earlier run left there
//      ("last night's copy"),
// in dBASE III and in Visual FoxPro (with the key index the source's primary
// key gives), in interleaved rounds of alternating order. Prints the seconds of each run, the best
// of each kind, and the Replace's share of the first conversion, by the wall
// clock and by the CPU time of the processes each command ran (which a busy
// machine disturbs less). Goal: at most 1.1.
//
// Usage: bench_replace [ROUNDS [KALVERIN]]   (starts its own test server;
// 3 rounds; KALVERIN: another build's executable to measure)

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "BenchClock.h"
#include "BenchCommand.h"
#include "TestConnections.h"
#include "TestServerProcess.h"
#include "TestSupport.h"

using namespace kalverin;
using kalverin::test::ShellQuote;

namespace {

// Wall seconds of one command, and the CPU seconds (user and system) of the
// processes it ran.
struct TTimes {
    double Wall = 0;
    double Cpu = 0;
};

double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs `command`, which must succeed.
TTimes Measure(const std::string& command) {
    const double cpu0 = ChildrenCpuSeconds();
    const double wall = bench::TimeCommand(command);
    return {wall, ChildrenCpuSeconds() - cpu0};
}

void Run(const std::string& command) { bench::RunOrExit(command); }

double Best(const std::vector<TTimes>& runs, double TTimes::*clock) {
    double best = runs.front().*clock;
    for (const TTimes& run : runs) best = std::min(best, run.*clock);
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::WantsHelp(argc, argv,
                         "usage: bench_replace [ROUNDS [KALVERIN]]   (starts its own test server; 3 rounds;\n"
                         "KALVERIN: another build's kalverin executable to measure)\n"
                         "Converts the test server's one-million-row BigTable with `kalverin source_table=...`\n"
                         "into an empty folder and with load=replace over the full table of an earlier run,\n"
                         "in dBASE III and Visual FoxPro with the key index, in interleaved rounds; prints the\n"
                         "seconds (wall and CPU) and the Replace's share of the first conversion (goal: at\n"
                         "most 1.1)."))
        return 0;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string kalverin = ShellQuote(argc > 2 ? argv[2] : KALVERIN_EXECUTABLE);
    test::TestServerProcess server({"big.sql"}, {}, 600);
    test::TempDir work;

    // The password travels in the environment, as an unattended run takes it.
    const std::string command = "KALVERIN_MSSQL_PASSWORD=" + ShellQuote(server.Password()) + " " + kalverin +
                                " source_table=dbo.BigTable dest_table=BigTable create=yes" +
                                test::TestServerLogonArgs(server);
    std::printf("%-16s %-18s %s\n", "format", "run", "seconds per round: wall (CPU)");
    for (const std::string format : {"dfdBaseIII", "dfVisualFoxPro"}) {
        const std::string fresh = ShellQuote(work.File(format + "-fresh"));
        const std::string full = ShellQuote(work.File(format + "-full"));
        const std::string into = command + " dbf_format=" + format + " dbf_database=";
        // Last night's copy: a whole table the Replace then runs over.
        Run("mkdir " + full);
        Run(into + full);
        std::vector<TTimes> first, replace;
        // Each run starts with nothing of an earlier run left to write to the
        // disk, and the order alternates, so that neither pays for the other.
        for (int round = 0; round < rounds; ++round) {
            Run("rm -rf " + fresh + " && mkdir " + fresh + " && sync");
            if (round % 2 == 0) first.push_back(Measure(into + fresh));
            Run("sync");
            replace.push_back(Measure(into + full + " load=replace"));
            Run("sync");
            if (round % 2 == 1) first.push_back(Measure(into + fresh));
        }
        for (const auto& [name, runs] :
             {std::pair<const char*, const std::vector<TTimes>&>{"first conversion", first}, {"replace", replace}}) {
            std::printf("%-16s %-18s", format.c_str(), name);
            for (const TTimes& run : runs) std::printf("  %5.2f (%5.2f)", run.Wall, run.Cpu);
            std::printf("\n");
        }
        for (const auto& [clock, label] : {std::pair{&TTimes::Wall, "wall"}, std::pair{&TTimes::Cpu, "CPU"}}) {
            const double bestFirst = Best(first, clock), bestReplace = Best(replace, clock);
            std::printf(
                "%-16s best %-4s: first conversion %.2f s, replace %.2f s: replace/first %.2f (goal at most "
                "1.1)\n",
                format.c_str(), label, bestFirst, bestReplace, bestReplace / bestFirst);
        }
    }
    return 0;
}
