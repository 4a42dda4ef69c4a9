// Converts a many-to-many session of eight tables of 100,000 rows each (the
// test server's P1 .. P8) with `kalverin session=... jobs=N`, in one run:
//   1. against a server slowed as one far away is (--row-delay-ms D every
//      --delay-every-rows R rows: the rows so far are sent, then it waits),
//      with jobs=1, 2 and 4;
//   2. against the unslowed server, with jobs=1 and 2;
// and prints seconds and rows per wall-clock second of each, the ratios to
// jobs=1, and the load average before and after (the machine is shared).
// Goals: slowed, jobs=2 at least 1.7x and jobs=4 at least 3x jobs=1;
// unslowed, jobs=2 no slower than jobs=1.
//
// Usage: bench_parallel_items [--rows N] [--delay-ms D] [--every-rows R]

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "BenchClock.h"
#include "TestConnections.h"
#include "TestServerProcess.h"
#include "TestSupport.h"

using namespace kalverin;
using kalverin::test::ShellQuote;

namespace {

constexpr int Tables = 8;

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The fixture: tables P1 .. P8 of `rows` rows each.
std::string FixtureText(long rows) {
    std::string text;
    for (int t = 1; t <= Tables; ++t) {
        const std::string name = "dbo.P" + std::to_string(t);
        text += "CREATE TABLE " + name +
                " (id int NOT NULL PRIMARY KEY, code varchar(12) NOT NULL, amount decimal(12,2) NOT NULL, "
                "note nvarchar(40) NULL);\n"
                "INSERT INTO " +
                name +
                " SELECT x, 'C' || x, (x % 1000) / 4.0, CASE WHEN x % 7 = 0 THEN NULL ELSE 'note ' || x END "
                "FROM (WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                std::to_string(rows) + ") SELECT x FROM n);\n";
    }
    return text;
}

struct TCase {
    const char* name;
    bool slowed;
    int jobs;
    double seconds = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (bench::WantsHelp(argc, argv,
                         "usage: bench_parallel_items [--rows N] [--delay-ms D] [--every-rows R]\n"
                         "Converts eight tables of N rows (default 100000) of the test server with\n"
                         "`kalverin session=... jobs=1|2|4` against the server slowed by D ms (default 5) every R\n"
                         "rows (default 100) and with jobs=1|2 unslowed; prints rows per second and the ratios\n"
                         "(goals: slowed jobs=2 1.7x, jobs=4 3x; unslowed jobs=2 no slower than jobs=1)."))
        return 0;
    long rows = 100000;
    std::string delayMs = "5", everyRows = "100";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--rows") rows = std::atol(argv[i + 1]);
        else if (a == "--delay-ms") delayMs = argv[i + 1];
        else if (a == "--every-rows") everyRows = argv[i + 1];
    }
    const std::string kalverin = ShellQuote(KALVERIN_EXECUTABLE);
    test::TempDir work;
    const std::string fixture = work.File("tables.sql");
    test::WriteFile(fixture, FixtureText(rows));
    test::TestServerProcess plain({fixture}, {}, 600);
    test::TestServerProcess slowed({fixture}, {"--row-delay-ms", delayMs, "--delay-every-rows", everyRows}, 600);

    std::string selected, maps;
    for (int t = 1; t <= Tables; ++t) {
        selected += (t > 1 ? "," : "") + std::string("P") + std::to_string(t);
        maps += (t > 1 ? "|" : "") + std::string("-1;P") + std::to_string(t) + ";To Be Created";
    }
    const std::string session = work.File("eight.ula");
    test::WriteFile(session, "[Load]\nConvertType=TableSetToTableSet\nSourceSchema=dbo\nSelectedItems=" + selected +
                                 "\nTableMaps=" + maps + "\nLoadType=Replace\n");

    TCase cases[] = {{"slowed, jobs=1", true, 1},
                     {"slowed, jobs=2", true, 2},
                     {"slowed, jobs=4", true, 4},
                     {"unslowed, jobs=1", false, 1},
                     {"unslowed, jobs=2", false, 2}};
    const std::string loadBefore = LoadAverage();
    for (TCase& c : cases) {
        const test::TestServerProcess& server = c.slowed ? slowed : plain;
        const std::string folder = work.File(std::string(c.slowed ? "slowed" : "plain") + std::to_string(c.jobs));
        test::RunCommand("mkdir " + ShellQuote(folder));
        const std::string command = "KALVERIN_MSSQL_PASSWORD=" + ShellQuote(server.Password()) + " " + kalverin +
                                    " session=" + ShellQuote(session) + " jobs=" + std::to_string(c.jobs) +
                                    test::TestServerLogonArgs(server) + " dbf_database=" + ShellQuote(folder) +
                                    " dbf_format=dfVisualFoxPro </dev/null";
        const double wall0 = bench::WallSeconds();
        const test::CommandResult result = test::RunCommand(command);
        c.seconds = bench::WallSeconds() - wall0;
        if (result.status != 0) {
            std::fprintf(stderr, "%sfailed: %s\n", result.output.c_str(), command.c_str());
            return 1;
        }
    }
    const double total = static_cast<double>(rows) * Tables;
    std::printf("%d tables of %ld rows; slowed server: %s ms every %s rows\n", Tables, rows, delayMs.c_str(),
                everyRows.c_str());
    std::printf("load average before: %s, after: %s (%ld cores)\n", loadBefore.c_str(), LoadAverage().c_str(),
                sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-20s %8s %10s %8s\n", "", "seconds", "rows/s", "vs jobs=1");
    for (const TCase& c : cases) {
        const TCase& base = c.slowed ? cases[0] : cases[3];
        std::printf("%-20s %8.2f %10.0f %8.2fx\n", c.name, c.seconds, bench::PerSecond(total, c.seconds),
                    base.seconds / c.seconds);
    }
    std::printf("slowed: jobs=2 %.2fx (goal 1.7x), jobs=4 %.2fx (goal 3x); unslowed: jobs=2 %.2fx (goal >= 1x)\n",
                cases[0].seconds / cases[1].seconds, cases[0].seconds / cases[2].seconds,
                cases[3].seconds / cases[4].seconds);
    return 0;
}
