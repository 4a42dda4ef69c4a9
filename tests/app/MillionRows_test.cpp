// The test server's one-million-row table (big.sql: integers, texts,
// decimal, money, float, smallint, bit, datetime and a date with NULLs)
// converted by the built `kalverin` into new tables of a format without and
// one with typed date-time, money and double fields, each then read back and
// compared with the source cell by cell (verify=full). Takes about ten
// seconds per format on the two-core build machine.

#include <gtest/gtest.h>

#include <filesystem>

#include "TestConnections.h"
#include "TestServerProcess.h"
#include "TestSupport.h"

using namespace kalverin;
using namespace kalverin::test;

namespace {

TEST(MillionRowsTest, EveryCellOfAMillionRowsArrivesAsTheSourceHasIt) {
    TestServerProcess server({"big.sql"}, {}, 600);
    TempDir dir;
    for (const char* format : {"dfdBaseIII", "dfVisualFoxPro"}) {
        SCOPED_TRACE(format);
        const std::string folder = dir.File(format);
        const std::string log = dir.File(std::string(format) + ".log");
        std::filesystem::create_directories(folder);
        const auto r = RunCommand("KALVERIN_MSSQL_PASSWORD=" + ShellQuote(server.Password()) + " " +
                                  ShellQuote(BuildDir() + "/src/kalverin") +
                                  " source_table=dbo.BigTable dest_table=BigTable load=replace create=yes verify=full"
                                  " logfile=" +
                                  ShellQuote(log) + TestServerLogonArgs(server) +
                                  " dbf_database=" + ShellQuote(folder) + " dbf_format=" + format + " </dev/null");
        const std::string text = ReadFile(log);
        EXPECT_EQ(r.status, 0) << r.output << text;
        EXPECT_NE(text.find("Verify Full: the destination holds the source's rows"), std::string::npos) << text;
        EXPECT_NE(text.find("1000000"), std::string::npos) << text;
    }
}

}  // namespace
