// Incremental loads end to end: `kalverin` runs sessions whose items name a
// watermark column against the test server; the source changes between the
// runs, the log's row counts show what each run read, and dbfread (an
// independent reader) shows that the DBF tables hold exactly the source's
// rows. A run killed between its last commit and the saving of the
// watermark is repeated by the next run, nothing skipped.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "KalverinRunTest.h"
#include "TestConnections.h"
#include "TestServerProcess.h"
#include "TestSupport.h"
#include "base/IniFile.h"
#include "base/TextUtil.h"
#include "db/UniQuery.h"

using namespace kalverin;
using namespace kalverin::test;

namespace {

class IncrementalTest : public KalverinRunTest {
protected:
    static void SetUpTestSuite() {
        StartServer({Fixture("incremental.sql")});
        source = ConnectTestServer(*server).release();
    }
    static void TearDownTestSuite() {
        delete source;
        source = nullptr;
        KalverinRunTest::TearDownTestSuite();
    }

    std::string Args(const std::string& session) const {
        return "session=" + ShellQuote(session) + " logfile=" + ShellQuote(log) + TestServerLogonArgs(*server) +
               " dbf_database=" + ShellQuote(out) + " dbf_format=dfVisualFoxPro";
    }
    std::string Command(const std::string& session, const std::string& more = "") const {
        return "KALVERIN_MSSQL_PASSWORD=kalverin " + ShellQuote(Kalverin()) + " " + Args(session) + more +
               " </dev/null";
    }
    // Runs the session and returns what this run added to the log.
    std::string Run(const std::string& session, int expectedStatus = 0, const std::string& more = "") const {
        const size_t before = FileExists(log) ? ReadFile(log).size() : 0;
        const auto r = RunCommand(Command(session, more));
        const std::string text = FileExists(log) ? ReadFile(log).substr(before) : std::string();
        EXPECT_EQ(r.status, expectedStatus) << r.output << text;
        return text;
    }
    // The source's rows of `sql` in the same form.
    static std::vector<std::string> SourceRows(const std::string& sql) {
        TUniQuery query(source);
        query.SQL = sql;
        query.Open();
        std::vector<std::string> lines;
        for (; !query.Eof(); query.Next()) {
            std::string line;
            for (size_t i = 0; i < query.FieldCount(); ++i) line += (i ? "|" : "") + Trim(query.Field(i).AsString());
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    static void Change(const std::string& sql) { RunStatements(*source, sql); }
    static std::string Remembered(const std::string& session, const std::string& item) {
        return TIniFile(session + ".watermarks", false).ReadString(item, "Value");
    }

    static inline TUniConnection* source = nullptr;
};

void ExpectContains(const std::string& text, const std::string& part) {
    EXPECT_NE(text.find(part), std::string::npos) << "missing \"" << part << "\" in\n" << text;
}

}  // namespace

// One table per kind of watermark: the first run converts every row and
// remembers the highest value; after inserts and updates at the source the
// next run reads only the changed rows (down to a tenth of a microsecond of a
// datetime2(7), a datetime's 1/300 s) and upserts them by the primary key; a
// run without changes reads nothing.
TEST_F(IncrementalTest, LaterRunsReadOnlyTheRowsThatChanged) {
    struct Case {
        const char* table;
        const char* watermark;
        const char* columns;  // converted, as the DBF table's fields
        const char* change;   // statements run at the source after the first run
        int rowsBefore, changedRows, rowsAfter;
    };
    const Case cases[] = {
        {"Stock", "Version", "ItemID, Name, Qty",
         "insert into dbo.Stock (ItemID, Name, Qty) values (6, N'Pin', 60);"
         "update dbo.Stock set Qty = 21 where ItemID = 2",
         5, 2, 6},
        {"Ledger", "EntryID", "EntryID, Memo",
         "insert into dbo.Ledger (EntryID, Memo) values (103, 'tax'), (104, 'fee')", 3, 2, 5},
        {"Changes", "ChangedAt", "ID, Note",
         "update dbo.Changes set Note = 'two again', ChangedAt = '2026-01-01 10:00:00.1234568' where ID = 2", 3, 1, 3},
        {"Stamped", "ModifiedAt", "ID, Note",
         "update dbo.Stamped set Note = 'two again', ModifiedAt = '2026-01-01 10:00:00.007' where ID = 2", 2, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const std::string table = c.table;
        const std::vector<std::string> columns = Split(c.columns, ',');
        std::string fields, destFields, selected;
        for (size_t i = 0; i < columns.size(); ++i) {
            const std::string name = Trim(columns[i]);
            fields += std::string(i ? ", " : "") + name +
                      (name == "Name" || name == "Memo" || name == "Note" ? " Char(40)"
                       : name == "EntryID"                                ? " Numeric(12,0)"
                                                                          : " Integer");
            destFields += std::string(i ? "|" : "") + name + ";;;NULL";
            selected += std::string(i ? "|" : "") + std::to_string(i + 1);
        }
        Dbf("create table " + table + " (" + fields + ")");
        const std::string session =
            Session(table + ".uld", "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=" + table +
                                        "\nColumns=" + selected + "\nDestTable=" + table + "\nLoadType=1\nDestFields=" +
                                        destFields + "\nWatermark=" + c.watermark + "\nErrorsToAllow=0\n");
        const std::string item = "dbo." + table + " -> " + table;
        const std::string select = "select " + std::string(c.columns) + " from dbo." + table;

        std::string text = Run(session);
        ExpectContains(text, "Rows read: " + std::to_string(c.rowsBefore) + ";");
        ExpectContains(text, "skipped by the watermark: 0");
        EXPECT_EQ(DbfRows(table), SourceRows(select));
        const std::string first = Remembered(session, item);
        EXPECT_FALSE(first.empty()) << ReadFile(session + ".watermarks");
        struct stat st {};
        ASSERT_EQ(::stat((session + ".watermarks").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        Change(c.change);
        text = Run(session);
        ExpectContains(text, "Rows read: " + std::to_string(c.changedRows) + ";");
        ExpectContains(text, "skipped by the watermark: " + std::to_string(c.rowsAfter - c.changedRows));
        ExpectContains(text, "they are upserted by");
        EXPECT_EQ(DbfRows(table), SourceRows(select));
        EXPECT_NE(Remembered(session, item), first);

        text = Run(session);
        ExpectContains(text, "Rows read: 0;");
        ExpectContains(text, "skipped by the watermark: " + std::to_string(c.rowsAfter));
        EXPECT_EQ(DbfRows(table), SourceRows(select));
    }
}

// A many-to-many item names its watermark among its keys in "TableMaps". The
// run that creates the destination table converts every row whatever is
// remembered; the next reads the changed rows, and the rowversion itself
// arrives in the table as its 16 hexadecimal digits.
TEST_F(IncrementalTest, ManyTablesItemWithAWatermark) {
    Change(
        "create table dbo.Parts (PartID int not null primary key, Title varchar(20) not null, Rev rowversion);"
        "insert into dbo.Parts (PartID, Title) values (1, 'gear'), (2, 'shaft'), (3, 'belt');"
        "create table dbo.Shelves (ShelfID int not null primary key, Aisle int not null);"
        "insert into dbo.Shelves (ShelfID, Aisle) values (1, 7), (2, 7), (3, 8), (4, 9)");
    const std::string session =
        Session("all.ula",
                "[Load]\nConvertType=TableSetToTableSet\nSourceSchema=dbo\nSelectedItems=Parts,Shelves\n"
                "TableMaps=-1;Parts;To Be Created;Watermark=Rev|-1;Shelves;To Be Created\nLoadType=Replace\n");
    // A value remembered from another destination does not count.
    WriteFile(session + ".watermarks", "[dbo.Parts -> Parts]\nColumn=Rev\nValue=00000000FFFFFFFF\nSource=x\nDest=y\n");
    std::string text = Run(session);
    ExpectContains(text, "every row is read");
    ExpectContains(text, "Rows read: 3;");
    const std::string select = "select PartID, Title, Rev from dbo.Parts";
    EXPECT_EQ(DbfRows("Parts"), SourceRows(select));

    // Items running side by side remember their values in the session's file too.
    Change("update dbo.Parts set Title = 'long belt' where PartID = 3");
    text = Run(session, 0, " jobs=2");
    ExpectContains(text, "Rows read: 1; written: 1 (inserted 0, updated 1, unchanged 0)");
    ExpectContains(text, "skipped by the watermark: 2");
    ExpectContains(text, "Rows read: 4;");  // the item without a watermark reads every row
    EXPECT_EQ(DbfRows("Parts"), SourceRows(select));
    Change("update dbo.Parts set Title = 'gear wheel' where PartID = 1");
    ExpectContains(Run(session, 0, " jobs=2"), "Rows read: 1; written: 1 (inserted 0, updated 1, unchanged 0)");
    EXPECT_EQ(DbfRows("Parts"), SourceRows(select));
}

// Killed after the item's last commit but before the watermark was saved
// (the save waits on a FIFO put where the file is written): the committed
// rows stay, the old value stays remembered, and the next run reads the
// same rows again and upserts them, so no row is lost or doubled.
TEST_F(IncrementalTest, RunKilledBeforeTheWatermarkIsSavedIsRepeated) {
    Change(
        "create table dbo.Bins (BinID int not null primary key, Label varchar(20) not null, Rv rowversion);"
        "insert into dbo.Bins (BinID, Label) values (1, 'a'), (2, 'b'), (3, 'c')");
    Dbf("create table Bins (BinID Integer, Label Char(20))");
    const std::string session =
        Session("bins.uld",
                "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Bins\nColumns=1|2\n"
                "DestTable=Bins\nLoadType=0\nDestFields=BinID;;;NULL|Label;;;NULL\nWatermark=Rv\n");
    const std::string item = "dbo.Bins -> Bins";
    const std::string select = "select BinID, Label from dbo.Bins";
    Run(session);
    const std::string first = Remembered(session, item);
    ASSERT_FALSE(first.empty());

    Change("insert into dbo.Bins (BinID, Label) values (4, 'd'); update dbo.Bins set Label = 'bb' where BinID = 2");
    const std::string fifo = session + ".watermarks.tmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::string command = "KALVERIN_MSSQL_PASSWORD=kalverin exec " + ShellQuote(Kalverin()) + " " +
                                    Args(session) + " </dev/null >/dev/null 2>&1";
        ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
        ::_exit(127);
    }
    // Wait until a thread of the run blocks opening the FIFO: its rows are committed.
    bool blocked = false;
    for (int i = 0; i < 1200 && !blocked; ++i) {
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
            blocked = blocked || ReadFile(task.path().string() + "/wchan") == "wait_for_partner";
        if (!blocked) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::filesystem::remove(fifo);
    ASSERT_TRUE(blocked) << ReadFile(log);
    EXPECT_EQ(DbfRows("Bins"), SourceRows(select));  // committed before the kill
    EXPECT_EQ(Remembered(session, item), first);

    const std::string text = Run(session);
    // The killed run had written them: the same values, found again.
    ExpectContains(text, "Rows read: 2; written: 2 (inserted 0, updated 0, unchanged 2)");
    EXPECT_EQ(DbfRows("Bins"), SourceRows(select));
    EXPECT_NE(Remembered(session, item), first);
}

// What a watermark cannot do is refused before any row is read, naming the
// column; a row that fails keeps the remembered value where it was, so the
// next run reads that row again.
TEST_F(IncrementalTest, RefusalsAndFailedRowsLeaveTheWatermarkWhereItWas) {
    Dbf("create table Notes (ID Integer, Note Char(3))");
    struct Refusal {
        const char* keys;
        const char* message;
    };
    const Refusal refusals[] = {
        {"Watermark=Note", "cannot serve as a watermark"},
        {"Watermark=NoSuchColumn", "The watermark column NoSuchColumn is not a column of"},
        {"Watermark=ModifiedAt\nLoadRowsType=Part\nLoadRows=1", "cannot be combined with converting part of the rows"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.keys);
        const std::string session =
            Session("notes.uld",
                    "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Stamped\n"
                    "Columns=1|2\nDestTable=Notes\nLoadType=0\nDestFields=ID;;;NULL|Note;;;NULL\n" +
                        std::string(r.keys) + "\n");
        ExpectContains(Run(session, 1), r.message);
        EXPECT_FALSE(FileExists(session + ".watermarks"));
    }
    std::filesystem::remove(dir.File("notes.uld"));

    // Note is Char(3) and strict: "two again" fails its row.
    const std::string session = Session("strict.uld",
                                        "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Stamped\n"
                                        "Columns=1|2\nDestTable=Notes\nLoadType=1\nDestFields=ID;;;NULL|Note;;;NULL\n"
                                        "Strict=1\nWatermark=ModifiedAt\n");
    Change("update dbo.Stamped set Note = 'two again' where ID = 2");
    // An empty remembered value is no value: every row is read.
    WriteFile(session + ".watermarks", "[dbo.Stamped -> Notes]\nColumn=ModifiedAt\nValue=\n");
    const std::string text = Run(session, 1);
    ExpectContains(text, "no value is remembered; every row is read");
    ExpectContains(text, "Rows read: 2;");
    ExpectContains(text, "failed: 1");
    EXPECT_TRUE(Remembered(session, "dbo.Stamped -> Notes").empty());
    Change("update dbo.Stamped set Note = 'two' where ID = 2");
    ExpectContains(Run(session), "Rows read: 2;");
    EXPECT_FALSE(Remembered(session, "dbo.Stamped -> Notes").empty());
}

// A query item is narrowed as a whole (its rows above the watermark), and
// with no primary key to go by its changed rows are matched by UpdateKey.
TEST_F(IncrementalTest, QueryItemReadsTheChangedRowsOfItsResult) {
    Change(
        "create table dbo.Tools (ToolID int not null primary key, Kind varchar(10) not null, Rv rowversion);"
        "insert into dbo.Tools (ToolID, Kind) values (1, 'saw'), (2, 'drill'), (3, 'saw'), (4, 'file')");
    Dbf("create table Saws (ToolID Integer, Kind Char(10))");
    const std::string query = "select ToolID, Kind, Rv from dbo.Tools where Kind = 'saw';";
    const std::string session =
        Session("saws.ulq", "[Load]\nConvertType=QueryToTable\nSql=" + query +
                                "\nColumns=1|2\nDestTable=Saws\nLoadType=0\nDestFields=ToolID;;;NULL|Kind;;;NULL\n"
                                "UpdateKey=ToolID\nWatermark=Rv\n");
    const std::string select = "select ToolID, Kind from dbo.Tools where Kind = 'saw'";
    ExpectContains(Run(session), "Rows read: 2;");
    EXPECT_EQ(DbfRows("Saws"), SourceRows(select));

    Change("update dbo.Tools set Kind = 'saw' where ToolID = 4; update dbo.Tools set Kind = 'drill' where ToolID = 2");
    const std::string text = Run(session);
    ExpectContains(text, "Rows read: 1; written: 1 (inserted 1, updated 0, unchanged 0)");
    ExpectContains(text, "skipped by the watermark: 2");
    EXPECT_EQ(DbfRows("Saws"), SourceRows(select));
}

// watermark= on the one-table command line: without a saved session the
// value is kept in the per-user folder, with save_session= beside the saved
// file; arguments that cannot go with it are refused with status 2.
TEST_F(IncrementalTest, OneTableCommandLineWithAWatermark) {
    Change(
        "create table dbo.Receipts (ReceiptID bigint not null primary key, Amount int not null);"
        "insert into dbo.Receipts (ReceiptID, Amount) values (1, 10), (2, 20)");
    const std::string base =
        "KALVERIN_MSSQL_PASSWORD=kalverin " + ShellQuote(Kalverin()) + " logfile=" + ShellQuote(log) +
        TestServerLogonArgs(*server) + " dbf_database=" + ShellQuote(out) +
        " dbf_format=dfVisualFoxPro source_table=dbo.Receipts create=yes watermark=ReceiptID verify=count";
    auto run = [&](const std::string& more) {
        const size_t before = FileExists(log) ? ReadFile(log).size() : 0;
        const auto r = RunCommand(base + more + " </dev/null");
        const std::string text = ReadFile(log).substr(before);
        EXPECT_EQ(r.status, 0) << r.output << text;
        return text;
    };
    const std::string select = "select ReceiptID, Amount from dbo.Receipts";
    const std::string kept = TestHome() + "/.config/Kalverin/command-line.watermarks";
    std::filesystem::remove(kept);
    ExpectContains(run(""), "Rows read: 2;");
    EXPECT_EQ(TIniFile(kept, false).ReadString("dbo.Receipts -> Receipts", "Value"), "2");
    Change("insert into dbo.Receipts (ReceiptID, Amount) values (3, 30)");
    ExpectContains(run(""), "Rows read: 1;");
    EXPECT_EQ(DbfRows("Receipts"), SourceRows(select));

    const std::string saved = dir.File("receipts.uld");
    Change("insert into dbo.Receipts (ReceiptID, Amount) values (4, 40)");
    // The saved session's own file has no value yet: every row once more, upserted into the rows there.
    ExpectContains(run(" save_session=" + ShellQuote(saved) + " run=yes"), "Rows read: 4;");
    EXPECT_NE(ReadFile(saved).find("Watermark=ReceiptID"), std::string::npos);
    EXPECT_EQ(TIniFile(saved + ".watermarks", false).ReadString("dbo.Receipts -> Receipts", "Value"), "4");
    ExpectContains(Run(saved), "Rows read: 0;");
    EXPECT_EQ(DbfRows("Receipts"), SourceRows(select));

    const std::pair<const char*, const char*> refused[] = {
        {" rows=5", "watermark= cannot go with rows= or skip="},
        {" load=none", "watermark= and load=none cannot go together"},
    };
    for (const auto& [more, message] : refused) {
        const auto r = RunCommand(base + more + " </dev/null");
        EXPECT_EQ(r.status, 2) << more << ": " << r.output;
        ExpectContains(r.output, message);
    }
    const auto query = RunCommand("KALVERIN_MSSQL_PASSWORD=kalverin " + ShellQuote(Kalverin()) +
                                  TestServerLogonArgs(*server) + " dbf_database=" + ShellQuote(out) +
                                  " source_query='select 1 as a' dest_table=Q watermark=a </dev/null");
    EXPECT_EQ(query.status, 2) << query.output;
    ExpectContains(query.output, "watermark= with a query needs key=");
}
