// Fidelity end to end: the fidelity fixture (every SQL Server type the test
// server serves, with its extremes and edge values) is converted by the
// kalverin executable into each DBF format, twice into the same folder.
// fidelity/compare.py then checks that the second run left the tables byte for
// byte as the first did, and, reading the source through pyodbc and the tables
// through independent readers, finds every value as it was, or changed only as
// its table of format rules allows, or named by the run's log.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "TestConnections.h"
#include "TestServerProcess.h"
#include "TestSupport.h"

using namespace kalverin;
using namespace kalverin::test;

namespace {

std::string FidelityDir() { return SourceDir() + "/tests/app/fidelity"; }

struct FidelityCase {
    const char* format;
    int codepage = 0;                // 0: the session names none (1252)
    const char* existing = nullptr;  // python3-dbf's kind of the existing tables, or none: "To Be Created"

    // The run's name in the comparison's failures and known gaps.
    std::string Label() const {
        std::string label = format;
        if (codepage) label += "/cp" + std::to_string(codepage);
        if (existing) label += "/existing";
        return label;
    }
};

// Names a case by its label in test listings.
void PrintTo(const FidelityCase& c, std::ostream* os) { *os << c.Label(); }

std::string CaseName(const ::testing::TestParamInfo<FidelityCase>& info) {
    std::string name = info.param.Label();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return name;
}

class FidelityTest : public ::testing::TestWithParam<FidelityCase> {
protected:
    static void SetUpTestSuite() { server = new TestServerProcess({FidelityDir() + "/fidelity.sql"}); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    // Runs the fidelity session into `folder`; returns the exit status.
    int Run(const std::string& folder, const std::string& log) const {
        const FidelityCase& c = GetParam();
        std::string command =
            "KALVERIN_MSSQL_PASSWORD=" + ShellQuote(server->Password()) + " " +
            ShellQuote(BuildDir() + "/src/kalverin") +
            " session=" + ShellQuote(FidelityDir() + (c.existing ? "/fidelity_existing.ula" : "/fidelity.ula")) +
            " logfile=" + ShellQuote(log) + TestServerLogonArgs(*server) + " dbf_database=" + ShellQuote(folder) +
            " dbf_format=" + c.format;
        if (c.codepage) command += " dbf_codepage=" + std::to_string(c.codepage);
        const auto r = RunCommand(command + " </dev/null");
        // 1: some rows were refused, which the comparison finds named in the log.
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.output << ReadFile(log);
        return r.status;
    }

    static inline TestServerProcess* server = nullptr;
    TempDir dir;
};

TEST_P(FidelityTest, EveryValueArrivesAndARerunWritesTheSameBytes) {
    const FidelityCase& c = GetParam();
    const std::string folder = dir.File("out");
    std::filesystem::create_directories(folder);
    if (c.existing) {
        const auto made = RunCommand("/usr/bin/python3 " + ShellQuote(FidelityDir() + "/make_existing.py") + " " +
                                     ShellQuote(folder) + " " + c.existing);
        ASSERT_EQ(made.status, 0) << made.output;
    }

    const int first = Run(folder, dir.File("first.log"));
    // The tables as the first run left them; the second must leave the same bytes.
    const std::string firstCopy = dir.File("first");
    std::filesystem::copy(folder, firstCopy);
    const int second = Run(folder, dir.File("second.log"));
    EXPECT_EQ(second, first) << ReadFile(dir.File("second.log"));

    // Every value of the second run's tables against the source.
    const auto r =
        RunCommand("/usr/bin/python3 " + ShellQuote(FidelityDir() + "/compare.py") + " --port " +
                       std::to_string(server->Port()) + " --folder " + ShellQuote(folder) + " --format " + c.format +
                       " --log " + ShellQuote(dir.File("second.log")) + " --codepage " +
                       std::to_string(c.codepage ? c.codepage : 1252) + " --first " + ShellQuote(firstCopy) +
                       " --first-log " + ShellQuote(dir.File("first.log")) + " --label " + ShellQuote(c.Label()) +
                       (c.existing ? " --existing --without f_wide --without f_alias --without f_computed --without "
                                     "f_sparse --without f_colset --without f_temporal --without f_temporal_history "
                                     "--without f_keys --without f_variant --without f_clr"
                                   : ""),
                   true);
    EXPECT_EQ(r.status, 0) << r.output;
    if (r.status == 0) std::cout << r.output;
}

INSTANTIATE_TEST_SUITE_P(Formats, FidelityTest,
                         ::testing::Values(FidelityCase{"dfdBaseIII"}, FidelityCase{"dfdBaseIV"},
                                           FidelityCase{"dfdBaseV"}, FidelityCase{"dfdBaseVII"},
                                           FidelityCase{"dfFoxPro2"}, FidelityCase{"dfVisualFoxPro"},
                                           FidelityCase{"dfHiPerSix"}, FidelityCase{"dfdBaseIII", 1250},
                                           FidelityCase{"dfVisualFoxPro", 1250}, FidelityCase{"dfdBaseIII", 0, "db3"},
                                           FidelityCase{"dfFoxPro2", 0, "fp"},
                                           FidelityCase{"dfVisualFoxPro", 0, "vfp"}),
                         CaseName);

}  // namespace
