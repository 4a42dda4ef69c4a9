#pragma once
// The common ground of the suites that run the built `kalverin` against the
// test server: the test server the suite starts (one per suite), a fresh
// DBF folder and run log per test, and kalverin-dbf to prepare and read
// back the tables. Failures are reported through GoogleTest.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TestConnections.h"
#include "TestServerProcess.h"
#include "TestSupport.h"
#include "base/TextUtil.h"

namespace kalverin::test {

class KalverinRunTest : public ::testing::Test {
protected:
    static std::string Kalverin() { return BuildDir() + "/src/kalverin"; }
    static std::string DbfShell() { return BuildDir() + "/tools/dbf-shell/kalverin-dbf"; }
    static std::string Fixture(const std::string& name) { return SourceDir() + "/tests/app/fixtures/" + name; }

    // A suite's SetUpTestSuite starts the server on its scripts; the
    // default TearDownTestSuite stops it.
    static void StartServer(const std::vector<std::string>& scripts) { server = new TestServerProcess(scripts); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    // One statement's result from a DBF folder (`out` unless named), as CSV
    // lines without the header.
    std::vector<std::string> Query(const std::string& sql, const std::string& folder = "") const {
        const auto r = RunCommand(
            ShellQuote(DbfShell()) + " --csv " + ShellQuote(folder.empty() ? out : folder) + " " + ShellQuote(sql),
            false);
        EXPECT_EQ(r.status, 0) << r.output;
        auto lines = SplitLines(r.output);
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }
    // Runs a statement on `out` as a Visual FoxPro folder (a table made, changed or indexed).
    void Dbf(const std::string& statement) const {
        const auto r = RunCommand(ShellQuote(DbfShell()) + " --format dfVisualFoxPro " + ShellQuote(out) + " " +
                                  ShellQuote(statement));
        ASSERT_EQ(r.status, 0) << r.output;
    }
    // A table of `out` as dbfread (an independent reader) reads it, one
    // "a|b|c" line per record, sorted (Visual FoxPro's field of null flags
    // left out).
    std::vector<std::string> DbfRows(const std::string& table) const {
        std::string file;
        for (const auto& f : std::filesystem::directory_iterator(out))
            if (SameText(f.path().stem().string(), table) && SameText(f.path().extension().string(), ".dbf"))
                file = f.path().string();
        EXPECT_FALSE(file.empty()) << table;
        const auto r = RunCommand("/usr/bin/python3 " + ShellQuote(SourceDir() + "/tests/dbf/peers/read_dbfread.py") +
                                      " " + ShellQuote(file) + " _NullFlags",
                                  false);
        EXPECT_EQ(r.status, 0) << r.output;
        auto lines = SplitLines(r.output);
        std::erase_if(lines, [](const std::string& l) { return l.empty(); });
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    // Runs the statements of `sql`, split at ";", at the source.
    static void RunStatements(TUniConnection& source, const std::string& sql) {
        for (const auto& statement : Split(sql, ';'))
            if (!Trim(statement).empty()) source.ExecSQL(statement);
    }
    // Writes a session file into the test's folder and returns its path.
    std::string Session(const std::string& name, const std::string& text) const {
        const std::string path = dir.File(name);
        WriteFile(path, text);
        return path;
    }

    static inline TestServerProcess* server = nullptr;
    TempDir dir;
    std::string out = [this] {
        std::filesystem::create_directories(dir.File("dbf"));
        return dir.File("dbf");
    }();
    std::string log = dir.File("run.log");
};

}  // namespace kalverin::test
