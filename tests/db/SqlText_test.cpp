/*
 * Checks the pure text functions of SqlText: splitting scripts into statements, finding the
 * leading keyword and whether a statement returns rows, replacing named parameters, and stripping
 * a trailing ORDER BY. Each function treats quoted strings, bracketed names and comments as
 * opaque, and each case pairs an input with its exact expected output.
 */
#include <gtest/gtest.h>

#include "db/SqlText.h"

namespace kalverin {
namespace {

TEST(SqlTextTest, SplitsAtSemicolonsAndGoLinesOnly) {
    struct Case {
        const char* script;
        std::vector<std::string> expected;
    } cases[] = {
        {"select 1; select 2", {"select 1", "select 2"}},
        {"create table t (a int)\nGO\ninsert into t values (1)\n  go  \n",
         {"create table t (a int)", "insert into t values (1)"}},
        {"insert into t values ('a;b'); select 2", {"insert into t values ('a;b')", "select 2"}},
        {"select 'it''s; here' from [we;ird]", {"select 'it''s; here' from [we;ird]"}},
        {"select 1 -- comment; not a split\n; select 2", {"select 1 -- comment; not a split", "select 2"}},
        {"select /* a; b\nGO\n */ 1", {"select /* a; b\nGO\n */ 1"}},
        {"select \"x;y\" from t;;  ;", {"select \"x;y\" from t"}},
        {"select 1 as going\ngoto_label", {"select 1 as going\ngoto_label"}},
        {"", {}},
    };
    // Statements are trimmed and empty ones dropped, so ";;  ;" adds nothing and an empty script
    // gives an empty vector. GO splits only as a whole line, in any case and with surrounding
    // spaces. It does not split inside "going", "goto_label" or a block comment.
    for (const auto& c : cases) EXPECT_EQ(SplitSqlStatements(c.script), c.expected) << c.script;
}

TEST(SqlTextTest, QueriesAreToldFromScriptsPastCommentsAndBrackets) {
    struct Case {
        const char* sql;
        const char* keyword;
        bool query;
    } cases[] = {
        {"  SELECT 1", "select", true},
        {"-- the first rows\nselect top 5 * from t", "select", true},
        {"/* a; b */ /* c */\n  Select 1", "select", true},
        {"(select 1) union (select 2)", "select", true},
        {"( /* x */ (with q as (select 1 as a) select a from q))", "with", true},
        {"pragma table_info(t)", "pragma", true},
        {"-- select is only mentioned here\ninsert into t values (1)", "insert", false},
        {"/* select */ update t set a = 1", "update", false},
        {"selected_rows_proc", "selected_rows_proc", false},
        {"/* never closed select", "", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LeadingSqlKeyword(c.sql), c.keyword) << c.sql;
        EXPECT_EQ(RunsAsQuery(c.sql), c.query) << c.sql;
    }
}

TEST(SqlTextTest, NamedParametersBecomeMarkersOutsideQuotedText) {
    std::vector<std::string> names;
    // Markers are replaced in order and their names collected in the same order, letters beyond
    // ASCII included. "::" is a cast, not a parameter.
    const std::string sql = ReplaceNamedParams(
        "insert into t (a, b) values (:p_a_0, :p_Prénom_0) -- :no\n/* :no */ where c = ':no' and d::int = [:no]", "?",
        names);
    EXPECT_EQ(sql, "insert into t (a, b) values (?, ?) -- :no\n/* :no */ where c = ':no' and d::int = [:no]");
    EXPECT_EQ(names, (std::vector<std::string>{"p_a_0", "p_Prénom_0"}));
}

TEST(SqlTextTest, OneNamedParameterIsReplacedAsAWholeTokenOutsideQuotedText) {
    const std::string sql =
        "insert into t values (:p_a_0,:p_a_0_1,':p_a_0',\":p_a_0\",[:p_a_0]) -- :p_a_0\n"
        "where x=:p_a_0 and y::p_a_0";
    // Only the whole token :p_a_0 is replaced, so :p_a_0_1 and y::p_a_0 stay as they are. The
    // value goes in exactly as given, with its doubled quote untouched.
    EXPECT_EQ(ReplaceNamedParam(sql, "p_a_0", "'it''s'"),
              "insert into t values ('it''s',:p_a_0_1,':p_a_0',\":p_a_0\",[:p_a_0]) -- :p_a_0\n"
              "where x='it''s' and y::p_a_0");
    // A name that is only a prefix of the token replaces nothing.
    EXPECT_EQ(ReplaceNamedParam("values (:p_a_0)", "p_a", "1"), "values (:p_a_0)");
    // A parameter that fills the whole text is replaced too.
    EXPECT_EQ(ReplaceNamedParam(":p", "p", "null"), "null");
}

TEST(SqlTextTest, TrailingOrderByIsStrippedForCounting) {
    EXPECT_EQ(StripTrailingOrderBy("select n from t order by n"), "select n from t");
    EXPECT_EQ(StripTrailingOrderBy("select n from t ORDER\n BY n desc, m"), "select n from t");
    // Only an ORDER BY at the top level and at the end is removed. One inside a subquery stays, as
    // do the same words inside a string or inside "reorder by_x".
    EXPECT_EQ(StripTrailingOrderBy("select * from (select top 5 n from t order by n) a"),
              "select * from (select top 5 n from t order by n) a");
    EXPECT_EQ(StripTrailingOrderBy("select 'order by' as x, reorder by_x from t"),
              "select 'order by' as x, reorder by_x from t");
}

}  // namespace
}  // namespace kalverin
