// The kalverin-dbf shell, run as the built executable: arguments, statements
// from arguments and from standard input, table and CSV output, errors.

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace kalverin {
namespace {

using test::RunCommand;
using test::ShellQuote;

class DBFShell : public ::testing::Test {
protected:
    std::string Shell() const { return test::BuildDir() + "/tools/dbf-shell/kalverin-dbf"; }
    test::CommandResult Run(const std::string& args, bool mergeStderr = false) {
        return RunCommand(ShellQuote(Shell()) + " " + args, mergeStderr);
    }
    test::TempDir dir;
};

TEST_F(DBFShell, StatementArgumentsPrintCountsAndAnAlignedTable) {
    auto created = Run(ShellQuote(dir.Path()) +
                       " 'create table t (id Numeric(5), name Char(10))'"
                       " \"insert into t values (1, 'one')\" \"insert into t values (22, 'twenty-two')\""
                       " 'update t set name = name where id > 0'");
    ASSERT_EQ(created.status, 0) << created.output;
    EXPECT_EQ(created.output, "0\n1\n1\n2\n");
    EXPECT_TRUE(test::FileExists(dir.File("t.DBF")));

    auto table = Run(ShellQuote(dir.Path()) + " 'select id, name from t order by id'");
    ASSERT_EQ(table.status, 0);
    EXPECT_EQ(table.output,
              "id | name\n"
              "---+-----------\n"
              " 1 | one\n"
              "22 | twenty-two\n");
}

TEST_F(DBFShell, StandardInputCsvFormatAndCodePage) {
    auto run = RunCommand("printf '%s' " +
                              ShellQuote("create table v (a Varchar(10), b Char(5)); "
                                         "insert into v values ('x;y', 'q\"t'); -- a comment; still one\n"
                                         "select * from v;") +
                              " | " + ShellQuote(Shell()) + " --format dfVisualFoxPro --codepage 1252 --csv " +
                              ShellQuote(dir.Path()),
                          false);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "0\n1\na,b\r\nx;y,\"q\"\"t\"\r\n");
    const std::string bytes = test::ReadFile(dir.File("v.DBF"));
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x30);  // Visual FoxPro
}

TEST_F(DBFShell, AnErrorStopsTheRunAfterTheStatementsBeforeIt) {
    auto run = Run(ShellQuote(dir.Path()) +
                   " 'create table t (id Numeric(5))' 'insert into t values (1)' 'insert into nosuch values (1)'"
                   " 'insert into t values (2)'");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "0\n1\n");
    auto errors = Run(ShellQuote(dir.Path()) + " 'insert into nosuch values (1)'", true);
    EXPECT_EQ(errors.output, "kalverin-dbf: no such table: nosuch\n");
    auto count = Run("--csv " + ShellQuote(dir.Path()) + " 'select count(*) as n from t'");
    EXPECT_EQ(count.output, "n\r\n1\r\n");
}

TEST_F(DBFShell, UsageErrors) {
    struct Case {
        std::string Args;
        int Status;
        const char* Message;
    } cases[] = {
        {"", 2, "FOLDER is missing"},
        {"--format dfNothing " + ShellQuote(dir.Path()) + " 'select 1'", 2, "Unknown DBFFormat dfNothing"},
        {"--bogus " + ShellQuote(dir.Path()), 2, "unknown option --bogus"},
        {ShellQuote(dir.File("missing")) + " 'select 1'", 1, "is not a valid path"},
    };
    for (const auto& c : cases) {
        auto run = Run(c.Args, true);
        EXPECT_EQ(run.status, c.Status) << c.Args;
        EXPECT_NE(run.output.find(c.Message), std::string::npos) << run.output;
    }
}

}  // namespace
}  // namespace kalverin
