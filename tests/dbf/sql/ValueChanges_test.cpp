// Values that cannot be stored exactly are never changed silently: invalid
// UTF-8 fails the statement, and the "?" replacements of the code page and
// the cuts of too-long character values are counted per statement.

#include <gtest/gtest.h>

#include "SqlTestUtil.h"
#include "dbf/sql/DBFPreparedStatement.h"

namespace kalverin {
namespace {

using test::ConnectTo;
using test::Error;
using test::Rows;
using Strings = std::vector<std::string>;

TEST(ValueChanges, ReplacementsAndCutsAreCountedPerStatement) {
    struct Case {
        TDBFFormat format;
        const char* sql;
        uint64_t replaced, cut;
        const char* stored;  // select c, v, note
    };
    // c Char(5) everywhere; v Varchar(4) in Visual FoxPro, Char(4) elsewhere.
    const Case cases[] = {
        {TDBFFormat::dfdBaseIII, "insert into t values ('abc', 'xy', 'memo')", 0, 0, "abc|xy|memo"},
        {TDBFFormat::dfdBaseIII, "insert into t values ('abcdefg', 'xy', 'memo')", 0, 1, "abcde|xy|memo"},
        {TDBFFormat::dfdBaseIII, "insert into t values ('abc    ', 'xy  ', 'memo')", 0, 0, "abc|xy|memo"},
        {TDBFFormat::dfdBaseIII, "insert into t values ('日本', 'Grüß', '€ und Ω')", 2, 0, "??|Grüß|€ und ?"},
        {TDBFFormat::dfdBaseIII, "insert into t values ('Ωmega!', 'αβγδε', NULL)", 2, 2, "?mega|????|~"},
        {TDBFFormat::dfVisualFoxPro, "insert into t values ('abc', 'wxyz!', 'memo')", 0, 1, "abc|wxyz|memo"},
        {TDBFFormat::dfVisualFoxPro, "insert into t values ('abc', 'ж', 'ж')", 2, 0, "abc|?|?"},
        {TDBFFormat::dfdBaseVII, "insert into t values (12345678, 'xy', 'memo')", 0, 1, "12345|xy|memo"},
    };
    // Each case gets a fresh folder and table, so the counts come only from that case's single
    // INSERT.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        test::TempDir dir;
        auto connection = ConnectTo(dir.Path(), c.format);
        connection->Execute(c.format == TDBFFormat::dfVisualFoxPro
                                ? "create table t (c Char(5), v Varchar(4), note Memo)"
                                : "create table t (c Char(5), v Char(4), note Memo)");
        connection->Execute(c.sql);
        EXPECT_EQ(connection->ValueChanges().Replaced, c.replaced);
        EXPECT_EQ(connection->ValueChanges().Cut, c.cut);
        EXPECT_EQ(Rows(*connection, "select c, v, note from t"), Strings{c.stored});
        // The next statement starts from zero.
        connection->Execute("update t set c = 'ok'");
        // The short 'ok' needs no change, and the counts must not carry over from the INSERT.
        EXPECT_EQ(connection->ValueChanges(), TDBFValueChanges{});
    }
}

TEST(ValueChanges, UpdatesCountEveryRowAndPreparedStatementsTheirOwnRun) {
    test::TempDir dir;
    auto c = ConnectTo(dir.Path());
    c->Execute("create table t (id Numeric(5), name Char(3))");
    auto insert = c->Prepare("insert into t values (:id, :name)");
    const char* names[] = {"ab", "abcd", "Ωx", "abc"};
    // The expected counts as {replaced, cut} pairs: "abcd" is cut to the three characters of
    // Char(3), and the Ω in "Ωx" is replaced.
    const TDBFValueChanges expected[] = {{0, 0}, {0, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        insert->Execute({{"id", TVirtualValue::Integer(i)}, {"name", TVirtualValue::Text(names[i])}});
        EXPECT_EQ(insert->ValueChanges(), expected[i]) << names[i];
    }
    insert.reset();
    // Ids 0, 1 and 2 match, and 'toolong' is cut in each, so the cut count is 3, one per row.
    EXPECT_EQ(c->Execute("update t set name = 'toolong' where id < 3"), 3);
    EXPECT_EQ(c->ValueChanges(), (TDBFValueChanges{0, 3}));
    c->Execute("drop table t");
    // A statement that writes no values resets the counts to zero.
    EXPECT_EQ(c->ValueChanges(), TDBFValueChanges{});
}

TEST(ValueChanges, AlterTableCountsTheValuesItCuts) {
    for (TDBFFormat format : {TDBFFormat::dfdBaseIII, TDBFFormat::dfVisualFoxPro}) {
        SCOPED_TRACE(DBFFormatName(format));
        test::TempDir dir;
        auto c = ConnectTo(dir.Path(), format);
        c->Execute("create table t (id Numeric(5), name Char(10))");
        for (const char* row : {"(1, 'ab')", "(2, 'abcdef')", "(3, 'abcdefgh')"})
            c->Execute(std::string("insert into t values ") + row);
        c->Execute("alter table t alter name Char(4)");
        // 'abcdef' and 'abcdefgh' are cut to 'abcd'. 'ab' already fits, so the count is 2.
        EXPECT_EQ(c->ValueChanges(), (TDBFValueChanges{0, 2}));
        EXPECT_EQ(Rows(*c, "select name from t order by id"), (Strings{"ab", "abcd", "abcd"}));
        // Rows copied unchanged count nothing.
        c->Execute("alter table t add note Char(3)");
        EXPECT_EQ(c->ValueChanges(), TDBFValueChanges{});
    }
}

TEST(ValueChanges, InvalidUtf8FailsTheStatementNamingTheField) {
    test::TempDir dir;
    auto c = ConnectTo(dir.Path(), TDBFFormat::dfVisualFoxPro);
    c->Execute("create table t (id Integer, name Char(10), v Varchar(10), note Memo)");
    // The byte 0xC3 starts a two-byte UTF-8 sequence, but '(' is not a continuation byte. The text
    // is therefore invalid at offset 2.
    const std::string bad = std::string("ab\xC3(") + "cd";
    struct Case {
        const char* sql;
        const char* field;
    };
    const Case cases[] = {
        {"insert into t (id, name) values (1, :x)", "name"},
        {"insert into t (id, v) values (1, :x)", "v"},
        {"insert into t (id, note) values (1, :x)", "note"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.sql);
        // Char, Varchar and Memo fields each check the bytes, and each error names its own field.
        const std::string error = Error([&] { c->Execute(k.sql, {{"x", TVirtualValue::Text(bad)}}); });
        EXPECT_EQ(error, "The value for field " + std::string(k.field) + " of table \"" + dir.File("t.DBF") +
                             "\" is not valid UTF-8 text (byte 0xC3 at offset 2)");
    }
    // All three statements failed, so no row was written.
    EXPECT_EQ(Rows(*c, "select count(*) from t"), Strings{"0"});
}

}  // namespace
}  // namespace kalverin
