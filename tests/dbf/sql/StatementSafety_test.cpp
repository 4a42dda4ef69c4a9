// Table statements stay inside their folder and outside transactions: names
// that are not one file of the folder are refused by every statement, a
// failed CREATE TABLE leaves no file behind, and a table statement while a
// transaction is open changes nothing.

#include <gtest/gtest.h>

#include <filesystem>

#include "SqlTestUtil.h"

namespace kalverin {
namespace {

using test::ConnectTo;
using test::Error;
using test::Rows;
using Strings = std::vector<std::string>;

// Every file below `root`, as paths relative to it, sorted.
Strings FilesUnder(const std::string& root) {
    Strings files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(StatementSafety, TableNamesThatLeaveTheFolderAreRefusedByEveryStatement) {
    // The connection's folder is db/; a table next to it in x/ must never be
    // touched, whatever a statement names.
    test::TempDir dir;
    std::filesystem::create_directories(dir.File("db"));
    std::filesystem::create_directories(dir.File("x"));
    {
        auto outside = ConnectTo(dir.File("x"));
        outside->Execute("create table evil (a Char(5), note Memo)");
        outside->Execute("insert into evil values ('keep', 'memo')");
    }
    auto c = ConnectTo(dir.File("db"));
    c->Execute("create table t (a Char(5))");
    const std::string evilBefore = test::ReadFile(dir.File("x/evil.DBF"));
    const Strings filesBefore = FilesUnder(dir.Path());

    const std::string names[] = {"../x/evil", "..\\x\\evil",         "../x/new", "a/b", "/tmp/abs", "..", ".",
                                 "a..b",      std::string("t\0x", 3)};
    const std::string statements[] = {
        "create table \"%\" (a Char(5))",
        "drop table \"%\"",
        "pack dbf \"%\"",
        "zap \"%\"",
        "reindex \"%\"",
        "alter table \"%\" add b Char(3)",
        "create index ix on \"%\" a",
        "drop index ix on \"%\"",
    };
    for (const auto& name : names) {
        for (const std::string& pattern : statements) {
            std::string sql = pattern;
            sql.replace(sql.find('%'), 1, name);
            const std::string error = Error([&] { c->Execute(sql); });
            EXPECT_NE(error.find("is not allowed: a table is one file of the database folder"), std::string::npos)
                << sql << " -> " << error;
        }
    }
    EXPECT_EQ(FilesUnder(dir.Path()), filesBefore);
    EXPECT_EQ(test::ReadFile(dir.File("x/evil.DBF")), evilBefore);
    EXPECT_EQ(Rows(*c, "select a from t"), Strings{});  // the connection still works
    // The NUL byte is shown, not cut off.
    EXPECT_EQ(Error([&] { c->Execute(std::string("zap \"t\0x\"", 9)); }).substr(0, 20), "Table name \"t\\0x\" is");
}

// A table name is a file name. CREATE TABLE makes names short enough for
// every file made from them (memo, index, the copies of a pack or an ALTER,
// the swap journal); a name no file can have is refused by every statement
// instead of failing in the file system.
TEST(StatementSafety, TableNamesLongerThanTheirFilesAllowAreRefused) {
    test::TempDir dir;
    auto c = ConnectTo(dir.Path());
    const std::string longest(247, 'n');  // 251 bytes with ".DBF"
    c->Execute("create table " + longest + " (id Numeric(5), note Memo, CONSTRAINT pk PRIMARY KEY(id))");
    c->Execute("insert into " + longest + " values (1, 'one')");
    c->Execute("insert into " + longest + " values (2, 'two')");
    c->Execute("delete from " + longest + " where id = 2");
    c->Execute("alter table " + longest + " add b Char(3)");
    c->Execute("pack dbf " + longest);
    c->Execute("pack memo " + longest);
    EXPECT_EQ(Rows(*c, "select id, note from " + longest), Strings{"1|one"});

    struct Case {
        std::string sql;
        const char* error;
    };
    const std::string noFile(300, '\xFF');
    const Case cases[] = {
        {"create table " + std::string(248, 'n') + " (a Char(5))",
         "its file name would hold 252 bytes, more than the 251"},
        {"create table \"" + noFile + "\" (a Char(5))", "its file name would hold 304 bytes, more than the 255"},
        {"zap \"" + noFile + "\"", "its file name would hold 304 bytes, more than the 255"},
        {"drop table \"" + noFile + "\"", "its file name would hold 304 bytes, more than the 255"},
        {"pack dbf \"" + noFile + "\"", "its file name would hold 304 bytes, more than the 255"},
    };
    for (const Case& test : cases) {
        const std::string error = Error([&] { c->Execute(test.sql); });
        EXPECT_NE(error.find(test.error), std::string::npos) << test.sql.substr(0, 20) << " -> " << error;
    }
    EXPECT_EQ(c->TableNames(), Strings{longest});
}

TEST(StatementSafety, FailedCreateTableLeavesNoFileBehind) {
    struct Case {
        const char* format;
        const char* sql;
        const char* error;  // start of the expected message
    };
    const Case cases[] = {
        // Refused while the descriptors are filled: nothing was written yet.
        {"dfdBaseVII", "create table t (a Varchar(5))", "Feild type V not allowed"},
        // Refused after the memo file was made: the index cannot key a memo.
        {"dfdBaseIV", "create table t (a Char(5), n Memo, CONSTRAINT pk PRIMARY KEY(n))", ""},
        {"dfVisualFoxPro", "create table t (a Char(5), n Memo, CONSTRAINT pk PRIMARY KEY(n))", ""},
        // A lower-case extension: the memo file is made as t.dbt.
        {"dfdBaseIV", "create table \"t.dbf\" (a Char(5), n Memo, CONSTRAINT pk PRIMARY KEY(n))", ""},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        auto connection = ConnectTo(dir.Path());
        connection->SetOption("DBFFormat", c.format);
        const std::string error = Error([&] { connection->Execute(c.sql); });
        EXPECT_NE(error, "(no error)") << c.sql;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(FilesUnder(dir.Path()), Strings{}) << c.format << ": " << c.sql;
        EXPECT_EQ(connection->TableNames(), Strings{});
    }
}

TEST(StatementSafety, TableStatementsInsideATransactionAreRefusedAndChangeNothing) {
    test::TempDir dir;
    auto c = ConnectTo(dir.Path());
    c->Execute("create table t (id Numeric(5), note Memo, CONSTRAINT pk PRIMARY KEY(id))");
    c->Execute("insert into t values (1, 'one')");
    c->Execute("insert into t values (2, 'two')");
    c->Execute("delete from t where id = 2");
    const Strings files = FilesUnder(dir.Path());

    const char* statements[] = {"drop table t",
                                "zap t",
                                "pack dbf t",
                                "pack memo t",
                                "reindex t",
                                "alter table t add b Char(3)",
                                "create index ix on t id",
                                "drop index pk on t",
                                "create table u (a Char(5))"};
    for (const char* sql : statements) {
        c->Execute("begin");
        c->Execute("insert into t values (3, 'three')");
        const std::string error = Error([&] { c->Execute(sql); });
        EXPECT_NE(error.find("cannot run while a transaction is open: commit or roll back the transaction first"),
                  std::string::npos)
            << sql << " -> " << error;
        c->Execute("rollback");
        EXPECT_EQ(Rows(*c, "select id, note from t order by id"), Strings{"1|one"}) << sql;
    }
    // Rolled-back inserts stay as deleted records; apart from them the
    // files are as before, and no new table appeared.
    EXPECT_EQ(FilesUnder(dir.Path()), files);
    EXPECT_EQ(c->TableNames(), Strings{"t"});
    c->Execute("pack dbf t");
    c->Execute("pack memo t");
    EXPECT_EQ(Rows(*c, "select id, note from t"), Strings{"1|one"});
}

}  // namespace
}  // namespace kalverin
