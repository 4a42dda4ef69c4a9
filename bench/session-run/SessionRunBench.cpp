// Converts the test server's one-million-row BigTable, in one run, by
//   1. kalverin session=... into dBASE III without index (the peers' format),
//   2. kalverin into Visual FoxPro with the key index,
//   3. ogr2ogr (MSSQL driver over FreeTDS ODBC, -sql) into an ESRI Shapefile,
//      whose .dbf is dBASE III,
//   4. a pyodbc + python3-dbf script of the kind users write by hand
//      (by-hand.py),
// and prints seconds and rows per wall-clock second of each, Kalverin's
// ratio to each peer, and the test server's share of the CPU during each run
// (it shares the machine's cores with the client).
// Goal: at least 3x ogr2ogr and at least 20x the script.
//
// Usage: bench_session_run   (starts its own test server; no arguments)

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchClock.h"
#include "TestConnections.h"
#include "TestServerProcess.h"
#include "TestSupport.h"

using namespace kalverin;
using kalverin::test::ShellQuote;

namespace {

constexpr long Rows = 1000000;  // BigTable's rows (big.sql)

// One command's run: wall seconds and the test server's CPU seconds meanwhile.
struct TRun {
    double Seconds = 0;
    double ServerSeconds = 0;
};

// Runs `command` through /bin/sh; on failure prints its output and ends the benchmark.
TRun Measure(const test::TestServerProcess& server, const std::string& command) {
    const double cpu0 = bench::ProcessCpuSeconds(server.Pid());
    const double wall0 = bench::WallSeconds();
    const test::CommandResult result = test::RunCommand(command);
    const double wall = bench::WallSeconds() - wall0;
    const double cpu = bench::ProcessCpuSeconds(server.Pid()) - cpu0;
    if (result.status != 0) {
        std::fprintf(stderr, "%sfailed: %s\n", result.output.c_str(), command.c_str());
        std::exit(1);
    }
    return {wall, cpu};
}

// Runs `command`, which must succeed, and gives its output.
std::string Run(const std::string& command) {
    const test::CommandResult result = test::RunCommand(command);
    if (result.status != 0) {
        std::fprintf(stderr, "%sfailed: %s\n", result.output.c_str(), command.c_str());
        std::exit(1);
    }
    return result.output;
}

void PrintRow(const char* name, const TRun& run) {
    std::printf("%-34s %8.2f %10.0f %11.0f%%\n", name, run.Seconds, bench::PerSecond(Rows, run.Seconds),
                100 * run.ServerSeconds / run.Seconds);
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::WantsHelp(argc, argv,
                         "usage: bench_session_run   (starts its own test server; no arguments)\n"
                         "Converts the test server's one-million-row BigTable with `kalverin session=...` into\n"
                         "dBASE III and into Visual FoxPro with the key index, beside ogr2ogr and a pyodbc +\n"
                         "python3-dbf script; prints seconds, rows per wall-clock second, the test server's share\n"
                         "of the CPU, and Kalverin's ratios (goal: 3x ogr2ogr, 20x the script)."))
        return 0;
    const std::string kalverin = ShellQuote(KALVERIN_EXECUTABLE);
    const std::string dbfShell = ShellQuote(KALVERIN_DBF_EXECUTABLE);
    const std::string byHand = ShellQuote(test::SourceDir() + "/bench/session-run/by-hand.py");

    test::TestServerProcess server({"big.sql"}, {}, 600);
    test::TempDir work;
    const std::string db3 = work.File("db3"), vfp = work.File("vfp"), shp = work.File("shp");
    Run("mkdir " + ShellQuote(db3) + " " + ShellQuote(vfp) + " " + ShellQuote(shp));
    Run(dbfShell + " --format dfdBaseIII " + ShellQuote(db3) +
        " 'create table BigTable (id Numeric(10,0), code Char(12), name Char(40), amount Numeric(12,2), "
        "price Numeric(19,4), ratio Numeric(19,6), qty Numeric(6,0), active Logical, created Char(23), shipped Date)'");
    Run(dbfShell + " --format dfVisualFoxPro " + ShellQuote(vfp) +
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
    const TRun k3 = Measure(server, logon + " dbf_database=" + ShellQuote(db3));
    const TRun kv = Measure(server, logon + " dbf_database=" + ShellQuote(vfp));
    const TRun og = Measure(server, "ogr2ogr -f 'ESRI Shapefile' " + ShellQuote(shp) + " " +
                                        ShellQuote("MSSQL:driver=FreeTDS;server=" + server.Host() + ";port=" + port +
                                                   ";database=" + server.Database() + ";uid=" + server.User() +
                                                   ";pwd=" + server.Password() + ";TDS_Version=7.4") +
                                        " -sql 'select * from dbo.BigTable' -nln big");
    const TRun py =
        Measure(server, "/usr/bin/python3 " + byHand + " " + port + " " + ShellQuote(work.File("hand.dbf")));

    auto count = [&](const std::string& folder) {
        std::string out = Run(dbfShell + " --csv " + ShellQuote(folder) + " 'select count(*) from BigTable'");
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out.substr(out.rfind('\n') + 1);
    };
    std::printf("rows written: kalverin dBASE III %s, Visual FoxPro %s\n", count(db3).c_str(), count(vfp).c_str());
    std::printf("%-34s %8s %10s %12s\n", "", "seconds", "rows/s", "server CPU");
    PrintRow("kalverin, dBASE III, no index", k3);
    PrintRow("kalverin, Visual FoxPro + key index", kv);
    PrintRow("ogr2ogr, Shapefile (.dbf dBASE III)", og);
    PrintRow("pyodbc + python3-dbf script", py);
    std::printf("kalverin dBASE III vs ogr2ogr: %.1fx (goal 3x); vs the script: %.1fx (goal 20x)\n",
                og.Seconds / k3.Seconds, py.Seconds / k3.Seconds);
    return 0;
}
