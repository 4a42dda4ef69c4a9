// Converts the test server's one-million-row BigTable, in one run, by
//   1. kalverin session=... into dBASE III without index (the peers' format),
//   2. kalverin into Visual FoxPro with the key index,
//   3. ogr2ogr (MSSQL driver over FreeTDS ODBC, -sql) into an ESRI Shapefile,
//      whose .dbf is dBASE III,
//   4. a pyodbc + python3-dbf script of the kind users write by hand
//      (by-hand.py),
//   5. freebcp queryout -c of the same rows (the bare export, no conversion:
//      the read limit), run before and after the two Kalverin runs,
// and prints seconds and rows per wall-clock second of each, Kalverin's
// ratio to each peer, the test server's share of the CPU during each run
// (it shares the machine's cores with the client), and the peak memory of
// each Kalverin run.
// Goals: at least 5x ogr2ogr and 30x the script; against freebcp at least
// 1.5x into dBASE III without index and 1.2x into Visual FoxPro with the
// key index (Kalverin's seconds at most 1/1.5 and 1/1.2 of freebcp's).
//
// Usage: bench_session_run [KALVERIN]   (starts its own test server; KALVERIN
// names another kalverin executable to measure, say a build of an older commit)

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchClock.h"
#include "BenchCommand.h"
#include "TestConnections.h"
#include "TestServerProcess.h"
#include "TestSupport.h"

using namespace kalverin;
using kalverin::test::ShellQuote;

namespace {

constexpr long Rows = 1000000;  // BigTable's rows (big.sql)

// One command's run: wall seconds, the test server's CPU seconds meanwhile,
// and the peak memory of the waited-for processes so far (MB).
struct TRun {
    double Seconds = 0;
    double ServerSeconds = 0;
    double PeakMegabytes = 0;
};

double ChildrenPeakMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Runs `command` through /bin/sh; on failure prints its output and ends the benchmark.
TRun Measure(const test::TestServerProcess& server, const std::string& command) {
    const double cpu0 = bench::ProcessCpuSeconds(server.Pid());
    const double wall = bench::TimeCommand(command);
    const double cpu = bench::ProcessCpuSeconds(server.Pid()) - cpu0;
    return {wall, cpu, ChildrenPeakMegabytes()};
}

void PrintRow(const char* name, const TRun& run) {
    std::printf("%-34s %8.2f %10.0f %11.0f%%\n", name, run.Seconds, bench::PerSecond(Rows, run.Seconds),
                100 * run.ServerSeconds / run.Seconds);
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::WantsHelp(argc, argv,
                         "usage: bench_session_run [KALVERIN]   (starts its own test server; KALVERIN: another\n"
                         "kalverin executable to measure, say a build of an older commit)\n"
                         "Converts the test server's one-million-row BigTable with `kalverin session=...` into\n"
                         "dBASE III and into Visual FoxPro with the key index, beside ogr2ogr and a pyodbc +\n"
                         "python3-dbf script; prints seconds, rows per wall-clock second, the test server's share\n"
                         "of the CPU, Kalverin's ratios (goals: 5x ogr2ogr, 30x the script) and its ratio to\n"
                         "freebcp queryout -c of the same rows (goals: 1.5x dBASE III, 1.2x Visual FoxPro + index),\n"
                         "and the peak memory of Kalverin's runs (goal below 64 MB)."))
        return 0;
    const std::string kalverin = ShellQuote(argc > 1 ? argv[1] : KALVERIN_EXECUTABLE);
    const std::string dbfShell = ShellQuote(KALVERIN_DBF_EXECUTABLE);
    const std::string byHand = ShellQuote(test::SourceDir() + "/bench/session-run/by-hand.py");

    test::TestServerProcess server({"big.sql"}, {}, 600);
    test::TempDir work;
    const std::string db3 = work.File("db3"), vfp = work.File("vfp"), shp = work.File("shp");
    bench::RunOrExit("mkdir " + ShellQuote(db3) + " " + ShellQuote(vfp) + " " + ShellQuote(shp));
    bench::RunOrExit(
        dbfShell + " --format dfdBaseIII " + ShellQuote(db3) +
        " 'create table BigTable (id Numeric(10,0), code Char(12), name Char(40), amount Numeric(12,2), "
        "price Numeric(19,4), ratio Numeric(19,6), qty Numeric(6,0), active Logical, created Char(23), shipped Date)'");
    bench::RunOrExit(
        dbfShell + " --format dfVisualFoxPro " + ShellQuote(vfp) +
        " 'create table BigTable (id Integer not null, code Varchar(12), name Varchar(40), amount Numeric(12,2), "
        "price Currency, ratio Double, qty Integer, active Logical, created DateTime, shipped Date, "
        "CONSTRAINT pk_big PRIMARY KEY(id))'");
    const std::string session = work.File("big.uld");
    test::WriteFile(session,
                    "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=BigTable\n"
                    "DestTable=BigTable\nLoadType=0\n");

    // The password travels in the environment, as an unattended run takes it.
    const std::string port = std::to_string(server.Port());
    const std::string logon = "KALVERIN_MSSQL_PASSWORD=" + ShellQuote(server.Password()) + " " + kalverin +
                              " session=" + ShellQuote(session) + test::TestServerLogonArgs(server);
    const std::string bcp = "freebcp 'select * from dbo.BigTable' queryout " + ShellQuote(work.File("big.bcp")) +
                            " -c -S " + ShellQuote(server.Host() + ":" + port) + " -U " + ShellQuote(server.User()) +
                            " -P " + ShellQuote(server.Password()) + " -D " + ShellQuote(server.Database()) +
                            " >/dev/null";
    // The small commands before leave the children's peak far below Kalverin's.
    const TRun bcp1 = Measure(server, bcp);
    const TRun k3 = Measure(server, logon + " dbf_database=" + ShellQuote(db3));
    const TRun kv = Measure(server, logon + " dbf_database=" + ShellQuote(vfp));
    const TRun bcp2 = Measure(server, bcp);
    const TRun bcpMean = {(bcp1.Seconds + bcp2.Seconds) / 2, (bcp1.ServerSeconds + bcp2.ServerSeconds) / 2, 0};
    const TRun og = Measure(server, "ogr2ogr -f 'ESRI Shapefile' " + ShellQuote(shp) + " " +
                                        ShellQuote("MSSQL:driver=FreeTDS;server=" + server.Host() + ";port=" + port +
                                                   ";database=" + server.Database() + ";uid=" + server.User() +
                                                   ";pwd=" + server.Password() + ";TDS_Version=7.4") +
                                        " -sql 'select * from dbo.BigTable' -nln big");
    const TRun py =
        Measure(server, "/usr/bin/python3 " + byHand + " " + port + " " + ShellQuote(work.File("hand.dbf")));

    auto count = [&](const std::string& folder) {
        std::string out =
            bench::RunOrExit(dbfShell + " --csv " + ShellQuote(folder) + " 'select count(*) from BigTable'");
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out.substr(out.rfind('\n') + 1);
    };
    std::printf("rows written: kalverin dBASE III %s, Visual FoxPro %s\n", count(db3).c_str(), count(vfp).c_str());
    std::printf("%-34s %8s %10s %12s\n", "", "seconds", "rows/s", "server CPU");
    PrintRow("kalverin, dBASE III, no index", k3);
    PrintRow("kalverin, Visual FoxPro + key index", kv);
    PrintRow("ogr2ogr, Shapefile (.dbf dBASE III)", og);
    PrintRow("pyodbc + python3-dbf script", py);
    PrintRow("freebcp queryout -c, before", bcp1);
    PrintRow("freebcp queryout -c, after", bcp2);
    std::printf("kalverin dBASE III vs ogr2ogr: %.1fx (goal 5x); vs the script: %.1fx (goal 30x)\n",
                og.Seconds / k3.Seconds, py.Seconds / k3.Seconds);
    std::printf("vs freebcp (mean %.2f s): dBASE III %.2fx (goal 1.5x), Visual FoxPro + key index %.2fx (goal 1.2x)\n",
                bcpMean.Seconds, bcpMean.Seconds / k3.Seconds, bcpMean.Seconds / kv.Seconds);
    std::printf("peak memory: kalverin dBASE III %.0f MB, with Visual FoxPro %.0f MB (goal below 64 MB)\n",
                k3.PeakMegabytes, std::max(k3.PeakMegabytes, kv.PeakMegabytes));
    return 0;
}
