// One table without a session file, end to end: the built `kalverin` run
// with source_table= / source_query= and their arguments against the test
// server, the saved equivalent session run again, and verify=count|full
// passing on every load type and failing, row and column named, when the
// DBF table was changed behind the run's back. Tables are read back with
// kalverin-dbf.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "KalverinRunTest.h"
#include "TestConnections.h"
#include "TestServerProcess.h"
#include "TestSupport.h"
#include "base/TextUtil.h"
#include "dbf/formats/DBFDBase.h"
#include "dbf/index/DBFIndexFile.h"
#include "dbf/index/DBFIndexTableHooks.h"

using namespace kalverin;
using namespace kalverin::test;

namespace {

class OneTableTest : public KalverinRunTest {
protected:
    static void SetUpTestSuite() { StartServer({"demo.sql", Fixture("rows.sql")}); }

    std::string LogonArgs(const std::string& folder) const {
        return TestServerLogonArgs(*server) + " dbf_database=" + ShellQuote(folder) + " dbf_format=dfVisualFoxPro";
    }
    // kalverin with the logon on folder `out` and a log file; the SQL Server
    // password comes from the environment.
    CommandResult Run(const std::string& args, const std::string& folder = "") const {
        return RunCommand("KALVERIN_MSSQL_PASSWORD=kalverin " + ShellQuote(Kalverin()) + " " + args +
                          " logfile=" + ShellQuote(log) + LogonArgs(folder.empty() ? out : folder) + " </dev/null");
    }
    std::string Log() const { return ReadFile(log); }
    static std::vector<std::string> Ids(int from, int to) {
        std::vector<std::string> ids;
        for (int i = from; i <= to; ++i) ids.push_back(std::to_string(i));
        return ids;
    }
};

}  // namespace

TEST_F(OneTableTest, TablesAndQueriesIntoNewTablesWithTheirArguments) {
    WriteFile(dir.File("q.sql"), "select id, name\r\nfrom dbo.Ten\r\nwhere id > 7\r\n");
    struct Case {
        std::string args;
        std::string table;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"source_table=dbo.Eleven dest_table=E_ALL", "E_ALL", Ids(1, 11)},
        {"source_table=dbo.Eleven dest_table=E_WIN rows=2 skip=3", "E_WIN", Ids(4, 5)},
        {"source_table=dbo.Eleven dest_table=E_SKIP skip=9", "E_SKIP", Ids(10, 11)},
        {"source_table=dbo.Eleven dest_table=E_ROWS rows=3", "E_ROWS", Ids(1, 3)},
        {"source_query='select id, name from dbo.Ten where id <= 3' dest_table=Q_TEXT", "Q_TEXT", Ids(1, 3)},
        {"source_query_file=" + ShellQuote(dir.File("q.sql")) + " dest_table=Q_FILE", "Q_FILE", Ids(8, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto r = Run(c.args + " create=yes verify=full");
        EXPECT_EQ(r.status, 0) << r.output << Log();
        EXPECT_EQ(Query("select id from " + c.table + " order by id"), c.ids);
    }
    // A table made from a source table has the source's key as an index tag.
    EXPECT_TRUE(std::filesystem::exists(out + "/E_ALL.cdx") || std::filesystem::exists(out + "/E_ALL.CDX"));
    EXPECT_NE(Log().find("Verify Full: the destination holds the source's rows"), std::string::npos) << Log();
    // dest_table defaults to the source table's name; the table exists now,
    // so a second run maps the columns by name and appends: the primary key's
    // tag refuses the keys the table holds, and the count shows it.
    ASSERT_EQ(Run("source_table=dbo.Ten create=yes").status, 0) << Log();
    EXPECT_EQ(Run("source_table=dbo.Ten create=yes verify=count errors=100").status, 1) << Log();
    EXPECT_NE(Log().find("already holds the key id=10"), std::string::npos) << Log();
    EXPECT_EQ(Query("select count(*) from Ten"), (std::vector<std::string>{"10"}));
}

// dbf_lowercase_names=yes: the created table's files are named in lower case.
TEST_F(OneTableTest, LowerCaseFileNamesForCreatedTables) {
    TempDir lower;
    const auto r =
        Run("source_table=dbo.Ten dest_table=Customers create=yes verify=full dbf_lowercase_names=yes", lower.Path());
    ASSERT_EQ(r.status, 0) << r.output << Log();
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(lower.Path())) files.push_back(f.path().filename());
    EXPECT_NE(std::find(files.begin(), files.end(), "customers.dbf"), files.end());
    for (const auto& file : files) EXPECT_EQ(file, LowerAscii(file));
    EXPECT_EQ(Query("select count(*) from Customers", lower.Path()), (std::vector<std::string>{"10"}));
}

TEST_F(OneTableTest, VerificationPassesOnEveryLoadType) {
    // Replace, then Append twice, into one table, then Update and Upsert by key
    // into another: each verified in full and by count.
    for (const char* mode : {"full", "count"}) {
        SCOPED_TRACE(mode);
        const std::string verify = std::string(" verify=") + mode;
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        // Made from a query, L has no primary key: the appends may repeat ids.
        ASSERT_EQ(
            Run("source_query='select id, name from dbo.Ten' dest_table=L load=replace create=yes" + verify).status, 0)
            << Log();
        ASSERT_EQ(Run("source_table=dbo.Ten dest_table=L load=append" + verify).status, 0) << Log();
        ASSERT_EQ(Run("source_table=dbo.Eleven dest_table=L load=append rows=4 skip=2" + verify).status, 0) << Log();
        EXPECT_EQ(Query("select count(*) from L"), (std::vector<std::string>{"24"}));

        ASSERT_EQ(
            Run("source_query='select id, name from dbo.Ten where id <= 5' dest_table=K create=yes" + verify).status, 0)
            << Log();
        ASSERT_EQ(Run("source_table=dbo.Ten dest_table=K load=upsert key=id" + verify).status, 0) << Log();
        ASSERT_EQ(Run("source_query='select id, code as name from dbo.Many where id between 8 and 10' dest_table=K "
                      "load=update key=id" +
                      verify)
                      .status,
                  0)
            << Log();
        EXPECT_EQ(Query("select name from K where id = 9"), (std::vector<std::string>{"C9"}));
        EXPECT_EQ(Query("select count(*) from K"), (std::vector<std::string>{"10"}));
    }
}

TEST_F(OneTableTest, VerifyWithoutConvertingNamesTheChangedRowAndColumn) {
    ASSERT_EQ(Run("source_table=dbo.Eleven dest_table=V load=replace create=yes verify=full").status, 0) << Log();
    // Untouched, the table verifies in both forms, by position and by key.
    for (const char* args : {"verify=full", "verify=count", "key=id verify=full", ""}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Run(std::string("source_table=dbo.Eleven dest_table=V load=none ") + args).status, 0) << Log();
    }
    EXPECT_EQ(Query("select count(*) from V"), (std::vector<std::string>{"11"}));

    Dbf("update V set name = 'row seven' where id = 7");
    struct Case {
        std::string args;
        std::string says;
    };
    const Case cases[] = {
        {"verify=full", "row 7 (record 7), column name: source 'row 7', destination 'row seven'"},
        {"key=id verify=full", "row 7 (id='7'), column name: source 'row 7', destination 'row seven'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::filesystem::remove(log);
        const auto r = Run("source_table=dbo.Eleven dest_table=V load=none " + c.args);
        EXPECT_EQ(r.status, 1) << r.output << Log();
        EXPECT_NE(Log().find(c.says), std::string::npos) << Log();
        EXPECT_NE(Log().find("Verify Full failed for 1 of 1"), std::string::npos) << Log();
    }
    // An index entry lost behind the table's back (the rows still compare
    // equal): the check of the table's indexes finds it.
    Dbf("update V set name = 'row 7' where id = 7");
    Dbf("create index byid on V id");
    ASSERT_EQ(Run("source_table=dbo.Eleven dest_table=V load=none verify=full").status, 0) << Log();
    {
        RegisterDBFIndexFiles();
        auto table = MakeDBFTable(out, "V", TDBFFormat::dfVisualFoxPro);
        ASSERT_TRUE(table->Open());
        auto* hooks = dynamic_cast<TDBFIndexTableHooks*>(table->IndexHooks());
        ASSERT_NE(hooks, nullptr) << "V has no index";
        TDBFIndexFile& index = hooks->File();
        table->SetRecno(2);
        ASSERT_TRUE(table->ReadRecord());
        const int field = index.GetIndexExpression(0).FieldNo;
        ASSERT_TRUE(index.Delete(0, 3, index.GetIndexKeyData(0, table->GetFieldValue(field))));
        table->Close();
    }
    std::filesystem::remove(log);
    EXPECT_EQ(Run("source_table=dbo.Eleven dest_table=V load=none verify=full").status, 1) << Log();
    EXPECT_NE(Log().find("CHECK TABLE V found 1 problem"), std::string::npos) << Log();
    Dbf("reindex V");
    ASSERT_EQ(Run("source_table=dbo.Eleven dest_table=V load=none verify=full").status, 0) << Log();

    // A lost row: the count says so, and a key names the row that is missing.
    Dbf("delete from V where id = 4");
    std::filesystem::remove(log);
    EXPECT_EQ(Run("source_table=dbo.Eleven dest_table=V load=none verify=count").status, 1);
    EXPECT_NE(Log().find("the source has 11 rows to convert, the destination 10"), std::string::npos) << Log();
    std::filesystem::remove(log);
    EXPECT_EQ(Run("source_table=dbo.Eleven dest_table=V load=none key=id verify=count").status, 1);
    EXPECT_NE(Log().find("row 4 (id='4') is not in the destination"), std::string::npos) << Log();
}

// By position, the digests make the check blind to the order of whole rows,
// not to values that moved between rows: two names swapped fail, naming the
// first row that differs, and a change anywhere after it fails as well.
TEST_F(OneTableTest, VerifyByPositionWeighsEveryRowAfterTheFirstDifference) {
    ASSERT_EQ(Run("source_table=dbo.Eleven dest_table=V load=replace create=yes").status, 0) << Log();
    // Rows 3 and 9 whole, each in the other's place: the same rows (the key
    // is unique, so one id goes through 0).
    Dbf("update V set id = 0, name = 'row 9' where rowid = 3");
    Dbf("update V set id = 3, name = 'row 3' where rowid = 9");
    Dbf("update V set id = 9 where rowid = 3");
    EXPECT_EQ(Run("source_table=dbo.Eleven dest_table=V load=none verify=full").status, 0) << Log();
    // Only the names swapped back: rows 3 and 9 are not the source's.
    Dbf("update V set id = 0 where rowid = 3");
    Dbf("update V set id = 9 where rowid = 9");
    Dbf("update V set id = 3 where rowid = 3");
    std::filesystem::remove(log);
    EXPECT_EQ(Run("source_table=dbo.Eleven dest_table=V load=none verify=full").status, 1) << Log();
    EXPECT_NE(Log().find("row 3 (record 3), column name: source 'row 3', destination 'row 9'"), std::string::npos)
        << Log();
    for (const char* id : {"2", "10"}) {
        SCOPED_TRACE(id);
        Dbf(std::string("update V set name = 'changed' where id = ") + id);
        std::filesystem::remove(log);
        EXPECT_EQ(Run("source_table=dbo.Eleven dest_table=V load=none verify=full").status, 1) << Log();
        const std::string first = std::string(id) == "2" ? "row 2 (record 2)" : "row 3 (record 3)";
        EXPECT_NE(Log().find(first + ", column name"), std::string::npos) << Log();
        Dbf(std::string("update V set name = 'row ") + id + "' where id = " + id);
    }
}

TEST_F(OneTableTest, ValuesOfEveryKindVerifyAsTheFormatHoldsThemAndAChangeIsFound) {
    // Money, float, bit, datetime, date and decimal values into tables the run
    // makes: as dBASE III holds them (no NULL flags, dates without time) and
    // as Visual FoxPro does.
    for (const char* format : {"dfdBaseIII", "dfVisualFoxPro"}) {
        SCOPED_TRACE(format);
        const std::string folder = dir.File(format);
        std::filesystem::create_directories(folder);
        const std::string logon = "KALVERIN_MSSQL_PASSWORD=kalverin " + ShellQuote(Kalverin()) +
                                  " source_table=dbo.Typed dest_table=TYPED logfile=" + ShellQuote(log) +
                                  TestServerLogonArgs(*server) + " dbf_database=" + ShellQuote(folder) +
                                  " dbf_format=" + format;
        auto r = RunCommand(logon + " load=replace create=yes verify=full </dev/null");
        EXPECT_EQ(r.status, 0) << r.output << Log();
        r = RunCommand(logon + " load=none key=id verify=full </dev/null");
        EXPECT_EQ(r.status, 0) << r.output << Log();
        // A float changed in its last decimals is found.
        const auto changed = RunCommand(ShellQuote(DbfShell()) + " " + ShellQuote(folder) + " " +
                                        ShellQuote("update TYPED set ratio = ratio + 0.001 where id = 12"));
        ASSERT_EQ(changed.status, 0) << changed.output;
        std::filesystem::remove(log);
        r = RunCommand(logon + " load=none verify=full </dev/null");
        EXPECT_EQ(r.status, 1) << r.output << Log();
        EXPECT_NE(Log().find("row 12 (record 12), column ratio: source '1.71428571"), std::string::npos) << Log();
        if (std::string(format) != "dfVisualFoxPro") continue;
        // Date-times compare to the millisecond the field keeps: 250 ms less is found.
        ASSERT_EQ(RunCommand(logon + " load=replace </dev/null").status, 0) << Log();
        const auto earlier = RunCommand(ShellQuote(DbfShell()) + " " + ShellQuote(folder) + " " +
                                        ShellQuote("update TYPED set at = '2024-03-14 13:15:30' where id = 13"));
        ASSERT_EQ(earlier.status, 0) << earlier.output;
        std::filesystem::remove(log);
        r = RunCommand(logon + " load=none verify=full </dev/null");
        EXPECT_EQ(r.status, 1) << r.output << Log();
        EXPECT_NE(Log().find("row 13 (record 13), column at: source '2024-03-14 13:15:30.250', destination "
                             "'2024-03-14 13:15:30.000'"),
                  std::string::npos)
            << Log();
    }
}

TEST_F(OneTableTest, NullIfStoresTheTextAsNullAndVerifiesSo) {
    Dbf("create table N (id Integer, name Varchar(20) null)");
    const auto r = Run("source_table=dbo.Ten dest_table=N null_if='name:ROW 3' verify=full");
    EXPECT_EQ(r.status, 0) << r.output << Log();
    EXPECT_EQ(Query("select id from N where name is null"), (std::vector<std::string>{"3"}));
    // A table the run makes takes the NULLIF text by field name (Many.note may be NULL).
    const auto made = Run("source_table=dbo.Many dest_table=NM create=yes rows=6 null_if=note:'note 5' verify=full");
    EXPECT_EQ(made.status, 0) << made.output << Log();
    EXPECT_EQ(Query("select id from NM where note is null"), (std::vector<std::string>{"5"}));
    // A field the table does not have is an error, whether the table exists or is made.
    EXPECT_EQ(Run("source_table=dbo.Ten dest_table=N null_if=nosuchfield:x").status, 1);
    EXPECT_NE(Log().find("null_if: table N has no field nosuchfield."), std::string::npos) << Log();
    EXPECT_EQ(Run("source_table=dbo.Ten dest_table=NX create=yes null_if=nosuchfield:x").status, 1);
    EXPECT_NE(Log().find("Table NX has no field nosuchfield for its NULLIF text."), std::string::npos) << Log();
}

TEST_F(OneTableTest, SavedSessionRunsAsTheCommandDid) {
    const std::string saved = dir.File("orders");
    // Saved only: nothing runs; the file gets its kind's extension and is its owner's alone.
    auto r =
        Run("source_table=dbo.Many dest_table=S load=replace create=yes rows=5 skip=1 errors=0 strict=yes "
            "null_if=note:'note 4' verify=full save_session=" +
            ShellQuote(saved));
    ASSERT_EQ(r.status, 0) << r.output << Log();
    ASSERT_TRUE(std::filesystem::exists(saved + ".uld"));
    EXPECT_FALSE(std::filesystem::exists(out + "/S.dbf"));
    struct stat st {};
    ASSERT_EQ(::stat((saved + ".uld").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = ReadFile(saved + ".uld");
    for (const char* line : {"ConvertType=TableToTable", "SourceSchema=dbo", "SourceTable=Many", "DestTable=S",
                             "LoadType=1", "CreateTable=1", "Strict=1", "LoadRowsType=Part", "LoadRows=5", "SkipRows=1",
                             "ErrorsToAllow=0", "Verify=Full"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

    // Saved and run (a query, into a second folder), then the saved files run
    // by session= give the same tables.
    const std::string other = dir.File("other");
    std::filesystem::create_directories(other);
    r =
        Run("source_query='select id, name from dbo.Ten where id between 2 and 6' dest_table=QS create=yes "
            "save_session=" +
                ShellQuote(dir.File("q.ulq")) + " run=yes",
            other);
    ASSERT_EQ(r.status, 0) << r.output << Log();
    ASSERT_EQ(Run("source_table=dbo.Many dest_table=S load=replace create=yes rows=5 skip=1 errors=0 strict=yes "
                  "null_if=note:'note 4' verify=full",
                  other)
                  .status,
              0)
        << Log();
    for (const std::string& file : {saved + ".uld", dir.File("q.ulq")}) {
        SCOPED_TRACE(file);
        const auto again =
            RunCommand("KALVERIN_MSSQL_PASSWORD=kalverin " + ShellQuote(Kalverin()) + " session=" + ShellQuote(file) +
                       " logfile=" + ShellQuote(log) + LogonArgs(out) + " </dev/null");
        EXPECT_EQ(again.status, 0) << again.output << Log();
    }
    for (const char* sql : {"select * from S order by id", "select * from QS order by id"})
        EXPECT_EQ(Query(sql), Query(sql, other)) << sql;
    EXPECT_EQ(Query("select id from S order by id"), Ids(2, 6));
    EXPECT_EQ(Query("select id from S where note is null"), (std::vector<std::string>{"4"}));
}

TEST_F(OneTableTest, ArgumentsThatDoNotGoTogetherAreUsageErrors) {
    WriteFile(dir.File("s.uld"), "[Load]\nConvertType=TableToTable\nSourceTable=Ten\nDestTable=Ten\n");
    struct Case {
        std::string args;
        std::string says;
    };
    const Case cases[] = {
        {"source_table=dbo.Ten session=" + ShellQuote(dir.File("s.uld")),
         "source_table= and session= cannot go together"},
        {"source_table=dbo.Ten source_query='select 1'", "source_table= and source_query= cannot go together"},
        {"source_table=dbo.Ten load=update", "load=update needs key=FIELD"},
        {"source_table=dbo.Ten load=upsert", "load=upsert needs key=FIELD"},
        {"source_table=dbo.Ten key=id", "key= goes with load=update, load=upsert or load=none, not load=append"},
        {"source_table=dbo.Ten load=merge", "load=merge is not valid: load takes append, replace, update, upsert"},
        {"source_table=dbo.Ten verify=some", "verify=some is not valid: verify takes count or full"},
        {"session=" + ShellQuote(dir.File("s.uld")) + " verify=yes", "verify=yes is not valid"},
        {"source_table=dbo.Ten rows=-1", "rows=-1 is not valid: rows takes a whole number from 0"},
        {"source_table=dbo.Ten create=maybe", "create=maybe: give create=yes or create=no"},
        {"source_table=dbo.Ten null_if=name", "null_if=name is not valid: give null_if=FIELD:TEXT"},
        {"source_query='select 1 as a'", "source_query= needs dest_table=NAME"},
        {"source_table=dbo.Ten dest_table=../x", "dest_table=../x is not valid"},
        {"source_table=dbo.Ten run=yes", "run= goes with save_session=FILE"},
        {"source_table=dbo.Ten save_session=" + ShellQuote(dir.File("x.ulq")), "a table session is a .uld file"},
        {"source_table=dbo.Ten load=none save_session=" + ShellQuote(dir.File("x.uld")), "load=none converts nothing"},
        {"source_table=dbo.Ten load=none create=yes", "create=yes and load=none cannot go together"},
        {"dest_table=Ten", "dest_table= needs source_table=, source_query= or source_query_file="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto r = Run(c.args);
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_EQ(SplitLines(r.output).size(), 1u) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.uld")));
    // --help shows the new arguments with examples.
    const auto help = RunCommand(ShellQuote(Kalverin()) + " --help");
    for (const char* text : {"source_table=SCHEMA.TABLE", "source_query_file=FILE", "save_session=FILE",
                             "verify=count|full", "load=none verify=full", "save_session=/data/orders.uld"})
        EXPECT_NE(help.output.find(text), std::string::npos) << text;
}

TEST_F(OneTableTest, SessionsCarryTheirVerifyKey) {
    Dbf("create table T (id Integer, name Varchar(20))");
    WriteFile(dir.File("t.uld"),
              "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Ten\nDestTable=T\n"
              "LoadType=1\nVerify=Full\n");
    ASSERT_EQ(RunCommand("KALVERIN_MSSQL_PASSWORD=kalverin " + ShellQuote(Kalverin()) + " session=" +
                         ShellQuote(dir.File("t.uld")) + " logfile=" + ShellQuote(log) + LogonArgs(out) + " </dev/null")
                  .status,
              0)
        << Log();
    EXPECT_NE(Log().find("Verify Full: no difference found"), std::string::npos) << Log();
}

// dBASE III and HiPerSix tables made for a conversion get their primary key
// as a single-key file (.NTX, or .NDX with dbf_index=ndx) that every load
// type keeps current: Perl's XBase::Index walks it after each run and finds
// every row once, under the key its id gives, in key order.
TEST_F(OneTableTest, SingleKeyFilesFollowEveryLoadType) {
    if (RunCommand("command -v index_dump").status != 0) GTEST_SKIP() << "index_dump not installed";
    for (const std::string kind : {"ntx", "ndx"}) {
        SCOPED_TRACE(kind);
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        const std::string logon = TestServerLogonArgs(*server) + " dbf_database=" + ShellQuote(out) +
                                  " dbf_format=dfdBaseIII dbf_index=" + kind;
        auto run = [&](const std::string& args) {
            return RunCommand("KALVERIN_MSSQL_PASSWORD=kalverin " + ShellQuote(Kalverin()) + " " + args +
                              " logfile=" + ShellQuote(log) + logon + " </dev/null");
        };
        const std::string file = out + "/PK_T." + UpperAscii(kind);
        // Every live row once under its key, keys in order.
        auto expectWalk = [&](const std::string& step) {
            SCOPED_TRACE(step);
            const std::string list = ReadFile(out + "/T.INDEXES");
            const size_t str = list.find("STR(ID,");
            const int width = str == std::string::npos ? 0 : std::stoi(list.substr(str + 7));
            ASSERT_EQ(str == std::string::npos, kind == "ndx") << list;
            std::map<long, std::string> rows;  // rowid -> key
            for (const std::string& row : Query("select rowid, id from T")) {
                const size_t comma = row.find(',');
                const long id = std::stol(row.substr(comma + 1));
                char key[32];
                std::snprintf(key, sizeof key, "%*ld", width, id);
                rows[std::stol(row.substr(0, comma))] = kind == "ndx" ? std::to_string(id) : key;
            }
            const auto dump = RunCommand(
                "index_dump --type=" + std::string(kind == "ndx" ? "num" : "char") + " " + ShellQuote(file) + " KEY",
                false);
            ASSERT_EQ(dump.status, 0) << dump.output;
            std::vector<std::string> keys;
            std::map<long, int> seen;
            for (const std::string& line : SplitLines(dump.output)) {
                const size_t sp = line.rfind(' ');
                std::string key = line.substr(0, sp);
                const long recNo = std::stol(line.substr(sp + 1));
                const auto live = rows.find(recNo);
                if (live == rows.end()) continue;  // a deleted record keeps its entry
                EXPECT_EQ(key, live->second) << "record " << recNo;
                ++seen[recNo];
                keys.push_back(key);
            }
            for (const auto& [recNo, key] : rows) EXPECT_EQ(seen[recNo], 1) << "record " << recNo << " key " << key;
            if (kind == "ndx")
                EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
                    return std::stod(a) < std::stod(b);
                }));
            else EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
        };
        ASSERT_EQ(run("source_table=dbo.Ten dest_table=T create=yes").status, 0) << Log();
        ASSERT_TRUE(std::filesystem::exists(file)) << Log();
        expectWalk("append");
        ASSERT_EQ(run("source_table=dbo.Eleven dest_table=T load=upsert key=id").status, 0) << Log();
        expectWalk("upsert");
        ASSERT_EQ(run("source_query='select id + 100 as id, name from dbo.Ten' dest_table=T load=append").status, 0)
            << Log();
        expectWalk("append again");
        ASSERT_EQ(run("source_query='select id, code as name from dbo.Many where id between 3 and 5' dest_table=T "
                      "load=update key=id")
                      .status,
                  0)
            << Log();
        EXPECT_EQ(Query("select name from T where id = 4"), (std::vector<std::string>{"C4"}));
        expectWalk("update");
        ASSERT_EQ(run("source_query='select id * 2 as id, name from dbo.Ten' dest_table=T load=replace").status, 0)
            << Log();
        expectWalk("replace");
        EXPECT_EQ(Query("select count(*) from T"), (std::vector<std::string>{"10"}));
        const auto packed = RunCommand(ShellQuote(DbfShell()) + " " + ShellQuote(out) +
                                       " 'delete from T where id < 8'" + " 'pack dbf T' 'check table T'");
        ASSERT_EQ(packed.status, 0) << packed.output;
        expectWalk("pack");
    }
}
