// The main job end to end: the built `kalverin` executable run with session
// files, workspaces and SQL scripts against the test server, its DBF output
// read back with kalverin-dbf, and its exit statuses.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "../db/logon/SshServer.h"
#include "../dbf/DBFIndexCheck.h"
#include "../dbf/DBFTestUtil.h"
#include "KalverinProcess.h"
#include "KalverinRunTest.h"
#include "RecordingProxy.h"
#include "TestCertificates.h"
#include "TestConnections.h"
#include "TestServerProcess.h"
#include "TestSupport.h"
#include "base/IniFile.h"
#include "base/TextUtil.h"
#include "base/UserFolders.h"
#include "db/logon/DBFDBLogonOption.h"
#include "db/logon/MsSqlDBLogonOption.h"
#include "engine/RowCounts.h"
#include "session/BatchFileCreator.h"

using namespace kalverin;
using namespace kalverin::test;

namespace {

// Fixture for running the built kalverin executable as a child process. The members it uses
// without declaring them here (server, out, log, dir, Dbf, Query, Session) come from
// KalverinRunTest. Every test builds its arguments from LogonArgs, starts the run through Run,
// RunCommand or StartKalverin, and reads the result back through Count, Query and the log file.
class CommandLineTest : public KalverinRunTest {
protected:
    // One server is started for the whole suite, loaded from demo.sql and the rows fixture. Tests
    // that need a slow, stalling, dropping or encrypting server start a TestServerProcess of their
    // own and point the run at its port instead.
    static void SetUpTestSuite() { StartServer({"demo.sql", Fixture("rows.sql")}); }

    // The logon of both sides as arguments; the SQL Server password comes
    // from the environment.
    std::string LogonArgs(const std::string& format = "dfVisualFoxPro") const {
        // Callers append the result right after other arguments with no space of their own, so
        // this relies on the text of TestServerLogonArgs opening with one. Tests that need another
        // server swap the mssql_port= part of this string with ReplaceAll, so that text must hold
        // the suite server's port. The format is passed as given, which lets a test hand over a
        // spelling such as "visualfoxpro".
        return TestServerLogonArgs(*server) + " dbf_database=" + ShellQuote(out) + " dbf_format=" + format;
    }
    CommandResult Run(const std::string& args, bool withPassword = true) const {
        // The password is set as a variable prefix of the shell command, so the run gets it from
        // its environment and not from an mssql_password= argument.
        const std::string env = withPassword ? "KALVERIN_MSSQL_PASSWORD=kalverin " : "";
        // Standard input is /dev/null, so the run never has a terminal on it. That is what keeps a
        // successful run silent in ExitStatusesAndUsageErrors, in contrast to the run under
        // `script` in OnATerminalTheLogAndProgressAppearOnStandardError.
        return RunCommand(env + ShellQuote(Kalverin()) + " " + args + " </dev/null");
    }
    long long Count(const std::string& table) const {
        // Query gives one line per row with the columns joined by commas (as in "row 1,1"), so a
        // count comes back as exactly one line.
        const auto lines = Query("select count(*) from " + table);
        // -1 is the result whenever the answer is not a single number. ADD_FAILURE records that
        // but lets the test go on, so the later checks still run; checks such as a >= 0 in
        // KilledRunsLeaveEveryTableWhole depend on this value.
        long long n = -1;
        if (lines.size() != 1 || !TryParseInt64(lines[0], n))
            ADD_FAILURE() << "count of " << table << ": " << JoinCRLF(lines);
        return n;
    }
};

}  // namespace

// A plain table copy: LoadType=0 appends into Eleven, which was just made empty, so its count
// afterwards equals the 11 rows of the source table.
TEST_F(CommandLineTest, TableSessionAppendsEveryRowAndLogsTheRun) {
    Dbf("create table Eleven (id Integer, name Varchar(20))");
    const std::string session = Session("eleven.uld",
                                        "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Eleven\n"
                                        "DestTable=Eleven\nLoadType=0\nLoadRowsType=All\n");
    // The log is read afterwards for the run's markers, and every EXPECT below prints the log when
    // it fails.
    const auto r = Run("session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + LogonArgs());
    EXPECT_EQ(r.status, 0) << r.output << ReadFile(log);
    EXPECT_EQ(Count("Eleven"), 11);
    EXPECT_EQ(Query("select name from Eleven where id = 7"), (std::vector<std::string>{"row 7"}));
    const std::string text = ReadFile(log);
    // Each marker is searched for as a substring, so text around it on the same line does not
    // matter.
    for (const char* line : {"Start Convert", "11 records", "Total Convert Records: 11", "End Convert"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // The test password is "kalverin" and log lines end in CRLF, so a password written at the end
    // of a line would show up as exactly this text.
    EXPECT_EQ(text.find("kalverin\r\n"), std::string::npos);  // no password in the log
}

TEST_F(CommandLineTest, RowWindowsConvertTheRowsTheyName) {
    // Each case names the source table, the SkipRows and LoadRows of a "part" load, and the ids
    // expected in the destination in ascending order.
    struct Case {
        const char* table;
        int skip, load;
        std::vector<std::string> ids;
    };
    // Worked windows. Eleven with skip 10 and load 5 leaves only id 11, since just one row lies
    // past the skip. Ten with skip 10 leaves nothing. Load 0 takes no row at all. Skip 3 with load
    // 2 takes the fourth and fifth rows, ids 4 and 5.
    const Case cases[] = {
        {"Eleven", 10, 5, {"11"}},
        {"Ten", 10, 5, {}},
        {"Eleven", 0, 0, {}},
        {"Eleven", 3, 2, {"4", "5"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " skip " + std::to_string(c.skip) + " load " + std::to_string(c.load));
        // A fresh destination for each case (W0 to W3) keeps one case's rows out of the next
        // case's result.
        const std::string dest = "W" + std::to_string(n++);
        Dbf("create table " + dest + " (id Integer, name Varchar(20))");
        const std::string session =
            Session(dest + ".uld",
                    "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=" + std::string(c.table) +
                        "\nDestTable=" + dest + "\nLoadType=0\nLoadRowsType=part\nSkipRows=" + std::to_string(c.skip) +
                        "\nLoadRows=" + std::to_string(c.load) + "\n");
        const auto r = Run("session=" + ShellQuote(session) + LogonArgs());
        EXPECT_EQ(r.status, 0) << r.output;
        // An empty ids vector matches a query that returns no lines, which is how the two empty
        // windows are checked.
        EXPECT_EQ(Query("select id from " + dest + " order by id"), c.ids);
    }
}

TEST_F(CommandLineTest, QuerySessionWithSeveralLinesAndSelectedColumns) {
    // The fields are declared name first, the reverse of the query's select list, so the Columns
    // mapping is what puts each value into its field.
    Dbf("create table Picked (name Varchar(20), id Integer)");
    // Columns 2 and 1 of the query's result, in that order.
    const std::string session =
        Session("q.ulq",
                "[Load]\nConvertType=QueryToTable\nSql=select id,{<br>}  name{<br>}from dbo.Ten{<br>}where id <= 3;\n"
                "Columns=2|1\nDestTable=Picked\nLoadType=0\n");
    // The Sql value spans several lines through the {<br>} marks inside the one-line ini value,
    // and the run must still execute it as one statement.
    const auto r = Run("session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + LogonArgs());
    EXPECT_EQ(r.status, 0) << r.output << ReadFile(log);
    // Each line is "name,id" in the order selected here. Only ids 1 to 3 appear, because of the
    // query's where clause.
    EXPECT_EQ(Query("select name, id from Picked order by id"),
              (std::vector<std::string>{"row 1,1", "row 2,2", "row 3,3"}));
}

TEST_F(CommandLineTest, ConversionsWriteTheirTextInTheCodePageOfTheLogon) {
    // Ł, ó and ź are in code page 1250, not in 1252 (ó is in both).
    for (const char* format : {"dfdBaseIII", "dfVisualFoxPro"}) {
        // The same text is converted once for each of the two formats.
        SCOPED_TRACE(format);
        // The folder is emptied before each format, so the directory loop below finds only this
        // pass's City table file.
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        // The table is made through kalverin-dbf with --format, so its file has the format under
        // test before the run writes into it.
        const auto made = RunCommand(ShellQuote(DbfShell()) + " --format " + format + " " + ShellQuote(out) + " " +
                                     ShellQuote("create table City (name Char(10))"));
        ASSERT_EQ(made.status, 0) << made.output;
        const std::string session = Session(
            "city.ulq", "[Load]\nConvertType=QueryToTable\nSql=select N'Łódź' as name\nDestTable=City\nLoadType=0\n");
        // dbf_codepage=1250 follows LogonArgs, so the code page is part of the logon arguments of
        // the DBF side.
        const auto r = Run("session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + LogonArgs(format) +
                           " dbf_codepage=1250");
        EXPECT_EQ(r.status, 0) << r.output << ReadFile(log);
        // No "Values changed" line means that no character of the source text was replaced or cut
        // on its way into the field.
        EXPECT_EQ(ReadFile(log).find("Values changed"), std::string::npos) << ReadFile(log);
        // The bytes of the table file, read raw so the code page bytes can be searched for.
        std::string bytes;
        for (const auto& f : std::filesystem::directory_iterator(out))
            if (SameText(f.path().extension().string(), ".dbf")) bytes = ReadFile(f.path());
        // The expected bytes are split into two literals because a hex escape goes on through
        // every hex digit that follows it; written as one literal, the 'd' would be read as part
        // of the \xF3 escape.
        EXPECT_NE(bytes.find("\xA3\xF3"
                             "d\x9F"),
                  std::string::npos);  // Łódź in code page 1250
    }
}

TEST_F(CommandLineTest, SeveralTablesIntoOneTable) {
    // Both starts empty, so its count after the run is the sum of the two source tables.
    Dbf("create table Both (id Integer, name Varchar(20))");
    // TableSetToTable lists its sources in SelectedItems and writes all of them into the one
    // DestTable. LoadType=1 is Replace, by the mapping given in EveryLoadTypeAndEveryFormat.
    const std::string session =
        Session("s.uls",
                "[Load]\nConvertType=TableSetToTable\nSourceSchema=dbo\nSelectedItems=Ten,Eleven\n"
                "SourceTable=Ten\nDestTable=Both\nLoadType=1\n");
    const auto r = Run("session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + LogonArgs());
    EXPECT_EQ(r.status, 0) << r.output << ReadFile(log);
    // Ten gives 10 rows and Eleven gives 11: 10 + 11 = 21.
    EXPECT_EQ(Count("Both"), 21);
    const std::string text = ReadFile(log);
    // "Succeeded 2 tables" counts the two sources, not the single destination.
    EXPECT_NE(text.find("Succeeded 2 tables"), std::string::npos) << text;
}

// Tables loaded into one table are verified once the last of them is in:
// the table against every source in turn, from where it ended before the
// first (an Append), and a value cut to its field is named by its row.
TEST_F(CommandLineTest, SeveralTablesIntoOneTableAreVerifiedAfterTheLast) {
    // Builds a session that loads Ten and then Eleven into the named table by Append (LoadType=0).
    auto session = [this](const std::string& table) {
        return Session(table + ".uls",
                       "[Load]\nConvertType=TableSetToTable\nSourceSchema=dbo\nSelectedItems=Ten,Eleven\n"
                       "SourceTable=Ten\nDestTable=" +
                           table + "\nLoadType=0\n");
    };
    Dbf("create table Both (id Integer, name Varchar(20))");
    // A row that was already there before the first run checks that verification starts from where
    // the table ended, not from its first record.
    Dbf("insert into Both values (0, 'before')");
    for (const std::string mode : {"full", "count"}) {
        SCOPED_TRACE(mode);
        // The log is removed before each mode, so the finds below can only match this mode's run.
        std::filesystem::remove(log);
        // The verify= argument on the command line picks the kind of verification for a session
        // that names none.
        const auto r = Run("session=" + ShellQuote(session("Both")) + " verify=" + mode +
                           " logfile=" + ShellQuote(log) + LogonArgs());
        EXPECT_EQ(r.status, 0) << r.output << ReadFile(log);
        const std::string text = ReadFile(log);
        const std::string verify = mode == "full" ? "Verify Full: " : "Verify Count: ";
        EXPECT_NE(text.find(verify + "with the last item that loads this table"), std::string::npos) << text;
        EXPECT_NE(text.find(verify + "the destination holds the source's rows"), std::string::npos) << text;
    }
    // One old row plus 21 rows for each of the two runs: 1 + 21 + 21 = 43.
    EXPECT_EQ(Count("Both"), 43);

    // Names "row 1" to "row 9" fit five characters, but "row 10" is cut to "row 1". Ten is loaded
    // first, so its tenth row is record 10 and is the first value that differs.
    Dbf("create table Cut (id Integer, name Varchar(5))");
    const auto r =
        Run("session=" + ShellQuote(session("Cut")) + " verify=full logfile=" + ShellQuote(log) + LogonArgs());
    // A changed value found by the full verification fails the run with status 1, even though the
    // load itself finished.
    EXPECT_EQ(r.status, 1) << r.output << ReadFile(log);
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("row 10 (record 10), column name: source 'row 10', destination 'row 1'"), std::string::npos)
        << text;
}

TEST_F(CommandLineTest, ManyTablesToBeCreatedAcrossSchemasWithTheirKeys) {
    // SourceSchema is empty and each item names its own schema, so tables from dbo and sales land
    // together in the one folder. One map word is in lower case and Products still gets made (it
    // is queried below), so that word is matched without regard to case.
    const std::string session =
        Session("all.ula",
                "[Load]\nConvertType=TableSetToTableSet\nSourceSchema=\n"
                "SelectedItems=dbo.Customers,dbo.Products,sales.Orders,sales.OrderLines\n"
                "TableMaps=-1;dbo.Customers;To Be Created|-1;dbo.Products;to be created|"
                "-1;sales.Orders;To Be Created|-1;sales.OrderLines;To Be Created\nLoadType=Replace\n");
    // LoadType=Replace is given by name here, where other sessions give the number.
    const auto r = Run("session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + LogonArgs());
    EXPECT_EQ(r.status, 0) << r.output << ReadFile(log);
    EXPECT_EQ(Count("Customers"), 5);
    // Orders and OrderLines are only checked for being non-empty; their exact counts come from
    // demo.sql.
    EXPECT_GT(Count("Orders"), 0);
    EXPECT_GT(Count("OrderLines"), 0);
    // The keys and indexes of the source tables became tags of the structural index.
    std::string files;
    // The file names are collected for the failure message, and Customers.cdx is matched without
    // regard to case.
    bool customersIndex = false;
    for (const auto& f : std::filesystem::directory_iterator(out)) {
        files += f.path().filename().string() + " ";
        customersIndex = customersIndex || SameText(f.path().filename().string(), "Customers.cdx");
    }
    EXPECT_TRUE(customersIndex) << files;
    // The bytes of every table file after the first run, kept so they can be compared with the
    // files the second run replaces.
    std::map<std::string, std::string> firstRun;
    for (const auto& f : std::filesystem::directory_iterator(out))
        if (SameText(f.path().extension().string(), ".dbf"))
            firstRun[f.path().filename().string()] = ReadFile(f.path());
    // Discontinu is the column Discontinued cut to the ten characters a DBF field name can hold.
    // Its values must come back the same after the second run, which has to find that field for
    // the longer column name.
    const auto discontinued = Query("select Sku, Discontinu from Products order by Sku");
    ASSERT_FALSE(discontinued.empty());
    // Run again: the tables exist now (found without regard to case) and are replaced; every
    // column finds the field made for it, also where the field's name was cut (Discontinued).
    const auto again = Run("session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + LogonArgs());
    EXPECT_EQ(again.status, 0) << again.output << ReadFile(log);
    EXPECT_EQ(Count("Customers"), 5);
    EXPECT_EQ(Query("select Sku, Discontinu from Products order by Sku"), discontinued);
    // A Replace into the tables that now exist must leave every file identical, byte for byte, to
    // the one the first run made. EXPECT_TRUE prints only the file's name on a mismatch, not the
    // two contents.
    for (const auto& [name, bytes] : firstRun) EXPECT_TRUE(ReadFile(out + "/" + name) == bytes) << name;
}

TEST_F(CommandLineTest, ExitStatusesAndUsageErrors) {
    Dbf("create table Eleven (id Integer, name Varchar(20))");
    const std::string good = Session("ok.uld",
                                     "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Eleven\n"
                                     "DestTable=Eleven\nLoadType=1\n");
    // Each case gives the arguments, the exit status expected and a text that the output must
    // hold.
    struct Case {
        std::string args;
        int status;
        std::string output;  // a text the output must hold
    };
    // Status 2 marks usage errors, which are reported on the output: a misspelt or unknown
    // argument, nothing to run, or a code page that is not supported. Status 1 marks a run that
    // failed: a missing session file, a log file that cannot be written, or a wrong password. A
    // bare word such as NightlyTask is accepted and the run succeeds.
    const Case cases[] = {
        {"sesion=" + ShellQuote(good) + LogonArgs(), 2, "unknown argument: sesion"},
        {"session=" + ShellQuote(good) + " mytask=1" + LogonArgs(), 2, "unknown argument: mytask"},
        {"logfile=" + ShellQuote(log) + LogonArgs(), 2, "nothing to run"},
        {"session=" + ShellQuote(good) + LogonArgs() + " NightlyTask", 0, ""},
        {"session=" + ShellQuote(dir.File("missing.uld")) + LogonArgs(), 1, ""},
        {"session=" + ShellQuote(good) + " logfile=/nonexistent/folder/x.log" + LogonArgs(), 1,
         "cannot write the log file"},
        {"session=" + ShellQuote(good) + LogonArgs() + " mssql_password=wrong", 1, ""},
        {"session=" + ShellQuote(good) + LogonArgs() + " dbf_codepage=12345", 2, "Code page 12345 is not supported."},
        {"--help", 0, "Exit status"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // The wrong-password case runs without the password in the environment, so
        // mssql_password=wrong is the only password the run is offered.
        const auto r = Run(c.args, c.args.find("wrong") == std::string::npos);
        EXPECT_EQ(r.status, c.status) << r.output;
        // An empty expected text is found at position 0 of any output, so those cases check the
        // status alone.
        EXPECT_NE(r.output.find(c.output), std::string::npos) << r.output;
    }
    // Not on a terminal: a successful run says nothing.
    EXPECT_EQ(Run("session=" + ShellQuote(good) + LogonArgs()).output, "");
}

TEST_F(CommandLineTest, StrictFailsRowsWhoseValuesWouldChangeAndTheSummaryCountsTheChanges) {
    // Every name of Eleven ("row 1" ...) is longer than the four characters of the field.
    struct Case {
        const char* sessionKey;  // added to the session's [Load]
        const char* argument;    // added to the command line
        int status;
        // The count of Short expected after the run.
        long long rows;
        // Texts that the log of the run must hold.
        std::vector<std::string> logged;
    };
    // By default every name is cut and all 11 rows are written with status 0. strict=yes refuses
    // them all, and so does Strict=1 in the session. strict=no on the command line wins over
    // Strict=1 in the session and writes all 11 again.
    const Case cases[] = {
        {"",
         "",
         0,
         11,
         {"Values changed or refused: 11 texts cut to the field.",
          "Row 1, column 1 [name]: 'row 1' -> 'row ' (texts cut to the field)",
          "Total values changed or refused: 11 texts cut to the field"}},
        {"",
         " strict=yes",
         1,
         0,
         {"Values changed or refused: 11 values the field cannot hold.", "would be stored as"}},
        {"Strict=1\n", "", 1, 0, {"11 values the field cannot hold"}},
        {"Strict=1\n", " strict=no", 0, 11, {"11 texts cut to the field"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sessionKey) + c.argument);
        // The folder and the log are reset, and Short is made afresh, so each count and each log
        // belongs to this case alone.
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        std::filesystem::remove(log);
        Dbf("create table Short (id Integer, name Varchar(4))");
        const std::string session = Session("short.uld",
                                            "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Eleven\n"
                                            "DestTable=Short\nLoadType=0\n" +
                                                std::string(c.sessionKey));
        // The argument comes right after the logfile; it starts with a space or is empty, so the
        // words stay apart.
        const auto r = Run("session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + c.argument + LogonArgs());
        EXPECT_EQ(r.status, c.status) << r.output << ReadFile(log);
        EXPECT_EQ(Count("Short"), c.rows);
        const std::string text = ReadFile(log);
        for (const std::string& line : c.logged) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // short.uld is the file the last case wrote, which holds Strict=1. A strict value such as
    // "maybe" is a usage error with status 2, whatever the session holds.
    EXPECT_EQ(Run("session=" + ShellQuote(dir.File("short.uld")) + " strict=maybe" + LogonArgs()).status, 2);
}

TEST_F(CommandLineTest, WorkspaceWithBlankAndCrLfLinesRunsEverySession) {
    // Both destinations are made empty, so after the workspace run their counts must be the
    // sources' 11 and 10.
    Dbf("create table Eleven (id Integer, name Varchar(20))");
    Dbf("create table Ten (id Integer, name Varchar(20))");
    // The space in the file name checks that each workspace line is taken whole as one path.
    const std::string a = Session("a b.uld",
                                  "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Eleven\n"
                                  "DestTable=Eleven\nLoadType=0\n");
    const std::string b = Session("b.uld",
                                  "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Ten\n"
                                  "DestTable=Ten\nLoadType=0\n");
    // The workspace lists the two paths that Session returned, separated by CRLF with an empty
    // line between them. That empty line is read as a session with an empty name.
    const std::string workspace = Session("w.txt", a + "\r\n\r\n" + b + "\r\n");
    const auto r = Run("workspace=" + ShellQuote(workspace) + " logfile=" + ShellQuote(log) + LogonArgs());
    // The blank line alone gives status 1, while both real sessions still run and fill their
    // tables.
    EXPECT_EQ(r.status, 1) << r.output;  // the blank line names no session
    EXPECT_EQ(Count("Eleven"), 11);
    EXPECT_EQ(Count("Ten"), 10);
    // Two spaces appear here because the empty name sits between "file:" and "not exists.".
    EXPECT_NE(ReadFile(log).find("session file:  not exists."), std::string::npos) << ReadFile(log);

    // Both `session` and `workspace`: only the workspace runs.
    const std::string onlyGood = Session("w2.txt", b + "\n");
    // onlyGood lists b alone, while a is given through session= as well. Eleven staying at 11
    // shows that a was not run.
    const auto both = Run("workspace=" + ShellQuote(onlyGood) + " session=" + ShellQuote(a) + LogonArgs());
    EXPECT_EQ(both.status, 0) << both.output;
    EXPECT_EQ(Count("Eleven"), 11);
    // Ten held 10 rows and b appends 10 more: 20.
    EXPECT_EQ(Count("Ten"), 20);
}

TEST_F(CommandLineTest, LogonFromTheSessionFileSections) {
    Dbf("create table Ten (id Integer, name Varchar(20))");
    // [SourceDB] and [TargetDB] carry the whole logon, so the run gets no logon arguments at all;
    // only the password is left out of the file.
    const std::string session = Session("ini.uld",
                                        "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Ten\n"
                                        "DestTable=Ten\nLoadType=1\n[SourceDB]\nServer=127.0.0.1\nPort=" +
                                            std::to_string(server->Port()) +
                                            "\nDatabase=KalverinDemo\nAuthentication=SQL Server Authentication\n"
                                            "Username=kalverin\n[TargetDB]\nDatabase=" +
                                            out + "\nDBFFormat=dfdBaseIII\n");
    // The password from the environment; a task name that merely holds
    // "Server" and "Database" does not switch the logon to arguments.
    auto r = Run("session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + " NightlyServerDatabaseTask");
    EXPECT_EQ(r.status, 0) << r.output << ReadFile(log);
    EXPECT_EQ(Count("Ten"), 10);
    // Without a password anywhere the logon fails and says so.
    r = Run("session=" + ShellQuote(session) + " logfile=" + ShellQuote(log), false);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(ReadFile(log).find("Can not via ini login database "), std::string::npos) << ReadFile(log);
    // A session saved without its logon, run without logon arguments: the
    // log says what is missing and what to do.
    const std::string bare = Session("bare.uld",
                                     "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Ten\n"
                                     "DestTable=Ten\nLoadType=1\n");
    // This session has no [SourceDB] or [TargetDB], and no logon arguments are given.
    r = Run("session=" + ShellQuote(bare) + " logfile=" + ShellQuote(log));
    EXPECT_EQ(r.status, 1) << r.output;
    // The log names what is missing and points both to the help and to the batch file that keeps a
    // logon.
    for (const char* line : {"Can not logon Source DB, no cmd params, no ini values.", "kalverin --help",
                             "\"Save & Make Batch File\", which stores the logon"})
        EXPECT_NE(ReadFile(log).find(line), std::string::npos) << ReadFile(log);
}

TEST_F(CommandLineTest, SqlScriptsRunOnTheSideTheyName) {
    // Session writes any text, here an SQL script of two statements separated by semicolons.
    const std::string create = Session("create.sql",
                                       "create table Made (id Integer, name Varchar(20));\n"
                                       "insert into Made values (1, 'one');\n");
    // dest_sql runs its script on the DBF side, so Made appears in the output folder with its one
    // row.
    auto r = Run("dest_sql=" + ShellQuote(create) + " logfile=" + ShellQuote(log) + LogonArgs());
    EXPECT_EQ(r.status, 0) << r.output << ReadFile(log);
    EXPECT_EQ(Count("Made"), 1);
    const std::string bad = Session("bad.sql", "select * from dbo.NoSuchTable");
    // source_sql fails on a table the server does not have. The run ends with status 1, and the
    // log holds the exception text.
    r = Run("source_sql=" + ShellQuote(bad) + " dest_sql=" + ShellQuote(create) + " logfile=" + ShellQuote(log) +
            LogonArgs());
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(ReadFile(log).find("exception: "), std::string::npos);
    EXPECT_EQ(Count("Made"), 1);  // only source_sql ran
    const std::string fine = Session("fine.sql", "select count(*) from dbo.Ten");
    // sql= runs a script too; this fine script gives status 0.
    EXPECT_EQ(Run("sql=" + ShellQuote(fine) + LogonArgs()).status, 0);
}

TEST_F(CommandLineTest, TerminateStopsTheRunCleanlyAndWritesTheSummary) {
    // A server of its own that waits 2 ms before each row. Many's 100,000 rows would take about
    // 200 s at that pace, so the stop lands in the middle of the copy.
    TestServerProcess slow({"demo.sql", Fixture("rows.sql")}, {"--row-delay-ms", "2"});
    Dbf("create table Many (id Integer, code Varchar(12), amount Numeric(12,2), note Varchar(40))");
    const std::string session = Session("many.uld",
                                        "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Many\n"
                                        "DestTable=Many\nLoadType=0\n");
    std::string args = "session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + LogonArgs();
    // The run is pointed at the slow server by swapping the port in the mssql_port= part of the
    // arguments.
    args =
        ReplaceAll(args, "mssql_port=" + std::to_string(server->Port()), "mssql_port=" + std::to_string(slow.Port()));
    // StartKalverin hands back the child's pid while the run goes on, with its output in out.txt,
    // so the test can signal the child mid-run.
    const pid_t pid = StartKalverin(args, dir.File("out.txt"));
    // 2.5 s gives the run time to log on and begin writing before the signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    kill(pid, SIGTERM);
    // The time is taken from the signal, so the 20 s limit measures how long the stop takes, not
    // the whole run.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForExit(pid), 1) << ReadFile(dir.File("out.txt"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    const std::string text = ReadFile(log);
    // "Stopped", the totals and "End Convert" show that the summary was still written after the
    // signal.
    EXPECT_NE(text.find("Stopped"), std::string::npos) << text;
    EXPECT_NE(text.find("Total Convert Records: "), std::string::npos) << text;
    EXPECT_NE(text.find("End Convert"), std::string::npos) << text;
    // Any count from 0 to 99,999 passes. The stop has to end the run before all 100,000 rows, and
    // the table has to still open for the count.
    const long long rows = Count("Many");
    EXPECT_GE(rows, 0);
    EXPECT_LT(rows, 100000);
}

// A server that stops answering: SIGTERM ends the run within a few seconds
// even while a catalogue query or a fetch waits for it (the statement is
// cancelled, and the connection broken when the cancel does not end the
// wait), the item fails as stopped; and the server itself ends at once on
// SIGTERM whatever its delay.
TEST_F(CommandLineTest, StalledServerStopsWithinSecondsOnTerminate) {
    // An hour's delay per row keeps the run waiting on the server, so only the signal can end it.
    TestServerProcess stalled({"demo.sql", Fixture("rows.sql")}, {"--row-delay-ms", "3600000"});
    const std::string session = Session("stall.ula",
                                        "[Load]\nConvertType=TableSetToTableSet\nSourceSchema=dbo\nSelectedItems=Many\n"
                                        "TableMaps=-1;Many;To Be Created\nLoadType=Append\n");
    std::string args = "session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + LogonArgs();
    args = ReplaceAll(args, "mssql_port=" + std::to_string(server->Port()),
                      "mssql_port=" + std::to_string(stalled.Port()));
    const pid_t pid = StartKalverin(args, dir.File("out.txt"));
    // 3 s lets the run get as far as waiting on the server.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    kill(pid, SIGTERM);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForExit(pid), 1) << ReadFile(dir.File("out.txt"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    const std::string text = ReadFile(log);
    // A lowercase "stopped" at the end of a line is how the item fails; log lines end in CRLF.
    EXPECT_NE(text.find("stopped\r\n"), std::string::npos) << text;
    const auto stopping = std::chrono::steady_clock::now();
    // The stop of the test server is timed too, against the same 5 s limit.
    stalled.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5));
}

// A server that stops answering in the middle of the login: SIGTERM ends the
// run within 3 seconds, not at the login timeout, and the log says that the
// login stalled.
TEST_F(CommandLineTest, TerminateEndsALoginTheServerStalls) {
    Dbf("create table Eleven (id Integer, name Varchar(20))");
    const std::string session = Session("ok.uld",
                                        "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Eleven\n"
                                        "DestTable=Eleven\nLoadType=1\n");
    // With 0 bytes the proxy stalls before the server answers at all, with 1 byte inside its first
    // answer, and with 300 bytes further into the login.
    for (size_t bytes : {size_t(0), size_t(1), size_t(300)}) {
        SCOPED_TRACE(std::to_string(bytes) + " bytes of the server's answer");
        std::filesystem::remove(log);
        // A new proxy for each pass, forwarding to the suite's server; the run is pointed at the
        // proxy's port, so only the login exchange is held up.
        RecordingProxy proxy(server->Port());
        // From this byte count on, nothing more from the server reaches the run.
        proxy.StallAfterServerBytes(bytes);
        std::string args = "session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + LogonArgs();
        args = ReplaceAll(args, "mssql_port=" + std::to_string(server->Port()),
                          "mssql_port=" + std::to_string(proxy.Port()));
        const pid_t pid = StartKalverin(args, dir.File("out.txt"));
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        kill(pid, SIGTERM);
        const auto started = std::chrono::steady_clock::now();
        // The 30 s given to WaitForExit is far above the 3 s that the stop may take, as checked
        // just below.
        EXPECT_EQ(WaitForExit(pid, std::chrono::seconds(30)), 1) << ReadFile(dir.File("out.txt"));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
        const std::string text = ReadFile(log);
        EXPECT_NE(text.find("stalled: the server stopped answering during the login, and the stop ended it"),
                  std::string::npos)
            << text;
    }
}

// A disk out of space, as a full file system and as a file past the size
// the process may write: the item stops with one error naming the table file
// and the cause, no row is blamed (none goes to the bad file), the table
// holds exactly the rows of the last commit, and the log counts those.
TEST_F(CommandLineTest, DiskOutOfSpaceStopsTheItemAndKeepsTheCommittedRows) {
    struct Case {
        // Each case holds a label, the folder the tables go to, a shell prefix that limits the
        // run, and the error text expected in parentheses in the log.
        std::string name, folder, limit, cause;
    };
    // ulimit -f in the same shell line applies to the kalverin started after it. The table file
    // cannot grow past that size, and the write fails with "File too large".
    std::vector<Case> cases = {{"a file past the size limit", out, "ulimit -f 4000; ", "File too large"}};
    // A small file system of its own (only root may mount one).
    const std::string small = dir.File("small");
    std::filesystem::create_directories(small);
    // geteuid() is checked first, so a run that is not root never tries the mount. If the mount
    // fails, the tmpfs case is left out and the size-limit case still runs.
    const bool mounted =
        geteuid() == 0 && RunCommand("mount -t tmpfs -o size=2m tmpfs " + ShellQuote(small)).status == 0;
    // The destructor unmounts when the test leaves this scope, also when an ASSERT returns early.
    // An empty folder means nothing was mounted, so nothing is unmounted.
    struct TUnmount {
        std::string folder;
        ~TUnmount() {
            if (!folder.empty()) RunCommand("umount " + ShellQuote(folder));
        }
    } unmount{mounted ? small : std::string()};
    // The tmpfs case is added only once the mount has succeeded.
    if (mounted) cases.push_back({"a full file system", small, "", "No space left on device"});
    for (const Case& c : cases) {
        for (const char* format : {"dfVisualFoxPro", "dfdBaseVII"}) {
            SCOPED_TRACE(c.name + std::string(", ") + format);
            // The folder's entries are removed rather than the folder itself, because the tmpfs
            // mount point has to stay in place.
            for (const auto& entry : std::filesystem::directory_iterator(c.folder))
                std::filesystem::remove_all(entry.path());
            std::filesystem::remove(log);
            // source_table, dest_table and create=yes run a copy without a session file. LogonArgs
            // puts out in as the folder, which is then swapped for the case's folder.
            std::string args =
                "source_table=dbo.Many dest_table=Many create=yes logfile=" + ShellQuote(log) + LogonArgs(format);
            args = ReplaceAll(args, "dbf_database=" + ShellQuote(out), "dbf_database=" + ShellQuote(c.folder));
            // The command is built here the way Run builds it, but with the limit prefix in front
            // of the password assignment, which Run cannot add.
            const auto r = RunCommand(c.limit + "KALVERIN_MSSQL_PASSWORD=kalverin " + ShellQuote(Kalverin()) + " " +
                                      args + " </dev/null");
            EXPECT_EQ(r.status, 1) << r.output;
            // The output stays empty: with no terminal, the failure goes only to the log.
            EXPECT_EQ(r.output, "");
            const std::string text = ReadFile(log);
            EXPECT_NE(text.find("Out of space: file \"" + c.folder + "/Many."), std::string::npos) << text;
            EXPECT_NE(text.find("(" + c.cause + ")"), std::string::npos) << text;
            // No "Write Data Error" line, so no row is reported as having failed.
            EXPECT_EQ(text.find("Write Data Error"), std::string::npos) << text;
            EXPECT_FALSE(std::filesystem::exists(UserDocumentsFolder() + "many_bad.csv"));
            // kalverin-dbf with --csv prints a header line and then the count, which is why two
            // lines are expected and the value is read from lines[1].
            const auto counted = RunCommand(
                ShellQuote(DbfShell()) + " --csv " + ShellQuote(c.folder) + " 'select count(*) from Many'", false);
            ASSERT_EQ(counted.status, 0) << counted.output;
            const auto lines = SplitLines(counted.output);
            ASSERT_EQ(lines.size(), 2u) << counted.output;
            long long rows = 0;
            ASSERT_TRUE(TryParseInt64(lines[1], rows)) << counted.output;
            EXPECT_GT(rows, 0);
            // The check expects the table to hold whole commits in steps of 1000 rows: 3000
            // passes, 3500 fails.
            EXPECT_EQ(rows % 1000, 0);
            // The written count in the log, with its digits grouped as GroupDigits groups them,
            // and the total must both equal what the table holds.
            EXPECT_NE(text.find("written: " + GroupDigits(rows) + ";"), std::string::npos) << rows << "\n" << text;
            EXPECT_NE(text.find("Total Convert Records: " + std::to_string(rows)), std::string::npos) << text;
        }
    }
}

// A table name with a double quote, which the SQL of the store quotes by
// doubling it: made, filled, and read back by kalverin-dbf under its name.
TEST_F(CommandLineTest, ATableNameWithADoubleQuoteIsMadeAndReadBack) {
    // Inside the single quotes the shell passes a"b unchanged as the table name.
    const auto r = Run("source_table=dbo.Eleven dest_table='a\"b' logfile=" + ShellQuote(log) + LogonArgs());
    EXPECT_EQ(r.status, 0) << r.output << ReadFile(log);
    // Count puts the name straight after "from", so it is given already quoted here, with its
    // inner quote doubled.
    EXPECT_EQ(Count("\"a\"\"b\""), 11);
    // The table file keeps the double quote in its name and has an upper-case .DBF extension.
    EXPECT_TRUE(std::filesystem::exists(out + "/a\"b.DBF"));
}

// Failures that said the wrong thing: each now says what was wrong, where,
// and what to do, after the designed status line where there is one.
TEST_F(CommandLineTest, FailuresNameWhatWasWrongAndWhatToDo) {
    // A folder whose name ends in .uld, so the run can refuse it only by its kind and not by its
    // extension.
    const std::string folder = dir.File("a-folder.uld");
    std::filesystem::create_directories(folder);
    struct Case {
        std::string args;
        int status;
        std::string line;  // in the log (status 1) or on standard error (status 2)
    };
    // Cases with status 1 report in the log and cases with status 2 on the output. The one with
    // create=no on a missing destination is the one whose line names create=yes.
    const Case cases[] = {
        {"session=" + ShellQuote(folder) + LogonArgs(), 1,
         "session file: " + folder + " is a folder: give the path of a session file (.uld, .ulq, .uls or .ula)."},
        {"session=/dev/zero" + LogonArgs(), 1,
         "session file: /dev/zero is no regular file: give the path of a session file (.uld, .ulq, .uls or .ula)."},
        {"workspace=" + ShellQuote(folder) + LogonArgs(), 1,
         "workspace file: " + folder + " is a folder: give the path of a text file that lists session files."},
        {"source_table=../.." + LogonArgs(), 2,
         "kalverin: source_table=../.. gives the table name ./.., which no DBF table can have (no '/', '\\' or "
         "control characters): give dest_table=NAME"},
        // A missing table is made unless create=no says otherwise; then one line names create=yes.
        {"source_table=dbo.Ten dest_table=Tenth create=no" + LogonArgs(), 1,
         "Table Tenth does not exist in " + out + ": give create=yes to make it from Ten."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::filesystem::remove(log);
        // A log file is given only to the status-1 cases, whose line is then read from it.
        const auto r = Run(c.args + (c.status == 1 ? " logfile=" + ShellQuote(log) : std::string()));
        EXPECT_EQ(r.status, c.status) << r.output;
        const std::string text = c.status == 1 ? ReadFile(log) : r.output;
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        // None of the messages may fall back on the bare "not exists" text.
        EXPECT_EQ(text.find("not exists"), std::string::npos) << text;
    }
    // Without create= the first copy into an empty folder makes its table.
    const auto first = Run("source_table=dbo.Ten logfile=" + ShellQuote(log) + LogonArgs());
    EXPECT_EQ(first.status, 0) << first.output << ReadFile(log);
    EXPECT_EQ(Count("Ten"), 10);
    // A folder that cannot be written: the table that exists says why, as the others do.
    if (geteuid() != 0) return;
    const std::string readOnly = dir.File("read-only");
    std::filesystem::create_directories(readOnly);
    // out is bind-mounted and then remounted read only, so the same files are visible but no write
    // can succeed.
    if (RunCommand("mount --bind " + ShellQuote(out) + " " + ShellQuote(readOnly) + " && mount -o remount,bind,ro " +
                   ShellQuote(readOnly))
            .status != 0)
        return;
    // The destructor unmounts the read-only view when the test leaves, also after a failed check
    // that returns early.
    struct TUnmount {
        std::string folder;
        ~TUnmount() { RunCommand("umount " + ShellQuote(folder)); }
    } unmount{readOnly};
    const std::string session = Session("both.ula",
                                        "[Load]\nConvertType=TableSetToTableSet\nSourceSchema=dbo\n"
                                        "SelectedItems=Ten,Eleven\nTableMaps=-1;Ten;To Be Created|-1;Eleven;To Be "
                                        "Created\nLoadType=Append\n");
    // Ten exists from the copy above and Eleven does not. The folder is swapped for the read-only
    // view.
    std::string args = "session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + LogonArgs();
    args = ReplaceAll(args, "dbf_database=" + ShellQuote(out), "dbf_database=" + ShellQuote(readOnly));
    std::filesystem::remove(log);
    EXPECT_EQ(Run(args).status, 1);
    const std::string text = ReadFile(log);
    // The existing table Ten must say that it cannot be read, and give the file system's cause,
    // rather than produce a message about a field of the same name.
    EXPECT_EQ(text.find("has a field of the same name"), std::string::npos) << text;
    EXPECT_NE(text.find("Table Ten cannot be read: "), std::string::npos) << text;
    EXPECT_NE(text.find("Read-only file system"), std::string::npos) << text;
}

// A stop during a verification ends it too: the verifier reads the source
// on a connection of its own, whose statement is cancelled as well.
TEST_F(CommandLineTest, TerminateEndsAVerificationReadingASlowSource) {
    // 20 ms per row: reading 100,000 rows would take 2,000 s.
    TestServerProcess slow({"demo.sql", Fixture("rows.sql")}, {"--row-delay-ms", "20"});
    Dbf("create table Many (id Integer, code Varchar(12), amount Numeric(12,2), note Varchar(40))");
    // load=none skips the copy, so the only reader of the source is the verifier. Many was made
    // empty for it to compare against.
    std::string args =
        "source_table=dbo.Many dest_table=Many load=none verify=full logfile=" + ShellQuote(log) + LogonArgs();
    args =
        ReplaceAll(args, "mssql_port=" + std::to_string(server->Port()), "mssql_port=" + std::to_string(slow.Port()));
    const pid_t pid = StartKalverin(args, dir.File("out.txt"));
    // Reading the 100,000 rows would take half an hour.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    // The signal comes while the verifier is still reading from the slow server.
    kill(pid, SIGTERM);
    const auto started = std::chrono::steady_clock::now();
    const int status = WaitForExit(pid, std::chrono::seconds(30));
    EXPECT_EQ(status, 1) << ReadFile(dir.File("out.txt"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("Verify Full: stopped"), std::string::npos) << text;
    // The stop must show as a stopped verification, not as a failed one.
    EXPECT_EQ(text.find("Verify failed"), std::string::npos) << text;
}

// mssql_timeout=SECONDS: a statement that gets no byte from the server for
// that long fails the item instead of waiting for ever.
TEST_F(CommandLineTest, ReadTimeoutFailsAStalledItem) {
    // The same hour-per-row server as in the stall test, but no signal is sent this time; only
    // mssql_timeout=2 can end the wait.
    TestServerProcess stalled({"demo.sql", Fixture("rows.sql")}, {"--row-delay-ms", "3600000"});
    const std::string session = Session("timeout.ula",
                                        "[Load]\nConvertType=TableSetToTableSet\nSourceSchema=dbo\nSelectedItems=Many\n"
                                        "TableMaps=-1;Many;To Be Created\nLoadType=Append\n");
    std::string args =
        "session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + LogonArgs() + " mssql_timeout=2";
    args = ReplaceAll(args, "mssql_port=" + std::to_string(server->Port()),
                      "mssql_port=" + std::to_string(stalled.Port()));
    // Run waits for the child to finish, so this times the whole run; 30 s is far above the 2 s
    // timeout.
    const auto started = std::chrono::steady_clock::now();
    const auto r = Run(args);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    const std::string text = ReadFile(log);
    // The item fails with an error line in the log.
    EXPECT_NE(text.find("[error]"), std::string::npos) << text;
    // The failure says it was the read timeout, not a cancel by the user.
    EXPECT_NE(text.find("The server sent nothing for 2 seconds (the read timeout, mssql_timeout)"), std::string::npos)
        << text;
    // No lowercase "stopped" line, so the failure is not taken for a stop.
    EXPECT_EQ(text.find("stopped\r\n"), std::string::npos) << text;
}

TEST_F(CommandLineTest, DroppedConnectionFailsOneItemAndTheNextLogsOnAgain) {
    // A server that breaks the connection after sending 200 rows, so Many fails partway and Ten,
    // the next item, has to log on again.
    TestServerProcess dropping({"demo.sql", Fixture("rows.sql")}, {"--drop-after-rows", "200"});
    const std::string session =
        Session("drop.ula",
                "[Load]\nConvertType=TableSetToTableSet\nSourceSchema=dbo\nSelectedItems=Many,Ten\n"
                "TableMaps=-1;Many;To Be Created|-1;Ten;To Be Created\nLoadType=Append\n");
    std::string args = "session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + LogonArgs();
    args = ReplaceAll(args, "mssql_port=" + std::to_string(server->Port()),
                      "mssql_port=" + std::to_string(dropping.Port()));
    const auto r = Run(args);
    EXPECT_EQ(r.status, 1) << r.output;
    const std::string text = ReadFile(log);
    // Many fails and Ten succeeds, which gives one succeeded table.
    EXPECT_NE(text.find("Convert Failed"), std::string::npos) << text;
    EXPECT_NE(text.find("Succeeded 1 tables"), std::string::npos) << text;
    EXPECT_EQ(Count("Ten"), 10);
    // The rows written before the drop stay, and the log says how many.
    const long long kept = Count("Many");
    EXPECT_GT(kept, 0);
    // The log gives the kept rows, grouped as GroupDigits writes them, and warns that an Append
    // rerun would add them a second time.
    EXPECT_NE(text.find(GroupDigits(kept) + " rows were written and kept before the failure; an Append rerun would "
                                            "add them again."),
              std::string::npos)
        << text;
    // The total adds Ten's 10 rows to the rows of Many that were kept.
    EXPECT_NE(text.find("Total Convert Records: " + std::to_string(kept + 10)), std::string::npos) << text;
}

// SIGKILL at random moments of a three-table conversion: every table opens,
// every committed row is there, and the Replace destination holds either
// its old rows or all the new ones. KALVERIN_KILL_TRIALS sets the number of
// trials (a few by default, to keep CI short); the seed is printed.
TEST_F(CommandLineTest, KilledRunsLeaveEveryTableWhole) {
    const char* trialsText = std::getenv("KALVERIN_KILL_TRIALS");
    // Without the variable there are 3 trials. std::atoi gives 0 for a value that is no number,
    // and then no trial runs.
    const int trials = trialsText ? std::atoi(trialsText) : 3;
    // The seed is printed so that a failing set of kill moments can be repeated with
    // KALVERIN_KILL_SEED.
    const unsigned seed = std::getenv("KALVERIN_KILL_SEED") ? std::atoi(std::getenv("KALVERIN_KILL_SEED"))
                                                            : static_cast<unsigned>(time(nullptr));
    std::printf("kill trials: %d, seed: %u (KALVERIN_KILL_SEED)\n", trials, seed);
    srand(seed);
    // Many goes into ManyA and Ten into TenC, both by Append.
    const std::string session =
        Session("kill.ula",
                "[Load]\nConvertType=TableSetToTableSet\nSourceSchema=dbo\nSelectedItems=Many,Ten\n"
                "TableMaps=-1;Many;ManyA|-1;Ten;TenC\nLoadType=Append\n");
    // The Replace of ManyB comes first in the workspace, so an early kill lands in it and a later
    // kill in the Append session.
    const std::string replace = Session("replace.uld",
                                        "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Many\n"
                                        "DestTable=ManyB\nLoadType=1\n");
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial) + ", seed " + std::to_string(seed));
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        // Each trial starts from an empty folder, with ManyA and ManyB keyed on id and TenC
        // without any key.
        Dbf("create table ManyA (id Integer not null, code Varchar(12), amount Numeric(12,2), note Varchar(40), "
            "CONSTRAINT pk_manya PRIMARY KEY(id))");
        Dbf("create table ManyB (id Integer not null, code Varchar(12), amount Numeric(12,2), note Varchar(40), "
            "CONSTRAINT pk_manyb PRIMARY KEY(id))");
        Dbf("create table TenC (id Integer, name Varchar(20))");
        // ManyB holds five old rows with ids -1 to -5, below the new rows' ids, which start at 1.
        // That way old rows and new rows can be told apart.
        for (int i = 1; i <= 5; ++i) Dbf("insert into ManyB values (" + std::to_string(-i) + ", 'old', 0, 'old')");
        const std::string workspace = Session("kill.txt", replace + "\n" + session + "\n");
        const pid_t pid = StartKalverin("workspace=" + ShellQuote(workspace) + LogonArgs(), dir.File("out.txt"));
        // The kill lands anywhere from 100 ms to 2,599 ms after the start.
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + rand() % 2500));
        kill(pid, SIGKILL);
        // The killed child is only waited for; its status is not checked.
        WaitForExit(pid);

        const long long a = Count("ManyA"), b = Count("ManyB"), c = Count("TenC");
        std::printf("trial %d: ManyA %lld, ManyB %lld, TenC %lld rows\n", trial, a, b, c);
        // ManyA must hold whole commits of 1000 rows, or the complete 100,000.
        EXPECT_TRUE(a >= 0 && (a % 1000 == 0 || a == 100000)) << a;
        // The Replace is all or nothing: ManyB holds either its 5 old rows or all 100,000 new
        // ones.
        EXPECT_TRUE(b == 5 || b == 100000) << b;
        // TenC's ten rows are there either all or not at all.
        EXPECT_TRUE(c == 0 || c == 10) << c;
        // The key index agrees with the table: every row is found through it.
        if (a > 0) {
            // A query with a condition on id must count the same rows as the plain count.
            EXPECT_EQ(Query("select count(*) from ManyA where id >= 1"), (std::vector<std::string>{std::to_string(a)}));
        }
        if (b == 100000) {
            // Once the new rows are in place, no old negative id may remain.
            EXPECT_EQ(Query("select min(id) from ManyB"), (std::vector<std::string>{"1"}));
        }
        // Every key index holds exactly one entry per live row, with its key.
        RegisterDBFIndexFiles();
        for (const char* name : {"ManyA", "ManyB"}) {
            auto table = OpenTable(out, name);
            // The table must open with the index hooks attached, which means its key index was
            // found.
            ASSERT_NE(dynamic_cast<TDBFIndexTableHooks*>(table->IndexHooks()), nullptr) << name;
            // IndexMismatch gives an empty text only when the index and the table agree.
            EXPECT_EQ(IndexMismatch(*table), "") << name;
        }
    }
}

TEST_F(CommandLineTest, BatchScriptRunsTheSessionWithTheLogonKeptInTheSessionFile) {
    Dbf("create table Ten (id Integer, name Varchar(20))");
    // A space in the session's name checks the quoting in the batch file.
    const std::string session = Session("my session.uld",
                                        "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\n"
                                        "SourceTable=Ten\nDestTable=Ten\nLoadType=1\n");
    // The source logon that the batch file is made from, password included.
    TMsSqlDBLogonOption source;
    source.Server = "127.0.0.1";
    source.Port = std::to_string(server->Port());
    source.Database = "KalverinDemo";
    source.Authentication = ServerAuthentication;
    source.Username = "kalverin";
    source.Password = "kalverin";
    TDBFDBLogonOption dest;
    dest.Database = out;
    // The creator takes the source and destination logons; OptionsFor gives the options for this
    // session.
    TLogonBatchFileCreator creator(&source, &dest);
    auto options = creator.OptionsFor(session);
    // The batch file is pointed at the built executable.
    options.ProgramPath = Kalverin();
    ASSERT_TRUE(creator.Create(options)) << options.ErrorText;
    // The batch file execs the program by its quoted path, and no mssql_password argument appears
    // anywhere in it.
    EXPECT_NE(ReadFile(options.BatchFile).find("exec \"" + Kalverin() + "\""), std::string::npos);
    EXPECT_EQ(ReadFile(options.BatchFile).find("mssql_password"), std::string::npos);

    // env -u removes the password from the environment, so the run can log on only with what the
    // batch file and the session hold.
    const auto r = RunCommand("env -u KALVERIN_MSSQL_PASSWORD " + ShellQuote(options.BatchFile));
    EXPECT_EQ(r.status, 0) << r.output << ReadFile(options.LogFile);
    EXPECT_EQ(Count("Ten"), 10);
    // The run writes to the log file that the options named.
    EXPECT_NE(ReadFile(options.LogFile).find("Total Convert Records: 10"), std::string::npos);
}

TEST_F(CommandLineTest, LogonThroughTheSshTunnel) {
    // The test is skipped, with the reason, when no SSH server can be run here.
    if (const std::string why = SshServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    TunnelPortLock ports;
    SshServer ssh;
    // The run checks the server's key against the per-user known_hosts file.
    const std::string folder = TestHome() + "/.config/Kalverin";
    std::filesystem::create_directories(folder);
    const auto scan = RunCommand("ssh-keyscan -p " + std::to_string(ssh.Port()) + " 127.0.0.1 2>/dev/null >> " +
                                 ShellQuote(folder + "/known_hosts"));
    ASSERT_EQ(scan.status, 0);
    Dbf("create table Ten (id Integer, name Varchar(20))");
    // The source logon turns the tunnel on with UseSSH=1 and names the SSH host, port and user
    // next to the database server.
    const std::string session = Session(
        "ssh.uld",
        "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Ten\nDestTable=Ten\nLoadType=1\n"
        "[SourceDB]\nServer=127.0.0.1\nPort=" +
            std::to_string(server->Port()) +
            "\nDatabase=KalverinDemo\nAuthentication=SQL Server Authentication\nUsername=kalverin\nUseSSH=1\n"
            "SSHHost=127.0.0.1\nSSHPort=" +
            std::to_string(ssh.Port()) + "\nSSHUserName=" + SshTestUser + "\n[TargetDB]\nDatabase=" + out + "\n");
    // Both passwords come from the environment; the SSH one must never be written into the log.
    const auto r = RunCommand(
        "KALVERIN_MSSQL_PASSWORD=kalverin KALVERIN_SSH_PASSWORD=" + ShellQuote(SshTestPassword()) + " " +
        ShellQuote(Kalverin()) + " session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + " </dev/null");
    EXPECT_EQ(r.status, 0) << r.output << ReadFile(log) << ssh.Log();
    EXPECT_EQ(Count("Ten"), 10);
    EXPECT_EQ(ReadFile(log).find(SshTestPassword()), std::string::npos);
}

// A server that requires encryption converts for a run whose logon checks its
// certificate, given by arguments or kept in the session file; a run that
// will not encrypt is refused and converts nothing.
TEST_F(CommandLineTest, EncryptedLogonWithTheCertificateChecked) {
    // Test certificates for the server, with a CA file that signed them and another that did not.
    const TestCertificates certificates;
    TestServerProcess encrypted(
        {"demo.sql", Fixture("rows.sql")},
        TestCertificates::ServerArgs(certificates.ServerCertificate(), certificates.ServerKey(), true));
    Dbf("create table Eleven (id Integer, name Varchar(20))");
    const std::string load =
        "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Eleven\nDestTable=Eleven\nLoadType=1\n";
    // A logon built by hand, since LogonArgs points at the suite's server; the encryption options
    // are added per run.
    const std::string logon =
        " mssql_server=localhost mssql_port=" + std::to_string(encrypted.Port()) +
        " mssql_database=KalverinDemo mssql_auth=server mssql_username=kalverin dbf_database=" + ShellQuote(out) +
        " dbf_format=dfVisualFoxPro";
    const std::string session = Session("eleven.uld", load);
    // Encryption is required, and the server certificate is checked against the CA file instead of
    // being trusted.
    auto r = Run("session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + logon +
                 " mssql_encrypt=required mssql_trust_cert=no mssql_ca_file=" + ShellQuote(certificates.CaFile()));
    EXPECT_EQ(r.status, 0) << r.output << ReadFile(log);
    // LoadType=1 is Replace, so every successful run leaves exactly 11 rows.
    EXPECT_EQ(Count("Eleven"), 11);

    // The same logon kept in the session's sections, with Encryption, TrustServerCertificate and
    // CAFile in place of the arguments.
    const std::string kept =
        Session("kept.uld", load + "[SourceDB]\nServer=localhost\nPort=" + std::to_string(encrypted.Port()) +
                                "\nDatabase=KalverinDemo\nAuthentication=SQL Server Authentication\nUsername=kalverin\n"
                                "Encryption=Required\nTrustServerCertificate=0\nCAFile=" +
                                certificates.CaFile() + "\n[TargetDB]\nDatabase=" + out + "\n");
    r = Run("session=" + ShellQuote(kept) + " logfile=" + ShellQuote(log));
    EXPECT_EQ(r.status, 0) << r.output << ReadFile(log);
    EXPECT_EQ(Count("Eleven"), 11);

    // mssql_encrypt=off is refused by a server that requires encryption.
    r = Run("session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + logon + " mssql_encrypt=off");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(ReadFile(log).find("Can not via cmd login database KalverinDemo"), std::string::npos) << ReadFile(log);
    // A CA that did not sign the server's certificate, with trust turned off, so the certificate
    // fails the check.
    r = Run("session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + logon +
            " mssql_trust_cert=no mssql_ca_file=" + ShellQuote(certificates.OtherCaFile()));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(ReadFile(log).find("a certificate that does not pass is refused"), std::string::npos) << ReadFile(log);
    // The refused runs wrote nothing, so the count is still 11.
    EXPECT_EQ(Count("Eleven"), 11);
}

TEST_F(CommandLineTest, SecondRunIntoTheSameTableFailsClearlyWhileTheFirstGoesOn) {
    // 1 ms per row: the 3000 rows of the first run take about 3 s.
    TestServerProcess slow({"demo.sql", Fixture("rows.sql")}, {"--row-delay-ms", "1"});
    Dbf("create table Many (id Integer, code Varchar(12), amount Numeric(12,2), note Varchar(40))");
    const std::string session = Session("many.uld",
                                        "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Many\n"
                                        "DestTable=Many\nLoadType=0\nLoadRowsType=Part\nLoadRows=3000\n");
    std::string args = "session=" + ShellQuote(session) + LogonArgs();
    args =
        ReplaceAll(args, "mssql_port=" + std::to_string(server->Port()), "mssql_port=" + std::to_string(slow.Port()));
    const pid_t first = StartKalverin(args + " logfile=" + ShellQuote(dir.File("first.log")), dir.File("first.txt"));
    // After 1.5 s the first run is in the middle of its copy when the second one starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The second run uses the same arguments but its own log.
    const auto second = Run(args + " logfile=" + ShellQuote(log));
    EXPECT_EQ(second.status, 1) << second.output;
    EXPECT_NE(ReadFile(log).find("Convert Failed"), std::string::npos) << ReadFile(log);
    EXPECT_NE(ReadFile(log).find("in use by another process"), std::string::npos) << ReadFile(log);
    // The first run is not disturbed by the second and writes exactly its 3000 rows.
    EXPECT_EQ(WaitForExit(first), 0) << ReadFile(dir.File("first.log"));
    EXPECT_EQ(Count("Many"), 3000);
}

TEST_F(CommandLineTest, FailedItemIsSummarisedAndTheOthersRun) {
    const std::string session =
        Session("three.ula",
                "[Load]\nConvertType=TableSetToTableSet\nSourceSchema=dbo\nSelectedItems=Ten,NoSuchTable,Eleven\n"
                "TableMaps=-1;Ten;To Be Created|-1;NoSuchTable;To Be Created|-1;Eleven;To Be Created\n"
                "LoadType=Append\n");
    const auto r = Run("session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + LogonArgs());
    EXPECT_EQ(r.status, 1) << r.output;
    const std::string text = ReadFile(log);
    const std::string summary[] = {"Total 3 tables",          "Converted 3 tables",
                                   "Succeeded 2 tables",      "Failed (partly) 1 tables",
                                   "Failed (partly) tables:", "DB: KalverinDemo, Table: dbo.NoSuchTable"};
    // Each summary line is searched for from where the previous one was found, so the lines must
    // appear in this order after "End Convert". The "] " matches the end of a log line's prefix.
    size_t at = text.find("End Convert");
    for (const auto& line : summary) {
        const size_t next = text.find("] " + line + "\r\n", at);
        EXPECT_NE(next, std::string::npos) << line << "\n" << text;
        // A line that is not found leaves at where it was, so the later lines are still checked.
        if (next != std::string::npos) at = next;
    }
    EXPECT_EQ(Count("Ten"), 10);
    EXPECT_EQ(Count("Eleven"), 11);
    // No table file may be named NoSuchTable.
    for (const auto& f : std::filesystem::directory_iterator(out)) {
        EXPECT_FALSE(SameText(f.path().stem().string(), "NoSuchTable")) << "a table was made for a missing source";
    }
}

TEST_F(CommandLineTest, OnATerminalTheLogAndProgressAppearOnStandardError) {
    Dbf("create table Many (id Integer, code Varchar(12), amount Numeric(12,2), note Varchar(40))");
    const std::string session = Session("t.uld",
                                        "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Many\n"
                                        "DestTable=Many\nLoadType=0\n");
    // `script` gives the run a terminal.
    const std::string command =
        "KALVERIN_MSSQL_PASSWORD=kalverin " + ShellQuote(Kalverin()) + " session=" + ShellQuote(session) + LogonArgs();
    // script runs the command under a pseudo-terminal, writes its typescript to /dev/null and,
    // through -e, returns the command's exit status.
    const auto r = RunCommand("script -qec " + ShellQuote(command) + " /dev/null </dev/null");
    EXPECT_EQ(r.status, 0) << r.output;
    // The count appears here as "100000 records", without digit grouping.
    for (const char* part : {"Start Convert", "100000 records", "Total Convert Records: 100000", "End Convert"}) {
        EXPECT_NE(r.output.find(part), std::string::npos) << part << "\n" << r.output;
    }
    // The progress line gives a rate in rows per second.
    EXPECT_NE(r.output.find(" rows/s"), std::string::npos) << r.output;
    // No password at a line end on the terminal either.
    EXPECT_EQ(r.output.find("kalverin\r\n"), std::string::npos);
}

TEST_F(CommandLineTest, EveryLoadTypeAndEveryFormat) {
    struct Case {
        const char* format;
        int loadType;                   // 0 Append, 1 Replace, 2 Update, 3 Upsert
        std::vector<std::string> rows;  // "id,name" after the run, by id
    };
    // all holds "1,row 1" to "11,row 11", the rows of Eleven in the form Query gives them.
    const std::vector<std::string> all = [] {
        std::vector<std::string> v;
        for (int i = 1; i <= 11; ++i) v.push_back(std::to_string(i) + ",row " + std::to_string(i));
        return v;
    }();
    // Append keeps the old rows 1, 2 and 12 and adds all eleven new ones. Where they are inserted
    // does not matter, since the vector is sorted next.
    std::vector<std::string> appended = {"1,old", "2,old", "12,old"};
    appended.insert(appended.begin() + 2, all.begin(), all.end());
    // Sorts as "order by id, name desc" does: by the number before the comma (std::stoi stops
    // there), with ties in descending text order, so "1,row 1" comes before "1,old".
    std::sort(appended.begin(), appended.end(), [](const std::string& a, const std::string& b) {
        return std::stoi(a) < std::stoi(b) || (std::stoi(a) == std::stoi(b) && a > b);
    });
    // Replace keeps only the new rows. Update changes only the ids it finds. Upsert updates 1 and
    // 2, inserts 3 to 11 and keeps 12. Append keeps all the old rows beside the new ones.
    const Case cases[] = {
        {"dfdBaseIII", 1, all},
        {"dfdBaseIV", 2, {"1,row 1", "2,row 2", "12,old"}},
        {"dfdBaseV", 3,
         [&] {
             auto v = all;
             v.push_back("12,old");
             return v;
         }()},
        {"dfdBaseVII", 0, appended},
        {"dfFoxPro2", 1, all},
        {"dfVisualFoxPro", 3,
         [&] {
             auto v = all;
             v.push_back("12,old");
             return v;
         }()},
        {"dfHiPerSix", 2, {"1,row 1", "2,row 2", "12,old"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " load type " + std::to_string(c.loadType));
        // A new table, L0 to L6, for each case, in that case's format.
        const std::string table = "L" + std::to_string(n++);
        // The table gets three old rows with ids 1, 2 and 12, where only 1 and 2 are also in
        // Eleven.
        const auto made = RunCommand(ShellQuote(DbfShell()) + " --format " + c.format + " " + ShellQuote(out) + " " +
                                     ShellQuote("create table " + table + " (id Numeric(10,0), name Char(20))") + " " +
                                     ShellQuote("insert into " + table + " values (1, 'old')") + " " +
                                     ShellQuote("insert into " + table + " values (2, 'old')") + " " +
                                     ShellQuote("insert into " + table + " values (12, 'old')"));
        ASSERT_EQ(made.status, 0) << made.output;
        const std::string session =
            Session(table + ".uld",
                    "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Eleven\nDestTable=" + table +
                        "\nLoadType=" + std::to_string(c.loadType) + "\nUpdateKey=id\n");
        const auto r = Run("session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + LogonArgs(c.format));
        EXPECT_EQ(r.status, 0) << r.output << ReadFile(log);
        // trim drops the Char(20) padding, so the names compare as the source wrote them.
        auto rows = Query("select id, trim(name) from " + table + " order by id, name desc");
        // Update finds only the keys that exist: rows 1 and 2 change, 12 stays.
        EXPECT_EQ(rows, c.rows);
    }
}

TEST_F(CommandLineTest, ErrorsToAllowStopsTheItemAsPartlyConverted) {
    // Ids of two digits do not fit the one-digit field: rows 11 and 10 fail first.
    Dbf("create table Narrow (id Numeric(1,0), name Char(20))");
    const std::string base =
        "[Load]\nConvertType=QueryToTable\nSql=select id, name from dbo.Eleven order by id desc\n"
        "DestTable=Narrow\nLoadType=1\nErrorsToAllow=";
    // ErrorsToAllow=1: id 11 fails, then id 10 fails and exceeds the limit. The item stops before
    // the third row, and the Replace leaves the table empty.
    auto r =
        Run("session=" + ShellQuote(Session("e1.ulq", base + "1\n")) + " logfile=" + ShellQuote(log) + LogonArgs());
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(ReadFile(log).find("Maxinum error count (1) exceeded."), std::string::npos) << ReadFile(log);
    EXPECT_EQ(Count("Narrow"), 0);  // stopped before the third row
    // ErrorsToAllow=0 lets the run go past both failures: ids 9 down to 1 are written, which gives
    // 9 rows.
    r = Run("session=" + ShellQuote(Session("e0.ulq", base + "0\n")) + " logfile=" + ShellQuote(log) + LogonArgs());
    EXPECT_EQ(r.status, 1) << r.output;  // partly converted counts as failed
    EXPECT_EQ(Count("Narrow"), 9);
}

// The live rows of a DBF table of the output folder as a reader of its own
// reads them, sorted: dbfread, or for dBASE VII, whose field descriptors
// dbfread does not read, a reader of that level's bytes.
std::vector<std::string> PeerRows(const std::string& folder, const std::string& table, const std::string& format) {
    // dBASE VII gets the reader of that level's bytes; every other format uses the dbfread one.
    const bool level7 = format == "dfdBaseVII";
    const std::string reader = SourceDir() + "/tests/dbf/peers/" + (level7 ? "read_dbase7.py" : "read_dbfread.py");
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // The table file is matched without regard to case.
        if (!SameText(entry.path().filename().string(), table + ".dbf")) continue;
        const auto r = RunCommand("/usr/bin/python3 " + ShellQuote(reader) + " " + ShellQuote(entry.path().string()) +
                                  (level7 ? "" : " _NullFlags"));
        EXPECT_EQ(r.status, 0) << r.output;
        auto rows = SplitLines(r.output);
        // Sorted, so the comparison does not depend on record order.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    ADD_FAILURE() << "no table " << table << " in " << folder;
    return {};
}

// sales.OrderLines by its key of two fields (OrderID, LineNo), checked row by
// row with a reader of its own; the destination holds a line of order 1001 that the
// source lacks, so a match on OrderID alone would overwrite it.
TEST_F(CommandLineTest, UpdateAndUpsertByAKeyOfTwoFields) {
    const std::vector<std::string> untouched = {"1001|2|9|9|9|", "2000|1|5|5|5|"};
    const std::vector<std::string> matched = {"1000|1|1|10|34.9|0.05", "1000|2|3|40|2.49|"};
    // Source rows that the destination lacks; only Upsert adds them.
    const std::vector<std::string> inserted = {"1000|3|2|2|49|0", "1001|1|2|2|49|", "1002|1|3|10|2.49|",
                                               "1003|1|4|100|12.75|0"};
    // Joins the groups and sorts them, in the order PeerRows returns.
    auto sorted = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        std::sort(all.begin(), all.end());
        return all;
    };
    struct Case {
        const char* format;
        int loadType;
        std::vector<std::string> rows;
        std::string counts;  // the first run's counts line
    };
    // Upsert reads 6 and writes 6: 4 inserted, 1 updated, 1 unchanged. Update writes only the 2
    // matched rows and counts the 4 it did not match.
    const Case cases[] = {
        {"dfVisualFoxPro", 3, sorted({untouched, matched, inserted}),
         "Rows read: 6; written: 6 (inserted 4, updated 1, unchanged 1); failed: 0"},
        {"dfdBaseVII", 3, sorted({untouched, matched, inserted}),
         "Rows read: 6; written: 6 (inserted 4, updated 1, unchanged 1); failed: 0"},
        {"dfdBaseIII", 3, sorted({untouched, matched, inserted}),
         "Rows read: 6; written: 6 (inserted 4, updated 1, unchanged 1); failed: 0"},
        {"dfVisualFoxPro", 2, sorted({untouched, matched}),
         "Rows read: 6; written: 2 (inserted 0, updated 1, unchanged 1); not matched: 4; failed: 0"},
        {"dfdBaseVII", 2, sorted({untouched, matched}),
         "Rows read: 6; written: 2 (inserted 0, updated 1, unchanged 1); not matched: 4; failed: 0"},
        {"dfdBaseIII", 2, sorted({untouched, matched}),
         "Rows read: 6; written: 2 (inserted 0, updated 1, unchanged 1); not matched: 4; failed: 0"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " load type " + std::to_string(c.loadType));
        const std::string table = "OL" + std::to_string(n++);
        // Field names in upper case, as they are stored. dBASE III has no index files, so the
        // ORDERID tag below is made only for the other formats.
        std::string statements = ShellQuote("create table " + table +
                                            " (ORDERID Numeric(10,0), LINENO Numeric(5,0), PRODUCTID Numeric(10,0), "
                                            "QUANTITY Numeric(10,0), UNITPRICE Numeric(10,2), DISCOUNT Numeric(5,3))");
        // Where the format has index files, a tag on the first key field finds the candidates.
        if (std::string(c.format) != "dfdBaseIII")
            statements += " " + ShellQuote("create index IX_ORD on " + table + " ORDERID");
        // The destination's four rows: two that the source also has and two that it lacks.
        for (const char* values : {"1000, 1, 1, 1, 34.90, 0.05", "1000, 2, 3, 40, 2.49, null", "1001, 2, 9, 9, 9, null",
                                   "2000, 1, 5, 5, 5, null"})
            statements += " " + ShellQuote("insert into " + table + " values (" + values + ")");
        const auto made =
            RunCommand(ShellQuote(DbfShell()) + " --format " + c.format + " " + ShellQuote(out) + " " + statements);
        ASSERT_EQ(made.status, 0) << made.output;
        const std::string session =
            Session(table + ".uld",
                    "[Load]\nConvertType=TableToTable\nSourceSchema=sales\nSourceTable=OrderLines\n"
                    "DestTable=" +
                        table + "\nLoadType=" + std::to_string(c.loadType) + "\nUpdateKey=ORDERID+LINENO\n");
        const std::string runLog = dir.File(table + ".log");
        auto r = Run("session=" + ShellQuote(session) + " logfile=" + ShellQuote(runLog) + LogonArgs(c.format));
        EXPECT_EQ(r.status, 0) << r.output << ReadFile(runLog);
        // After the first run the table must hold the expected rows, as the reader sees them.
        EXPECT_EQ(PeerRows(out, table, c.format), c.rows);
        std::string text = ReadFile(runLog);
        EXPECT_NE(text.find(c.counts), std::string::npos) << text;
        EXPECT_EQ(text.find("several rows"), std::string::npos) << text;  // no key matched several rows
        // Run again: every row that matched now holds the source's values.
        std::filesystem::remove(runLog);
        // The second run matches every key that exists, so nothing changes.
        r = Run("session=" + ShellQuote(session) + " logfile=" + ShellQuote(runLog) + LogonArgs(c.format));
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(PeerRows(out, table, c.format), c.rows);
        text = ReadFile(runLog);
        // Upsert now finds all 6 rows unchanged, and Update finds its 2, with the same 4 left
        // unmatched.
        const std::string again = c.loadType == 3
                                      ? "written: 6 (inserted 0, updated 0, unchanged 6); failed: 0"
                                      : "written: 2 (inserted 0, updated 0, unchanged 2); not matched: 4; failed: 0";
        EXPECT_NE(text.find(again), std::string::npos) << text;
    }
}

// A source key of two columns becomes one tag over the joined key: its keys
// are the fields as STR builds them, an Upsert by the two fields finds its rows
// through it, and an Append of keys the table holds fails every such row into
// the bad file and leaves the table as it was.
TEST_F(CommandLineTest, ACompositeSourceKeyBecomesOneTagThatRefusesDuplicateKeys) {
    for (const char* format : {"dfVisualFoxPro", "dfdBaseVII", "dfFoxPro2"}) {
        SCOPED_TRACE(format);
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        const std::string create = Session("create.ula",
                                           "[Load]\nConvertType=TableSetToTableSet\nSourceSchema=\n"
                                           "SelectedItems=sales.OrderLines\n"
                                           "TableMaps=-1;sales.OrderLines;To Be Created\nLoadType=Replace\n");
        // "To Be Created" with Replace makes OrderLines from the source, with the source's key as
        // a tag.
        auto r = Run("session=" + ShellQuote(create) + " logfile=" + ShellQuote(log) + LogonArgs(format));
        ASSERT_EQ(r.status, 0) << r.output << ReadFile(log);
        {
            // Inside this block the table is open; it is released before the later runs write to
            // the file.
            RegisterDBFIndexFiles();
            auto table = MakeDBFTable(out, "OrderLines", TDBFFormat::dfdBaseVII);
            ASSERT_TRUE(table->Open());
            auto* hooks = dynamic_cast<TDBFIndexTableHooks*>(table->IndexHooks());
            ASSERT_NE(hooks, nullptr);
            TDBFIndexFile& index = hooks->File();
            // There is just one tag, and it is a candidate, which refuses duplicate keys.
            ASSERT_EQ(index.GetIndexCount(), 1);
            EXPECT_TRUE(index.GetIndexIsCandidate(0));
            const std::string expression = index.GetIndexExpression(0).Text();
            // sscanf reads both widths out of the expression and returns 2 only when both were
            // read.
            int orderWidth = 0, lineWidth = 0;
            ASSERT_EQ(std::sscanf(expression.c_str(), "STR(ORDERID,%d)+STR(LINENO,%d)", &orderWidth, &lineWidth), 2)
                << expression;
            std::vector<std::string> keys;
            for (const auto& [key, recNo] : index.Dump(0)) keys.push_back(key);
            // STR right-justifies a number in its width. Order ids have 4 digits and line numbers
            // 1, so with orderWidth 10 and lineWidth 5 the key of (1000, 1) is 6 spaces, "1000", 4
            // spaces and "1".
            auto key = [&](int order, int line) {
                return std::string(static_cast<size_t>(orderWidth) - 4, ' ') + std::to_string(order) +
                       std::string(static_cast<size_t>(lineWidth) - 1, ' ') + std::to_string(line);
            };
            // Six keys, one for each source row, in key order.
            EXPECT_EQ(keys, (std::vector<std::string>{key(1000, 1), key(1000, 2), key(1000, 3), key(1001, 1),
                                                      key(1002, 1), key(1003, 1)}));
            // Sets an empty index factory again before the block ends.
            SetDBFIndexFactory({});
        }
        const std::string upsert =
            Session("upsert.uld",
                    "[Load]\nConvertType=TableToTable\nSourceSchema=sales\nSourceTable=OrderLines\n"
                    "DestTable=OrderLines\nLoadType=3\nUpdateKey=OrderID+LineNo\n");
        std::filesystem::remove(log);
        // Upsert by the two fields finds every row through the tag, all of them unchanged.
        r = Run("session=" + ShellQuote(upsert) + " logfile=" + ShellQuote(log) + LogonArgs(format));
        EXPECT_EQ(r.status, 0) << r.output << ReadFile(log);
        EXPECT_NE(ReadFile(log).find("written: 6 (inserted 0, updated 0, unchanged 6); failed: 0"), std::string::npos)
            << ReadFile(log);
        // Append: every key is already held.
        const std::string bad = UserDocumentsFolder() + "orderlines_bad.csv";
        // The bad file, named after the table in lower case in the user's documents folder, is
        // removed first so that only this run's rows are counted.
        std::filesystem::remove(bad);
        std::filesystem::remove(log);
        const std::string append =
            Session("append.uld",
                    "[Load]\nConvertType=TableToTable\nSourceSchema=sales\nSourceTable=OrderLines\n"
                    "DestTable=OrderLines\nLoadType=0\n");
        r = Run("session=" + ShellQuote(append) + " logfile=" + ShellQuote(log) + LogonArgs(format));
        const std::string text = ReadFile(log);
        // All 6 rows fail, because every key is already held.
        EXPECT_NE(text.find("failed: 6"), std::string::npos) << text;
        EXPECT_NE(text.find("already holds the key"), std::string::npos) << text;
        // The table is left as it was, with its 6 rows.
        EXPECT_EQ(Count("OrderLines"), 6);
        ASSERT_TRUE(std::filesystem::exists(bad));
        std::string badText = ReadFile(bad);
        // A three-byte marker at the very start is dropped, so the first line's check sees its
        // quote.
        if (badText.rfind("\xEF\xBB\xBF", 0) == 0) badText.erase(0, 3);
        const auto badLines = SplitLines(badText);
        // Each failed row's line starts with a quoted order id beginning with 10 (1000 to 1003);
        // there must be exactly 6 of them.
        EXPECT_EQ(std::count_if(badLines.begin(), badLines.end(),
                                [](const std::string& line) { return line.rfind("\"10", 0) == 0; }),
                  6)
            << ReadFile(bad);
        // An independent reader also sees only the 6 original rows.
        EXPECT_EQ(PeerRows(out, "OrderLines", format).size(), 6u);
    }
}

// A key of one field that matches several destination rows: every one of them
// takes the row's values, and the log counts and names the keys.
TEST_F(CommandLineTest, KeyMatchingSeveralRowsIsCountedAndLogged) {
    // The destination holds three lines of order 1000, all with the values 7.
    Dbf("create table LINES (ORDERID Numeric(10,0), LINENO Numeric(5,0), PRODUCTID Numeric(10,0), "
        "QUANTITY Numeric(10,0), UNITPRICE Numeric(10,2), DISCOUNT Numeric(5,3))");
    for (int line = 1; line <= 3; ++line)
        Dbf("insert into LINES values (1000, " + std::to_string(line) + ", 7, 7, 7, null)");
    const std::string session = Session("several.uld",
                                        "[Load]\nConvertType=TableToTable\nSourceSchema=sales\nSourceTable=OrderLines\n"
                                        "DestTable=LINES\nLoadType=3\nUpdateKey=ORDERID\n");
    const auto r = Run("session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + LogonArgs());
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("key ORDERID=1000 matched 3 rows"), std::string::npos) << text;
    EXPECT_NE(text.find("keys that matched several rows: 3"), std::string::npos) << text;
    // The last source line of order 1000 is what all three hold.
    EXPECT_EQ(Query("select LINENO, QUANTITY from LINES where ORDERID = 1000 order by LINENO"),
              (std::vector<std::string>{"3,2", "3,2", "3,2"}));
}

// Argument values the run cannot use end it before anything else, with one
// line naming the argument and what it takes; a file that holds no session
// is refused before the logon.
TEST_F(CommandLineTest, BadArgumentValuesAndFilesThatHoldNoSession) {
    Dbf("create table Eleven (id Integer, name Varchar(20))");
    const std::string good = Session("ok.uld",
                                     "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Eleven\n"
                                     "DestTable=Eleven\nLoadType=1\n");
    // Leading spaces in these pieces let the cases join them with no separator of their own.
    const std::string session = " session=" + ShellQuote(good);
    const std::string dbf = " dbf_database=" + ShellQuote(out);
    struct Case {
        std::string args;
        std::string line;
    };
    // Each case must give status 2 and exactly its one line plus a newline on the output, nothing
    // else.
    const Case cases[] = {
        {session + dbf + " dbf_format=dBase9",
         "kalverin: dbf_format=dBase9 is not valid: dbf_format takes dfdBaseIII, dfdBaseIV, dfdBaseV, dfdBaseVII, "
         "dfFoxPro2, dfVisualFoxPro or dfHiPerSix"},
        {session + " mssql_server=127.0.0.1 mssql_auth=kerberos",
         "kalverin: mssql_auth=kerberos is not valid: "
         "mssql_auth takes server or windows"},
        {session + " mssql_server=127.0.0.1 mssql_port=notaport",
         "kalverin: mssql_port=notaport is not valid: mssql_port takes a port number from 1 to 65535"},
        {session + " mssql_server=127.0.0.1 mssql_port=70000",
         "kalverin: mssql_port=70000 is not valid: mssql_port takes a port number from 1 to 65535"},
        {session + dbf + " dbf_codepage=latin",
         "kalverin: dbf_codepage=latin is not valid: dbf_codepage takes a code page number such as 1252"},
        {session + dbf + " dbf_unicode=maybe",
         "kalverin: dbf_unicode=maybe is not valid: dbf_unicode takes true or false"},
        // A name given twice: the later value is never silently dropped.
        {session + " mssql_server=127.0.0.1 mssql_port=1433 mssql_port=notaport",
         "kalverin: mssql_port= is given twice; give it once: mssql_port takes a port number from 1 to 65535"},
        {session + " Session=other.uld" + dbf,
         "kalverin: session= is given twice; give it once: session takes the path of a session file (.uld, .ulq, "
         ".uls or .ula)"},
        {session + dbf + " dbf_database=/tmp",
         "kalverin: dbf_database= is given twice; give it once: dbf_database takes the folder of the DBF tables"},
        {session + dbf + " dbf_format=dfVisualFoxPro dbf_format=dfdBaseIII",
         "kalverin: dbf_format= is given twice; give it once: dbf_format takes dfdBaseIII, dfdBaseIV, dfdBaseV, "
         "dfdBaseVII, dfFoxPro2, dfVisualFoxPro or dfHiPerSix"},
        {session + dbf + " jobs=1 jobs=99",
         "kalverin: jobs= is given twice; give it once: jobs takes a number of items from 1 to 16"},
        // Empty values, and timeouts that are no number of seconds.
        {session + " mssql_server=127.0.0.1 mssql_port=",
         "kalverin: mssql_port= is empty: mssql_port takes a port number from 1 to 65535"},
        {session + dbf + " dbf_format=",
         "kalverin: dbf_format= is empty: dbf_format takes dfdBaseIII, dfdBaseIV, dfdBaseV, dfdBaseVII, dfFoxPro2, "
         "dfVisualFoxPro or dfHiPerSix"},
        {" source_table=dbo.Eleven dest_table=" + dbf,
         "kalverin: dest_table= is empty: dest_table takes the name of a DBF table"},
        {session + " mssql_server=127.0.0.1 mssql_timeout=-5",
         "kalverin: mssql_timeout=-5 is not valid: mssql_timeout takes a number of seconds from 0 (no limit) to "
         "31536000"},
        {session + " mssql_server=127.0.0.1 mssql_timeout=abc",
         "kalverin: mssql_timeout=abc is not valid: mssql_timeout takes a number of seconds from 0 (no limit) to "
         "31536000"},
    };
    // Each case is checked for status 2 and for exactly its one line of output.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const auto r = Run(c.args);
        // The run is refused before anything else happens, with status 2.
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_EQ(r.output, c.line + "\n");
    }
    // Format names are read as the logon reads them: without "df" and in any case.
    EXPECT_EQ(Run(session + " logfile=" + ShellQuote(log) + LogonArgs("visualfoxpro")).status, 0) << ReadFile(log);
    // What batch files write empty (no password, no log file), and null_if once per field, still run.
    EXPECT_EQ(Run(session + " logfile= dbf_password= dbf_username=" + LogonArgs()).status, 0) << ReadFile(log);
    // null_if may appear once for each field, and a copy given by source_table alone still
    // succeeds.
    EXPECT_EQ(Run(" source_table=dbo.Eleven null_if=name:x null_if=id:0" + LogonArgs()).status, 0);

    // Not a session: refused, naming the file, and no logon is tried (the port has no server).
    for (const std::string& text : {std::string("not an ini file at all\n"), std::string("[TargetDB]\nDBType=DBF\n")}) {
        // Two files that hold no session: text that is not an ini file, and an ini file with no
        // [Load] section.
        SCOPED_TRACE(text);
        const std::string file = Session("notes.uld", text);
        std::filesystem::remove(log);
        // Port 1 has no server, so any attempt to log on would fail and show up in the log.
        const auto r = Run("session=" + ShellQuote(file) + " logfile=" + ShellQuote(log) +
                           " mssql_server=127.0.0.1 mssql_port=1 mssql_auth=server mssql_username=u" + dbf);
        EXPECT_EQ(r.status, 1) << r.output;
        // Both finds give the same position only when the first "session file: " line is this one.
        // If neither text were there, both would be npos, which the next check rules out.
        EXPECT_EQ(ReadFile(log).find("session file: " + file + " holds no session: it has no [Load] section."),
                  ReadFile(log).find("session file: "))
            << ReadFile(log);
        EXPECT_NE(ReadFile(log).find("holds no session"), std::string::npos) << ReadFile(log);
        // No "login" text, since no logon was tried.
        EXPECT_EQ(ReadFile(log).find("login"), std::string::npos) << ReadFile(log);
    }
}
