// Many-to-many sessions with several items at once (jobs=N, the session's
// Jobs), end to end: the built `kalverin` against the test server, the DBF
// folders compared byte for byte with a run of one item after another and
// read back with dbfread, a failed item among good ones, two items into one
// table, SIGTERM while items run side by side, and a workspace.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "KalverinProcess.h"
#include "TestConnections.h"
#include "KalverinRunTest.h"
#include "TestServerProcess.h"
#include "TestSupport.h"
#include "base/TextUtil.h"

using namespace kalverin;
using namespace kalverin::test;

namespace {

namespace fs = std::filesystem;

// Every file of a folder by its name, with its bytes.
std::map<std::string, std::string> FilesOf(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& f : fs::directory_iterator(folder)) files[f.path().filename().string()] = ReadFile(f.path());
    return files;
}

// The rows of a DBF table as dbfread counts them.
long long DbfreadCount(const std::string& file) {
    const auto r = RunCommand("/usr/bin/python3 -c " +
                                  ShellQuote("import sys, dbfread; print(len(list(dbfread.DBF(sys.argv[1], "
                                             "char_decode_errors='replace', ignore_missing_memofile=True))))") +
                                  " " + ShellQuote(file),
                              false);
    long long n = -1;
    if (r.status != 0 || !TryParseInt64(Trim(r.output), n)) ADD_FAILURE() << file << ": " << r.output;
    return n;
}

// The file of a table in a folder, found without regard to letter case.
std::string TableFile(const std::string& folder, const std::string& table) {
    for (const auto& f : fs::directory_iterator(folder))
        if (SameText(f.path().filename().string(), table + ".dbf")) return f.path().string();
    ADD_FAILURE() << "no table " << table << " in " << folder;
    return folder + "/" + table + ".dbf";
}

// Where `line` stands in the log (as a whole stamped line), or npos.
size_t LineAt(const std::string& log, const std::string& line, size_t from = 0) {
    return log.find("] " + line + "\r\n", from);
}

class ParallelRunTest : public KalverinRunTest {
protected:
    static void SetUpTestSuite() { StartServer({"demo.sql", Fixture("rows.sql"), Fixture("more.sql")}); }

    std::string LogonArgs(const std::string& folder, const TestServerProcess& on) const {
        return TestServerLogonArgs(on) + " dbf_database=" + ShellQuote(folder) + " dbf_format=dfVisualFoxPro";
    }
    std::string Folder(const std::string& name) const {
        fs::create_directories(dir.File(name));
        return dir.File(name);
    }
    CommandResult Run(const std::string& args) const {
        return RunCommand("KALVERIN_MSSQL_PASSWORD=kalverin " + ShellQuote(Kalverin()) + " " + args + " </dev/null");
    }
};

const char* const kSixTables =
    "[Load]\nConvertType=TableSetToTableSet\nSourceSchema=\n"
    "SelectedItems=dbo.Ten,dbo.Customers,dbo.Many,dbo.Products,sales.Orders,dbo.Eleven\n"
    "TableMaps=-1;dbo.Ten;To Be Created|-1;dbo.Customers;To Be Created|-1;dbo.Many;To Be Created|"
    "-1;dbo.Products;To Be Created|-1;sales.Orders;To Be Created|-1;dbo.Eleven;To Be Created\n"
    "LoadType=Replace\n";

}  // namespace

TEST_F(ParallelRunTest, TablesEqualTheSerialRunByteForByteAndTheLogTellsItemsApart) {
    const std::string session = Session("six.ula", kSixTables);
    const std::string serial = Folder("serial"), parallel = Folder("parallel");
    const std::string serialLog = dir.File("serial.log"), parallelLog = dir.File("parallel.log");
    const auto one =
        Run("session=" + ShellQuote(session) + " logfile=" + ShellQuote(serialLog) + LogonArgs(serial, *server));
    ASSERT_EQ(one.status, 0) << one.output << ReadFile(serialLog);
    const auto three = Run("session=" + ShellQuote(session) + " jobs=3 logfile=" + ShellQuote(parallelLog) +
                           LogonArgs(parallel, *server));
    ASSERT_EQ(three.status, 0) << three.output << ReadFile(parallelLog);

    const auto serialFiles = FilesOf(serial), parallelFiles = FilesOf(parallel);
    ASSERT_EQ(serialFiles.size(), parallelFiles.size());
    for (const auto& [name, bytes] : serialFiles) {
        ASSERT_TRUE(parallelFiles.count(name)) << name;
        EXPECT_TRUE(parallelFiles.at(name) == bytes) << name << " differs from the serial run's";
    }
    const std::pair<const char*, long long> counts[] = {
        {"Ten", 10}, {"Customers", 5}, {"Many", 100000}, {"Eleven", 11}};
    for (const auto& [table, rows] : counts) EXPECT_EQ(DbfreadCount(TableFile(parallel, table)), rows) << table;

    // A run of one item after another tags nothing; items side by side tag
    // every line of theirs, and the summary follows the session's order.
    const std::string serialText = ReadFile(serialLog), text = ReadFile(parallelLog);
    EXPECT_EQ(serialText.find("[#"), std::string::npos) << serialText;
    for (const char* tagged : {"[#1 dbo.Ten] 10 records", "[#3 dbo.Many] 100000 records", "[#6 dbo.Eleven] 11 records"})
        EXPECT_NE(text.find(tagged), std::string::npos) << tagged << "\n" << text;
    const auto totalLine = [](const std::string& log) {
        const size_t at = log.find("] Total Convert Records: ");
        return at == std::string::npos ? std::string() : log.substr(at + 2, log.find('\r', at) - at - 2);
    };
    EXPECT_FALSE(totalLine(text).empty()) << text;
    EXPECT_EQ(totalLine(text), totalLine(serialText));
    for (const std::string line :
         {"End Convert", "Total 6 tables", "Converted 6 tables", "Succeeded 6 tables", "Failed (partly) 0 tables"}) {
        EXPECT_NE(LineAt(text, line), std::string::npos) << line << "\n" << text;
    }
}

// A failed item does not stop the others, whichever thread ran it; the
// session's own Jobs runs the items side by side without jobs=.
TEST_F(ParallelRunTest, FailedItemAmongGoodOnesIsSummarisedInSessionOrder) {
    const std::string out = Folder("dbf");
    const std::string log = dir.File("run.log");
    const std::string session = Session(
        "four.ula",
        "[Load]\nConvertType=TableSetToTableSet\nSourceSchema=dbo\nSelectedItems=Ten,NoSuchTable,Eleven,Gone\n"
        "TableMaps=-1;Ten;To Be Created|-1;NoSuchTable;To Be Created|-1;Eleven;To Be Created|-1;Gone;To Be Created\n"
        "LoadType=Append\nJobs=2\n");
    const auto r = Run("session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + LogonArgs(out, *server));
    EXPECT_EQ(r.status, 1) << r.output;
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("[#2 NoSuchTable] Convert Failed"), std::string::npos) << text;
    const std::string summary[] = {"Total 4 tables",
                                   "Converted 4 tables",
                                   "Succeeded 2 tables",
                                   "Failed (partly) 2 tables",
                                   "Failed (partly) tables:",
                                   "DB: KalverinDemo, Table: dbo.NoSuchTable",
                                   "DB: KalverinDemo, Table: dbo.Gone"};
    size_t at = LineAt(text, "End Convert");
    ASSERT_NE(at, std::string::npos) << text;
    for (const auto& line : summary) {
        const size_t next = LineAt(text, line, at);
        EXPECT_NE(next, std::string::npos) << line << "\n" << text;
        if (next != std::string::npos) at = next;
    }
    EXPECT_EQ(DbfreadCount(TableFile(out, "Ten")), 10);
    EXPECT_EQ(DbfreadCount(TableFile(out, "Eleven")), 11);
}

// Items that load into one table run one after another, in session order,
// while another item runs beside them.
TEST_F(ParallelRunTest, TwoItemsIntoOneTableRunOneAfterTheOther) {
    const std::string out = Folder("dbf");
    const std::string log = dir.File("run.log");
    // Made beforehand, without a primary key: Ten's and Eleven's ids overlap.
    const auto made =
        RunCommand(ShellQuote(BuildDir() + "/tools/dbf-shell/kalverin-dbf") + " --format dfVisualFoxPro " +
                   ShellQuote(out) + " 'create table Both (id Integer, name Varchar(20))'");
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string session =
        Session("both.ula",
                "[Load]\nConvertType=TableSetToTableSet\nSourceSchema=dbo\nSelectedItems=Ten,Customers,Eleven\n"
                "TableMaps=-1;Ten;Both|-1;Customers;To Be Created|-1;Eleven;BOTH\nLoadType=Append\n");
    const auto r =
        Run("session=" + ShellQuote(session) + " jobs=3 logfile=" + ShellQuote(log) + LogonArgs(out, *server));
    EXPECT_EQ(r.status, 0) << r.output << ReadFile(log);
    EXPECT_EQ(DbfreadCount(TableFile(out, "Both")), 21);
    EXPECT_EQ(DbfreadCount(TableFile(out, "Customers")), 5);
    const std::string text = ReadFile(log);
    const size_t firstEnds = text.find("[#1 Ten] 10 records");
    const size_t secondStarts = text.find("[#3 Eleven]");
    ASSERT_NE(firstEnds, std::string::npos) << text;
    ASSERT_NE(secondStarts, std::string::npos) << text;
    EXPECT_LT(firstEnds, secondStarts) << text;
}

// SIGTERM while two long items run side by side stops both at once: the run
// ends within seconds, both are in the summary as not converted whole, and
// each table holds what its item had committed, readable.
TEST_F(ParallelRunTest, TerminateStopsEveryRunningItem) {
    TestServerProcess slow({"demo.sql", Fixture("rows.sql"), Fixture("more.sql")}, {"--row-delay-ms", "1"});
    const std::string out = Folder("dbf");
    const std::string log = dir.File("run.log");
    const std::string session =
        Session("long.ula",
                "[Load]\nConvertType=TableSetToTableSet\nSourceSchema=dbo\nSelectedItems=Many,More,Ten\n"
                "TableMaps=-1;Many;To Be Created|-1;More;To Be Created|-1;Ten;To Be Created\nLoadType=Append\n");
    const pid_t pid =
        StartKalverin("session=" + ShellQuote(session) + " jobs=2 logfile=" + ShellQuote(log) + LogonArgs(out, slow),
                      dir.File("out.txt"));
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    kill(pid, SIGTERM);
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForExit(pid), 1) << ReadFile(dir.File("out.txt"));
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(20));
    const std::string text = ReadFile(log);
    for (const std::string line :
         {"Stopped", "End Convert", "Total 3 tables", "Converted 2 tables", "Failed (partly) 2 tables"}) {
        EXPECT_NE(LineAt(text, line), std::string::npos) << line << "\n" << text;
    }
    // Both ran at once: each had started before the stop.
    EXPECT_NE(text.find("[#1 Many] "), std::string::npos) << text;
    EXPECT_NE(text.find("[#2 More] "), std::string::npos) << text;
    EXPECT_EQ(text.find("[#3 Ten] "), std::string::npos) << text;
    EXPECT_LT(DbfreadCount(TableFile(out, "Many")), 100000);
    EXPECT_LT(DbfreadCount(TableFile(out, "More")), 60000);
}

// jobs= applies to every many-to-many session of a workspace; the others run as they always did.
TEST_F(ParallelRunTest, WorkspaceRunsEachManyTablesSessionWithJobs) {
    const std::string out = Folder("dbf");
    const std::string log = dir.File("run.log");
    const std::string many = Session("many.ula",
                                     "[Load]\nConvertType=TableSetToTableSet\nSourceSchema=dbo\n"
                                     "SelectedItems=Ten,Customers\nTableMaps=-1;Ten;To Be Created|"
                                     "-1;Customers;To Be Created\nLoadType=Replace\n");
    const std::string one = Session("one.uld",
                                    "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Eleven\n"
                                    "DestTable=Ten\nLoadType=0\nLoadRowsType=All\nErrorsToAllow=100\n");
    const std::string workspace = Session("nightly.txt", many + "\n" + one + "\n");
    const auto r =
        Run("workspace=" + ShellQuote(workspace) + " jobs=2 logfile=" + ShellQuote(log) + LogonArgs(out, *server));
    // Eleven's ids 1 to 10 are already in Ten, whose primary key's tag refuses them.
    EXPECT_EQ(r.status, 1) << r.output << ReadFile(log);
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("[#2 Customers] 5 records"), std::string::npos) << text;
    EXPECT_EQ(DbfreadCount(TableFile(out, "Customers")), 5);
    EXPECT_EQ(DbfreadCount(TableFile(out, "Ten")), 11);  // Ten's 10 rows, then Eleven's row 11
}

// On a terminal every running item has its own progress line, drawn as one
// block that is wiped before a log line.
TEST_F(ParallelRunTest, OnATerminalEachRunningItemHasItsProgressLine) {
    TestServerProcess slow({"demo.sql", Fixture("rows.sql"), Fixture("more.sql")}, {"--row-delay-ms", "1"});
    const std::string out = Folder("dbf");
    const std::string session = Session("two.ula",
                                        "[Load]\nConvertType=TableSetToTableSet\nSourceSchema=dbo\nSelectedItems=Many,"
                                        "More\nTableMaps=-1;Many;To Be Created|-1;More;To Be Created\n"
                                        "LoadType=Append\nLoadRowsType=Part\nLoadRows=2500\n");
    const std::string command = "KALVERIN_MSSQL_PASSWORD=kalverin " + ShellQuote(Kalverin()) +
                                " session=" + ShellQuote(session) + " jobs=2" + LogonArgs(out, slow);
    const auto r = RunCommand("script -qec " + ShellQuote(command) + " /dev/null </dev/null");
    EXPECT_EQ(r.status, 0) << r.output;
    // A progress line reads "[#1 Many] 1234 rows, 456 rows/s, 49%".
    for (const std::string item : {"[#1 Many] ", "[#2 More] "}) {
        bool drawn = false;
        for (size_t at = r.output.find(item); at != std::string::npos && !drawn; at = r.output.find(item, at + 1)) {
            const size_t end = r.output.find_first_of("\r\n\033", at);
            drawn = r.output.substr(at, end - at).find(" rows/s") != std::string::npos;
        }
        EXPECT_TRUE(drawn) << item << "\n" << r.output;
    }
    // Two lines at once: the block is wiped by going up one line.
    EXPECT_NE(r.output.find("\033[1A\033[J"), std::string::npos) << r.output;
    EXPECT_EQ(DbfreadCount(TableFile(out, "Many")), 2500);
    EXPECT_EQ(DbfreadCount(TableFile(out, "More")), 2500);
}
