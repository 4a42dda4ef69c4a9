// Identity and rowversion columns as the key of Update and Upsert, end to
// end: `kalverin` runs sessions against the test server, the source changes
// between the runs, and dbfread (an independent reader) shows the rows the
// DBF table holds. A fresh Replace into a second table after each change
// gives the source's rows in the form the key's table holds them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "KalverinRunTest.h"
#include "TestConnections.h"
#include "TestServerProcess.h"
#include "TestSupport.h"
#include "base/TextUtil.h"

using namespace kalverin;
using namespace kalverin::test;

namespace {

using Rows = std::vector<std::string>;

class KeyColumnsTest : public KalverinRunTest {
protected:
    // A fresh source and an empty output folder.
    void Start() {
        source.reset();
        delete server;
        StartServer({Fixture("keys.sql")});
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
        const std::string session = Session(
            table + std::to_string(loadType) + ".uld",
            "[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=Members\n"
            "Columns=1|2|3|4\nDestTable=" +
                table + "\nLoadType=" + std::to_string(loadType) +
                "\nDestFields=id;;;NULL|name;;;NULL|points;;;NULL|rv;;;NULL\nUpdateKey=" + key + "\nErrorsToAllow=0\n");
        const auto r = RunCommand("KALVERIN_MSSQL_PASSWORD=kalverin " + ShellQuote(Kalverin()) + " session=" +
                                  ShellQuote(session) + " logfile=" + ShellQuote(log) + TestServerLogonArgs(*server) +
                                  " dbf_database=" + ShellQuote(out) + " dbf_format=" + format + " </dev/null");
        EXPECT_EQ(r.status, 0) << r.output << ReadFile(log);
    }

    // The source's rows as a fresh Replace writes them.
    Rows Snapshot(const std::string& format) const {
        Run(format, "SNAP", 1, "id");
        return DbfRows("SNAP");
    }

    std::unique_ptr<TUniConnection> source;
};

}  // namespace

// The same runs keyed by each column: a Replace, a change of row 2 and a new
// row, an Upsert, a change of row 1 and another new row, an Update (its key
// written in capitals, as keys match in any letter case). The identity finds
// every row again: Upsert brings every change and new row, Update every
// change but no new row. The rowversion (its 8 bytes as 16 hexadecimal
// digits) changes with its row: Upsert adds the new version beside the old
// one, and Update finds nothing to change.
TEST_F(KeyColumnsTest, KeyColumnsFindTheirRowsAgain) {
    using Expect = std::function<Rows(const Rows& before, const Rows& source)>;
    struct Case {
        const char* key;
        const char* table;
        size_t upserted;  // the rows after the Upsert
        Expect afterUpsert, afterUpdate;
    };
    const Case cases[] = {
        {"id", "BYID", 5, [](const Rows&, const Rows& source) { return source; },
         [](const Rows&, const Rows& source) {
             Rows expected = source;
             std::erase_if(expected, [](const std::string& row) { return row.rfind("6|Eve|", 0) == 0; });
             return expected;
         }},
        {"rv", "BYRV", 6,
         [](const Rows& before, const Rows& source) {
             std::set<std::string> versions(before.begin(), before.end());
             versions.insert(source.begin(), source.end());
             return Rows(versions.begin(), versions.end());
         },
         [](const Rows& before, const Rows&) { return before; }},
    };
    for (const char* format : {"dfVisualFoxPro", "dfdBaseIII"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(format) + " by " + c.key);
            Start();
            CreateTable(format, c.table);
            CreateTable(format, "SNAP");
            Run(format, c.table, 1, c.key);
            const Rows first = DbfRows(c.table);
            ASSERT_EQ(first.size(), 4u);
            EXPECT_EQ(first[0].substr(0, 9), "1|Ada|10|");
            for (const std::string& row : first) {
                const std::string rv = row.substr(row.rfind('|') + 1);
                EXPECT_EQ(rv.size(), 16u) << row;
                EXPECT_EQ(rv.find_first_not_of("0123456789ABCDEF"), std::string::npos) << row;
            }

            RunStatements(*source,
                          "update dbo.Members set points = 21 where id = 2; insert into dbo.Members (name, points) "
                          "values ('Dan', 50)");
            Run(format, c.table, 3, c.key);
            Rows expected = c.afterUpsert(first, Snapshot(format));
            ASSERT_EQ(expected.size(), c.upserted);
            EXPECT_EQ(DbfRows(c.table), expected);

            const Rows before = DbfRows(c.table);
            RunStatements(*source,
                          "update dbo.Members set name = 'Adam' where id = 1; insert into dbo.Members (name) values "
                          "('Eve')");
            Run(format, c.table, 2, UpperAscii(c.key));
            const Rows now = Snapshot(format);
            ASSERT_EQ(now.size(), 6u);
            EXPECT_EQ(DbfRows(c.table), c.afterUpdate(before, now));
        }
    }
}
