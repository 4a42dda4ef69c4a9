// Identity and rowversion columns as the key of Update and Upsert, end to
// end: `kalverin` runs sessions against the test server, the source changes
// between the runs, and dbfread (an independent reader) shows the rows the
// DBF table holds. A fresh Replace into a second table after each change
// gives the source's rows in the form the key's table holds them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "TestConnections.h"
#include "TestServerProcess.h"
#include "TestSupport.h"
#include "base/TextUtil.h"

using namespace kalverin;
using namespace kalverin::test;

namespace {

std::string Kalverin() { return BuildDir() + "/src/kalverin"; }
std::string DbfShell() { return BuildDir() + "/tools/dbf-shell/kalverin-dbf"; }

using Rows = std::vector<std::string>;

class KeyColumnsTest : public ::testing::Test {
protected:
    // A fresh source and an empty output folder for the run in `format`.
    void Start() {
        source.reset();
        server =
            std::make_unique<TestServerProcess>(std::vector<std::string>{SourceDir() + "/tests/app/fixtures/keys.sql"});
        source = ConnectTestServer(*server);
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
    }

    // Makes the table with the fields the type map gives the source's
    // columns id, name, points and rv in `format`.
    void CreateTable(const std::string& format, const std::string& table) const {
        const std::string number = format == "dfVisualFoxPro" ? "Integer" : "Numeric(11,0)";
        const auto r = RunCommand(ShellQuote(DbfShell()) + " --format " + format + " " + ShellQuote(out) + " " +
                                  ShellQuote("create table " + table + " (id " + number + ", name Char(20), points " +
                                             number + ", rv Char(16))"));
        ASSERT_EQ(r.status, 0) << r.output;
    }

    // Converts id, name, points and rv of dbo.Members into `table` with the
    // load type (1 Replace, 2 Update, 3 Upsert) and key field.
    void Run(const std::string& format, const std::string& table, int loadType, const std::string& key) const {
        const std::string session = dir.File(table + std::to_string(loadType) + ".uld");
        WriteFile(session,
                  "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Members\n"
                  "Columns=1|2|3|4\nDestTable=" +
                      table + "\nLoadType=" + std::to_string(loadType) +
                      "\nDestFields=id;;;NULL|name;;;NULL|points;;;NULL|rv;;;NULL\nUpdateKey=" + key +
                      "\nErrorsToAllow=0\n");
        const auto r = RunCommand("KALVERIN_MSSQL_PASSWORD=kalverin " + ShellQuote(Kalverin()) + " session=" +
                                  ShellQuote(session) + " logfile=" + ShellQuote(log) + TestServerLogonArgs(*server) +
                                  " dbf_database=" + ShellQuote(out) + " dbf_format=" + format + " </dev/null");
        EXPECT_EQ(r.status, 0) << r.output << ReadFile(log);
    }

    // The table as dbfread reads it, one "id|name|points|rv" line per record, sorted.
    Rows DbfRows(const std::string& table) const {
        std::string file;
        for (const auto& f : std::filesystem::directory_iterator(out))
            if (SameText(f.path().stem().string(), table) && SameText(f.path().extension().string(), ".dbf"))
                file = f.path().string();
        EXPECT_FALSE(file.empty()) << table;
        const auto r = RunCommand("/usr/bin/python3 " + ShellQuote(SourceDir() + "/tests/dbf/peers/read_dbfread.py") +
                                      " " + ShellQuote(file) + " _NullFlags",
                                  false);
        EXPECT_EQ(r.status, 0) << r.output;
        Rows lines = SplitLines(r.output);
        std::erase_if(lines, [](const std::string& l) { return l.empty(); });
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // The source's rows as a fresh Replace writes them.
    Rows Snapshot(const std::string& format) const {
        Run(format, "SNAP", 1, "id");
        return DbfRows("SNAP");
    }

    void Change(const std::string& sql) const {
        for (const auto& statement : Split(sql, ';'))
            if (!Trim(statement).empty()) source->ExecSQL(statement);
    }

    TempDir dir;
    std::unique_ptr<TestServerProcess> server;
    std::unique_ptr<TUniConnection> source;
    std::string out = dir.File("dbf");
    std::string log = dir.File("run.log");
};

const char* const kFormats[] = {"dfVisualFoxPro", "dfdBaseIII"};

}  // namespace

// Keyed by the identity column: Upsert brings every change and new row,
// Update every change but no new row.
TEST_F(KeyColumnsTest, IdentityKeyFindsEachRowAgain) {
    for (const char* format : kFormats) {
        SCOPED_TRACE(format);
        Start();
        CreateTable(format, "BYID");
        CreateTable(format, "SNAP");
        Run(format, "BYID", 1, "id");
        const Rows first = DbfRows("BYID");
        ASSERT_EQ(first.size(), 4u);
        EXPECT_EQ(first[0].substr(0, 9), "1|Ada|10|");

        Change(
            "update dbo.Members set points = 21 where id = 2; insert into dbo.Members (name, points) values "
            "('Dan', 50)");
        Run(format, "BYID", 3, "id");
        EXPECT_EQ(DbfRows("BYID"), Snapshot(format));

        Change("update dbo.Members set name = 'Adam' where id = 1; insert into dbo.Members (name) values ('Eve')");
        Run(format, "BYID", 2, "ID");
        Rows expected = Snapshot(format);
        ASSERT_EQ(expected.size(), 6u);
        std::erase_if(expected, [](const std::string& row) { return row.rfind("6|Eve|", 0) == 0; });
        EXPECT_EQ(DbfRows("BYID"), expected);
    }
}

// Keyed by the rowversion (its 8 bytes as 16 hexadecimal digits): a row the
// source changed has a new version, so Upsert adds it beside the old one
// and Update finds nothing to change for it; unchanged rows are found again.
TEST_F(KeyColumnsTest, RowversionKeyFindsEachVersionAgain) {
    for (const char* format : kFormats) {
        SCOPED_TRACE(format);
        Start();
        CreateTable(format, "BYRV");
        CreateTable(format, "SNAP");
        Run(format, "BYRV", 1, "rv");
        const Rows first = DbfRows("BYRV");
        ASSERT_EQ(first.size(), 4u);
        for (const std::string& row : first) {
            const std::string rv = row.substr(row.rfind('|') + 1);
            EXPECT_EQ(rv.size(), 16u) << row;
            EXPECT_EQ(rv.find_first_not_of("0123456789ABCDEF"), std::string::npos) << row;
        }

        Change(
            "update dbo.Members set points = 22 where id = 2; insert into dbo.Members (name, points) values "
            "('Dan', 50)");
        Run(format, "BYRV", 3, "rv");
        std::set<std::string> versions(first.begin(), first.end());
        for (const std::string& row : Snapshot(format)) versions.insert(row);
        EXPECT_EQ(versions.size(), 6u);  // the four rows, the new version of row 2, row 5
        EXPECT_EQ(DbfRows("BYRV"), Rows(versions.begin(), versions.end()));

        const Rows before = DbfRows("BYRV");
        Change("update dbo.Members set name = 'Cid' where id = 3");
        Run(format, "BYRV", 2, "RV");
        EXPECT_EQ(DbfRows("BYRV"), before);
    }
}
