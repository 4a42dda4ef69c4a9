// Converts the test server's one-million-row BigTable into a new Visual
// FoxPro table with one command line,
//   1. alone (load=replace create=yes),
//   2. the same with verify=full (every value read again from both sides and
//      compared),
//   3. verify=full alone on the converted table (load=none),
// in interleaved rounds, and prints the seconds of each, rows per second, and
// what verify=full adds as a share of the conversion alone, each round's and
// the medians'. Goal: below 1 (the check costs less than the conversion).
//
// Usage: bench_verify_full [ROUNDS]   (starts its own test server; 3 rounds)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "BenchCommand.h"
#include "TestConnections.h"
#include "TestServerProcess.h"
#include "TestSupport.h"

using namespace kalverin;
using kalverin::test::ShellQuote;

namespace {

constexpr long Rows = 1000000;  // BigTable's rows (big.sql)

void PrintRow(const char* name, double seconds) {
    std::printf("%-42s %8.2f %10.0f\n", name, seconds, bench::PerSecond(Rows, seconds));
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::WantsHelp(argc, argv,
                         "usage: bench_verify_full [ROUNDS]   (starts its own test server; 3 rounds)\n"
                         "Converts the test server's one-million-row BigTable into a new Visual FoxPro table\n"
                         "with `kalverin source_table=...`, alone and with verify=full, then verifies it alone,\n"
                         "in interleaved rounds; prints seconds, rows per second and what verify=full adds as\n"
                         "a share of the conversion, each round's and the medians' (goal: below 1)."))
        return 0;
    const std::string kalverin = ShellQuote(KALVERIN_EXECUTABLE);
    test::TestServerProcess server({"big.sql"}, {}, 600);
    test::TempDir work;
    const std::string alone = work.File("alone"), verified = work.File("verified");
    if (test::RunCommand("mkdir " + ShellQuote(alone) + " " + ShellQuote(verified)).status != 0) return 1;

    // The password travels in the environment, as an unattended run takes it.
    const std::string command = "KALVERIN_MSSQL_PASSWORD=" + ShellQuote(server.Password()) + " " + kalverin +
                                " source_table=dbo.BigTable dest_table=BigTable" + test::TestServerLogonArgs(server) +
                                " dbf_format=dfVisualFoxPro";
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<double> converts, boths, checks, shares;
    for (int round = 1; round <= rounds; ++round) {
        const double convert =
            bench::TimeCommand(command + " load=replace create=yes dbf_database=" + ShellQuote(alone));
        const double both =
            bench::TimeCommand(command + " load=replace create=yes verify=full dbf_database=" + ShellQuote(verified));
        const double check = bench::TimeCommand(command + " load=none verify=full dbf_database=" + ShellQuote(verified));
        converts.push_back(convert);
        boths.push_back(both);
        checks.push_back(check);
        shares.push_back((both - convert) / convert);
        std::printf("round %d: conversion %.2f s, with verify=full %.2f s, verify=full alone %.2f s; adds %.2f\n",
                    round, convert, both, check, shares.back());
    }
    const double convert = Median(converts), both = Median(boths), check = Median(checks);
    const std::string heading = "medians of " + std::to_string(rounds) + " rounds";
    std::printf("\n%-42s %8s %10s\n", heading.c_str(), "seconds", "rows/s");
    PrintRow("conversion alone", convert);
    PrintRow("conversion with verify=full", both);
    PrintRow("verify=full alone (load=none)", check);
    std::printf("verify=full adds %.2f s: %.2f of the conversion alone (goal below 1); verify=full alone is %.2f of it\n",
                both - convert, (both - convert) / convert, check / convert);
    return 0;
}
