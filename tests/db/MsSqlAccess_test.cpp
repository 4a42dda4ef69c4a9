// The data-access layer against the SQL-Server-speaking test server.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <thread>

#include "ServerFixture.h"
#include "db/catalogue/DBDictionary.h"
#include "db/DBObjectFactory.h"
#include "db/catalogue/DBTableStruct.h"
#include "db/logon/DBLogon.h"
#include "values/DBFDestTypeMap.h"
#include "values/TableInfo.h"
#include "db/DBUtils.h"
#include "db/SqlExecutor.h"
#include "db/catalogue/UniMetaData.h"
#include "db/UniQuery.h"
#include "db/UniScript.h"
#include "dbf/codec/Cell.h"
#include "dbf/codec/DBFNumberText.h"

namespace kalverin {
namespace {

using test::DBFixture;
using test::TestServerConnection;
using test::TestServerProcess;

class MsSqlAccessTest : public test::TestServerSuite {
protected:
    // Runs once for the whole suite, so every test shares one test server process loaded from
    // db_access.sql. Rows that one test adds stay visible to the tests after it.
    static void SetUpTestSuite() { StartTestServer({DBFixture("db_access.sql")}); }
    // Runs before each test, so each test gets a connection of its own to the shared server. None
    // of them inherits open transactions or client settings from an earlier test.
    void SetUp() override { connection_ = test::ConnectTestServer(*server_); }

    // Opens the query and reads only its first row, mapping each field name to the field's text.
    // When types is given, it also records each field's type. An empty result records a test
    // failure but the loop still goes on to read the fields. If two columns share a name, the
    // later one overwrites the earlier entry.
    std::map<std::string, std::string> ReadRowTexts(const std::string& sql,
                                                    std::map<std::string, TFieldType>* types = nullptr) {
        TUniQuery query(connection_.get());
        query.SQL = sql;
        query.Open();
        std::map<std::string, std::string> texts;
        EXPECT_FALSE(query.Eof());
        for (size_t i = 0; i < query.FieldCount(); ++i) {
            texts[query.Field(i).FieldName()] = FieldValueToText(query.Field(i));
            if (types) (*types)[query.Field(i).FieldName()] = query.Field(i).DataType();
        }
        return texts;
    }

    // Replaced in SetUp before each test and released with the fixture, so a connection never
    // outlives its test.
    std::unique_ptr<TUniConnection> connection_;
};

// Row 1 of AllTypes holds one value of every column type. The test checks each column's text and
// the field type the driver maps it to. Types are compared through FieldTypeName so that a failure
// prints a readable name rather than a number.
TEST_F(MsSqlAccessTest, EveryColumnTypeComesBackAsItsText) {
    std::map<std::string, TFieldType> types;
    const auto texts = ReadRowTexts("select * from dbo.AllTypes where id = 1", &types);
    // The fixed-size texts keep their padding: c_char is five characters wide and c_nchar ten.
    // datetime2 keeps all seven fractional digits in its text, while the datetime value here shows
    // none.
    const std::map<std::string, std::pair<std::string, TFieldType>> expected = {
        {"c_bit", {"True", TFieldType::ftBoolean}},
        {"c_tinyint", {"255", TFieldType::ftWord}},
        {"c_smallint", {"-32768", TFieldType::ftSmallint}},
        {"c_bigint", {"9223372036854775807", TFieldType::ftLargeint}},
        {"c_decimal", {"12345678.90", TFieldType::ftBCD}},
        {"c_numeric", {"12345678901234567890.0123456789", TFieldType::ftFMTBcd}},
        {"c_float", {"3.25", TFieldType::ftFloat}},
        {"c_char", {"ab   ", TFieldType::ftFixedChar}},
        {"c_nchar", {"Zoë       ", TFieldType::ftFixedWideChar}},
        {"c_varchar", {"plain", TFieldType::ftString}},
        {"c_nvarchar", {"Grüße 日本", TFieldType::ftWideString}},
        {"c_nvarcharmax", {"Ünïcode long ☃", TFieldType::ftWideMemo}},
        {"c_varcharmax", {"long ascii", TFieldType::ftMemo}},
        {"c_binary", {"01AB", TFieldType::ftBytes}},
        {"c_varbinary", {"00FF10", TFieldType::ftVarBytes}},
        {"c_varbinarymax", {"DEADBEEF", TFieldType::ftBlob}},
        {"c_date", {"2018-03-19", TFieldType::ftDate}},
        {"c_time", {"14:05:09", TFieldType::ftTime}},
        {"c_datetime", {"2018-03-19 14:05:09", TFieldType::ftDateTime}},
        {"c_datetime2", {"2018-03-19 14:05:09.1234567", TFieldType::ftDateTime}},
        {"c_dto", {"2018-03-19 14:05:09.5 +01:30", TFieldType::ftTimeStampOffset}},
        {"c_guid", {"{6F9619FF-8B86-D011-B42D-00C04FC964FF}", TFieldType::ftGuid}},
    };
    for (const auto& [column, want] : expected) {
        EXPECT_EQ(texts.at(column), want.first) << column;
        EXPECT_EQ(FieldTypeName(types.at(column)), FieldTypeName(want.second)) << column;
    }
    // Only the first four characters of the money text are asserted, so this holds whatever number
    // of trailing decimals follows "12.5". c_money is absent from the map above, so its field type
    // is not checked here.
    EXPECT_EQ(texts.at("c_money").substr(0, 4), "12.5");
}

// A typed cell of every column type holds what the cursor fetched, and its
// text is the field's own text, so that the readers can hand values on typed
// and make the text only where it is needed.
TEST_F(MsSqlAccessTest, TypedCellsKeepTheirTypeAndGiveTheFieldsText) {
    // Reads every row rather than one, so that both the filled row and the all-NULL row pass
    // through GetCell.
    TUniQuery query(connection_.get());
    query.SQL = "select * from dbo.AllTypes order by id";
    query.Open();
    std::map<std::string, TCellKind> kinds;
    // One cell is reused for every field. GetCell must therefore overwrite the kind and the value
    // left by the previous field.
    TCell cell;
    int rows = 0;
    for (; !query.Eof(); query.Next(), ++rows) {
        for (size_t i = 0; i < query.FieldCount(); ++i) {
            const TUniField& field = query.Field(i);
            field.GetCell(cell);
            EXPECT_EQ(CellToText(cell), FieldValueToText(field)) << field.FieldName();
            EXPECT_EQ(cell.IsNull(), field.IsNull()) << field.FieldName();
            // Only non-NULL cells record their kind, so a column's entry comes from the last row
            // where it held a value. NULL cells report their own kind, which is not stored.
            if (!cell.IsNull()) kinds[field.FieldName()] = cell.Kind;
        }
    }
    // At least two rows are needed so that both the valued row and the NULL row are covered.
    EXPECT_GE(rows, 2);
    const std::map<std::string, TCellKind> expected = {
        {"c_bit", TCellKind::Boolean},     {"c_tinyint", TCellKind::Integer},    {"c_bigint", TCellKind::Integer},
        {"c_decimal", TCellKind::Decimal}, {"c_numeric", TCellKind::Decimal},    {"c_money", TCellKind::Decimal},
        {"c_float", TCellKind::Double},    {"c_nvarchar", TCellKind::Text},      {"c_varcharmax", TCellKind::Text},
        {"c_binary", TCellKind::Bytes},    {"c_varbinarymax", TCellKind::Bytes}, {"c_date", TCellKind::TimeStamp},
        {"c_time", TCellKind::TimeStamp},  {"c_dto", TCellKind::TimeStamp},      {"c_datetime2", TCellKind::TimeStamp},
        {"c_guid", TCellKind::Text},
    };
    // Kinds are compared as int so that gtest can print them when they differ.
    for (const auto& [column, kind] : expected) EXPECT_EQ(int(kinds.at(column)), int(kind)) << column;
}

// Money arrives as its scaled integer and reads as the driver prints it:
// four decimals, the extremes of both money types included; the whole row
// at once gives the cells that each field gives.
TEST_F(MsSqlAccessTest, MoneyReadsAsTheDriverPrintsIt) {
    // A single row of constants, so the test needs no table. The first two casts are the money
    // extremes, f and g are the smallmoney extremes, and i is a NULL money.
    TUniQuery query(connection_.get());
    query.SQL =
        "select cast(-922337203685477.5808 as money) as a, cast(922337203685477.5807 as money) as b, "
        "cast(-0.0001 as money) as c, cast(0 as money) as d, cast(1234.5 as money) as e, "
        "cast(-214748.3648 as smallmoney) as f, cast(214748.3647 as smallmoney) as g, cast(-0.5 as smallmoney) as h, "
        "cast(null as money) as i";
    query.Open();
    ASSERT_FALSE(query.Eof());
    // Each text carries four decimals even when the value has fewer: 0 reads "0.0000" and 1234.5
    // reads "1234.5000". The NULL column reads "".
    const std::vector<std::string> expected = {
        "-922337203685477.5808", "922337203685477.5807", "-0.0001", "0.0000", "1234.5000",
        "-214748.3648",          "214748.3647",          "-0.5000", ""};
    ASSERT_EQ(query.FieldCount(), expected.size());
    // GetRowCells fills one cell per field in a single call. The loop compares each of these with
    // the cell that GetCell gives for the same field.
    std::vector<TCell> row(query.FieldCount());
    query.GetRowCells(row.data());
    for (size_t i = 0; i < expected.size(); ++i) {
        const TUniField& field = query.Field(i);
        SCOPED_TRACE(field.FieldName());
        EXPECT_EQ(FieldTypeName(field.DataType()), FieldTypeName(TFieldType::ftCurrency));
        EXPECT_EQ(field.AsString(), expected[i]);
        TCell cell;
        field.GetCell(cell);
        // An empty expected text marks the NULL column, whose cell kind must be Null. Every other
        // column must come back as Decimal.
        EXPECT_EQ(int(cell.Kind), int(expected[i].empty() ? TCellKind::Null : TCellKind::Decimal));
        EXPECT_EQ(CellToText(cell), expected[i]);
        EXPECT_EQ(int(row[i].Kind), int(cell.Kind));
        EXPECT_EQ(CellToText(row[i]), expected[i]);
    }
}

// Integers, floats, bits, decimals and date-times are read from the
// driver's own bytes: at the extremes of each type, a negative sign, a scale
// and every kind of datetime tick they read as the server shows them, the
// same in the field's text and in the typed cell, and NULL stays NULL.
TEST_F(MsSqlAccessTest, FixedSizeValuesReadExactlyAtTheirExtremes) {
    // Each case is one SQL expression and the text its typed cell must read as.
    struct Case {
        const char* expression;
        const char* text;  // the typed cell's text; "" for NULL
    };
    const Case cases[] = {
        {"cast(0 as tinyint)", "0"},
        {"cast(255 as tinyint)", "255"},
        {"cast(-32768 as smallint)", "-32768"},
        {"cast(-2147483648 as int)", "-2147483648"},
        {"cast(-9223372036854775808 as bigint)", "-9223372036854775808"},
        {"cast(null as int)", ""},
        {"cast(1.85 as real)", "1.85"},
        {"cast(-3.4e38 as real)", "-3.4e+38"},
        {"cast(1.7976931348623157e308 as float)", "1.7976931348623157e+308"},
        {"cast(-0.1 as float)", "-0.1"},
        {"cast(1 as bit)", "True"},
        {"cast(0 as bit)", "False"},
        {"cast(-0.50 as decimal(9,2))", "-0.50"},
        {"cast(0 as decimal(9,2))", "0.00"},
        {"cast(7 as decimal(5,0))", "7"},
        {"cast(0.0000000001 as numeric(38,10))", "0.0000000001"},
        {"cast(-9999999999999999999999999999.9999999999 as numeric(38,10))",
         "-9999999999999999999999999999.9999999999"},
        {"cast(99999999999999999999999999999999999999 as decimal(38,0))", "99999999999999999999999999999999999999"},
        {"cast(null as decimal(9,2))", ""},
        {"cast(-922337203685477.5808 as money)", "-922337203685477.5808"},
        {"cast(922337203685477.5807 as money)", "922337203685477.5807"},
        {"cast(-0.0001 as smallmoney)", "-0.0001"},
        {"cast(214748.3647 as smallmoney)", "214748.3647"},
        {"cast('1753-01-01' as datetime)", "1753-01-01 00:00:00"},
        {"cast('2000-01-01 00:00:00.003' as datetime)", "2000-01-01 00:00:00.003"},
        {"cast('2000-01-01 00:00:00.007' as datetime)", "2000-01-01 00:00:00.007"},
        {"cast('9999-12-31 23:59:59.997' as datetime)", "9999-12-31 23:59:59.997"},
        {"cast(null as datetime)", ""},
        {"cast('1900-01-01' as smalldatetime)", "1900-01-01 00:00:00"},
        {"cast('2079-06-06 23:59' as smalldatetime)", "2079-06-06 23:59:00"},
        {"cast('0001-01-01' as date)", "0001-01-01"},
        {"cast('9999-12-31' as date)", "9999-12-31"},
        {"cast('0001-01-01' as datetime2(7))", "0001-01-01 00:00:00"},
        {"cast('9999-12-31 23:59:59.9999999' as datetime2(7))", "9999-12-31 23:59:59.9999999"},
    };
    std::string sql;
    // Joins every expression into one select, for example "select cast(0 as tinyint), cast(255 as
    // tinyint), …". The result is one row whose i-th column belongs to cases[i], so the order of
    // the array must match the column order.
    for (const Case& c : cases) sql += (sql.empty() ? "select " : ", ") + std::string(c.expression);
    TUniQuery query(connection_.get());
    query.SQL = sql;
    query.Open();
    ASSERT_FALSE(query.Eof());
    ASSERT_EQ(query.FieldCount(), std::size(cases));
    std::vector<TCell> row(query.FieldCount());
    query.GetRowCells(row.data());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].expression);
        const TUniField& field = query.Field(i);
        // An empty expected text stands for NULL, so the cell must be NULL exactly when text is
        // "".
        EXPECT_EQ(row[i].IsNull(), *cases[i].text == '\0');
        EXPECT_EQ(CellToText(row[i]), cases[i].text);
        // The field's own text and the typed cell's text must agree, not just the cell and the
        // expected string.
        EXPECT_EQ(FieldValueToText(field), CellToText(row[i]));
        // A decimal that also comes scaled is the same number both ways.
        if (row[i].Kind == TCellKind::Decimal && row[i].Scale >= 0) {
            int64_t scaled = 0;
            EXPECT_TRUE(PlainScaledDecimal(row[i].Text, row[i].Scale, scaled));
            EXPECT_EQ(row[i].Integer, scaled);
        }
    }
}

// AsSQLTimeStamp breaks a date or date-time column into its parts, and Fractions is compared as
// milliseconds.
TEST_F(MsSqlAccessTest, DateTimesKeepTheirPartsToTheMillisecond) {
    TUniQuery query(connection_.get());
    query.SQL = "select c_date, c_datetime, c_datetime2 from dbo.AllTypes where id = 1";
    query.Open();
    ASSERT_FALSE(query.Eof());
    struct Case {
        const char* column;
        int hour, minute, second, millis;  // of 2018-03-19
        const char* text;
    };
    const Case cases[] = {
        {"c_date", 0, 0, 0, 0, "2018-03-19"},
        {"c_datetime", 14, 5, 9, 0, "2018-03-19 14:05:09"},
        {"c_datetime2", 14, 5, 9, 123, "2018-03-19 14:05:09"},  // .1234567: milliseconds, cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const TSQLTimeStamp ts = query.FieldByName(c.column).AsSQLTimeStamp();
        // Comparing whole vectors reports every differing part in one failure message instead of
        // stopping at the first.
        EXPECT_EQ(std::vector<int>({ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, ts.Fractions}),
                  std::vector<int>({2018, 3, 19, c.hour, c.minute, c.second, c.millis}));
        EXPECT_EQ(query.FieldByName(c.column).AsString(), c.text);
    }
}

// Row 2 of AllTypes has every column except id set to NULL. Through FieldValueToText, each of them
// must read as an empty string.
TEST_F(MsSqlAccessTest, NullsAreEmptyTexts) {
    const auto texts = ReadRowTexts("select * from dbo.AllTypes where id = 2");
    for (const auto& [column, text] : texts)
        if (column != "id") {
            EXPECT_EQ(text, "") << column;
        }
}

TEST_F(MsSqlAccessTest, UnicodeTextsArriveAsUtf8) {
    // nvarchar(6) counts 16-bit units. "日本語テキス" fills all six, and each of the three emoji takes
    // two, so "😀😀😀" fills them too. nchar(3) pads with spaces, which is why "ë" reads "ë  " and
    // the empty value reads three spaces.
    connection_->ExecSQL(
        "create table dbo.WideTexts (id int, v nvarchar(6) null, f nchar(3) null);"
        "insert into dbo.WideTexts values (1, N'Grüße', N'ë');"
        "insert into dbo.WideTexts values (2, N'日本語テキス', N'語');"
        "insert into dbo.WideTexts values (3, N'😀𝄞x', N'x');"
        "insert into dbo.WideTexts values (4, N'', N'');"
        "insert into dbo.WideTexts values (5, NULL, NULL);"
        "insert into dbo.WideTexts values (6, N'😀😀😀', N'abc')");
    // Columns filled to their size, characters outside the 16-bit range,
    // empty and NULL values, a row at a time and in one block.
    const std::vector<std::string> expected = {"1|Grüße|ë  ", "2|日本語テキス|語  ", "3|😀𝄞x|x  ",
                                               "4||   ",      "5|NULL|NULL",         "6|😀😀😀|abc"};
    // A block of one row and a block larger than the whole result must give identical rows.
    for (int fetchRows : {1, 50}) {
        TUniQuery query(connection_.get());
        query.FetchRows = fetchRows;
        query.SQL = "select id, v, f from dbo.WideTexts order by id";
        query.Open();
        std::vector<std::string> rows;
        for (; !query.Eof(); query.Next()) {
            std::string row = query.Field(0).AsString();
            // IsNull is checked first so that a NULL prints as "NULL" and stays distinct from the
            // empty text of row 4.
            for (size_t i = 1; i < 3; ++i) row += "|" + (query.Field(i).IsNull() ? "NULL" : query.Field(i).AsString());
            rows.push_back(row);
        }
        EXPECT_EQ(rows, expected) << fetchRows;
    }
    // Another client character set gives the driver's texts in that set.
    auto latin1 = TestServerConnection(*server_, server_->Password());
    // The option must be set before Connect for the driver to use it on this connection.
    latin1->SpecificOptions().SetValue("ClientCharset", "ISO-8859-1");
    latin1->Connect();
    TUniQuery query(latin1.get());
    query.SQL = "select v from dbo.WideTexts where id = 1";
    query.Open();
    ASSERT_FALSE(query.Eof());
    // The literal is split into two pieces so that "e" is not taken as part of the preceding \xDF
    // hex escape.
    EXPECT_EQ(query.Field(0).AsString(),
              "Gr\xFC\xDF"
              "e");
}

// Block sizes of 1, 5, 50 and 5000 cover one row per fetch, a size that leaves a partial last
// block (12 rows are 5+5+2), and sizes larger than the whole result.
TEST_F(MsSqlAccessTest, BlockSizeDoesNotChangeTheRows) {
    for (int fetchRows : {1, 5, 50, 5000}) {
        TUniQuery query(connection_.get());
        query.FetchRows = fetchRows;
        // Without QueryRecCount, RecordCount throws, as the always-false test below shows.
        query.QueryRecCount = true;
        query.SQL = "select n, label from dbo.Numbers order by n";
        query.Open();
        EXPECT_EQ(query.RecordCount(), 12);
        std::string seen;
        for (; !query.Eof(); query.Next())
            seen += query.Field(0).AsString() + query.FieldByName("label").AsString() + ",";
        EXPECT_EQ(seen, "1one,2two,3three,4four,5five,6six,7seven,8eight,9nine,10ten,11eleven,12twelve,") << fetchRows;
        // After Next runs past the last row, RecNo still reports 12, the number of the last row
        // read.
        EXPECT_EQ(query.RecNo(), 12);
    }
}

// Numbers holds 1 to 12, so n > 3 leaves 9 rows. The second query also puts an order by inside the
// counted query.
TEST_F(MsSqlAccessTest, RowCountOfAQueryThatEndsInALineComment) {
    // The count wraps the query in a derived table: a "--" comment at the
    // query's end must not swallow the wrapper's closing.
    for (const char* sql : {"select n from dbo.Numbers where n > 3 -- the rest",
                            "select n from dbo.Numbers where n > 3 order by n -- sorted"}) {
        TUniQuery query(connection_.get());
        query.QueryRecCount = true;
        query.SQL = sql;
        query.Open();
        EXPECT_EQ(query.RecordCount(), 9) << sql;
    }
}

// No row matches, yet the field list must still be known, in the table's column order.
TEST_F(MsSqlAccessTest, AlwaysFalseConditionOpensWithFieldsAndNoRows) {
    TUniQuery query(connection_.get());
    query.SQL = "select * from dbo.OrderLines where 1=0";
    query.Open();
    EXPECT_TRUE(query.Eof());
    EXPECT_EQ(query.FieldNames(), (std::vector<std::string>{"order_id", "line_no", "sku", "qty", "note"}));
    EXPECT_THROW(query.RecordCount(), EKalverinError);  // counting was not asked for
}

TEST_F(MsSqlAccessTest, NamedParametersAndTransactions) {
    TUniQuery query(connection_.get());
    // The names follow a p_<column>_<n> pattern. The query matches row 3 by n; no row matches
    // "it's", so a quote inside a parameter value does not break the statement.
    query.SQL = "select label from dbo.Numbers where n = :p_n_0 or label = :p_label_0";
    query.SetParam("p_n_0", TVirtualValue::Integer(3));
    query.SetParam("p_label_0", TVirtualValue::Text("it's"));
    query.Open();
    ASSERT_FALSE(query.Eof());
    EXPECT_EQ(query.Field(0).AsString(), "three");

    // (The test server does not undo a rolled-back insert, so only the commit
    // path and the transaction state are checked here.)
    connection_->StartTransaction();
    EXPECT_TRUE(connection_->InTransaction());
    // Nested transactions are refused: a second StartTransaction throws while one is open.
    EXPECT_THROW(connection_->StartTransaction(), EKalverinError);
    connection_->ExecSQL("insert into dbo.Numbers (n, label) values (100, 'hundred')");
    connection_->Commit();
    EXPECT_FALSE(connection_->InTransaction());
    // Commit outside a transaction throws as well.
    EXPECT_THROW(connection_->Commit(), EKalverinError);
    // The old parameters are cleared before the query is reused for SQL that has none.
    query.ClearParams();
    query.SQL = "select count(*) from dbo.Numbers where n = 100";
    query.Open();
    EXPECT_EQ(query.Field(0).AsString(), "1");
    // The query is closed before the delete. Removing row 100 restores Numbers to its 12 rows,
    // which later tests in this suite count on.
    query.Close();
    connection_->ExecSQL("delete from dbo.Numbers where n = 100");
}

TEST_F(MsSqlAccessTest, ScriptStopsAtTheFailingStatementWithTheServerMessage) {
    TUniSqlExecutor executor;
    executor.SetConnection(connection_.get());
    // "GO" on its own line splits the text into two batches, so the table exists before the insert
    // into it runs.
    EXPECT_TRUE(executor.Execute("create table dbo.ScriptOk (a int)\nGO\ninsert into dbo.ScriptOk values (1)"));
    try {
        // One batch of three statements separated by ";". The second one fails, so the exception
        // must name the missing table.
        executor.Execute(
            "insert into dbo.ScriptOk values (2); insert into dbo.NoSuchTable values (1); "
            "insert into dbo.ScriptOk values (3)");
        FAIL() << "the failing script reported success";
    } catch (const EKalverinError& e) {
        EXPECT_NE(std::string(e.what()).find("NoSuchTable"), std::string::npos) << e.what();
    }
    TUniQuery query(connection_.get());
    query.SQL = "select sum(a) from dbo.ScriptOk";
    query.Open();
    EXPECT_EQ(query.Field(0).AsString(), "3");  // 1 and 2 ran, 3 did not

    // The last statement's result set lands in the data set.
    TUniScript script(connection_.get());
    // A data set with no connection of its own. The script opens the last statement's result set
    // into it.
    TUniQuery result;
    script.SetDataSet(&result);
    script.SQL = "insert into dbo.ScriptOk values (10);\nselect count(*) as c from dbo.ScriptOk";
    script.Execute();
    ASSERT_TRUE(result.Active());
    // ScriptOk now holds the rows 1, 2 and 10, so the count is 3.
    EXPECT_EQ(result.FieldByName("c").AsString(), "3");

    std::string failedStatement;
    // With no data set attached, the select below produces no result to store.
    script.SetDataSet(nullptr);
    // The handler receives each failing statement's text and the server message. Setting
    // eaContinue lets the script go on to the insert after the failure.
    script.OnError = [&](const std::string& statement, const std::string&, TErrorAction& action) {
        failedStatement = statement;
        action = TErrorAction::eaContinue;
    };
    script.SQL = "select * from dbo.Missing; insert into dbo.ScriptOk values (20)";
    script.Execute();
    // The reported statement is the failing statement's own text, without the ";" that separated
    // it from the next one.
    EXPECT_EQ(failedStatement, "select * from dbo.Missing");
}

TEST_F(MsSqlAccessTest, CatalogueTypeTextsKeysAndIndexes) {
    // The factory chooses the dictionary class from the connection, which here is the SQL Server
    // one.
    auto dictionary = TDBObjectFactory::CreateDBDictionary(connection_.get());
    EXPECT_EQ(dictionary->ClassName(), "TMsSqlDBDictionary");
    const TNameValueList types = dictionary->GetDBFieldTypes("dbo", "AllTypes");
    // Type texts are rebuilt with their lengths and precisions, and MAX is written out for
    // unlimited widths.
    EXPECT_EQ(types.Value("c_nvarcharmax"), "nvarchar(MAX)");
    EXPECT_EQ(types.Value("c_varbinarymax"), "varbinary(MAX)");
    EXPECT_EQ(types.Value("c_decimal"), "decimal(18,2)");
    EXPECT_EQ(types.Value("c_nchar"), "nchar(10)");
    EXPECT_EQ(types.Value("c_nvarchar"), "nvarchar(50)");
    EXPECT_EQ(types.Value("id"), "int");
    // AllTypes has 24 columns in all, counting id and c_money.
    EXPECT_EQ(types.Count(), 24u);

    // A quote in the table name is doubled, not an injection.
    const TNameValueList quoted = dictionary->GetDBFieldTypes("dbo", "O'Brien");
    EXPECT_EQ(quoted.Value("name"), "nchar(10)");
    EXPECT_EQ(quoted.Value("amount"), "decimal(18,2)");
    // A name built to widen the filter must match no table, so it returns an empty list.
    EXPECT_TRUE(dictionary->GetDBFieldTypes("dbo", "x' or '1'='1").Empty());

    // Field names come back in table column order.
    EXPECT_EQ(dictionary->GetFieldNames("dbo", "O'Brien"), (std::vector<std::string>{"id", "name", "amount"}));
    EXPECT_TRUE(dictionary->GetFieldNames("dbo", "Missing").empty());

    const auto tables = dictionary->GetTableNames("dbo");
    for (const char* name : {"AllTypes", "OrderLines", "O'Brien", "Numbers"})
        EXPECT_NE(std::find(tables.begin(), tables.end(), name), tables.end()) << name;
    // Every schema name returned must not start with "db_".
    for (const auto& schema : dictionary->GetSchemaNames()) EXPECT_NE(schema.substr(0, 3), "db_");

    // Only sku alone forms a unique index; the two-column index does not count.
    EXPECT_EQ(dictionary->GetUniqueIndexFields("dbo", "OrderLines"), (std::vector<std::string>{"sku"}));
}

// MetaDataRows reads the named meta-data kind for the given restrictions and keeps only the listed
// columns, in that order. Each row is keyed by its first value.
TEST_F(MsSqlAccessTest, MetaDataColumnsReportLengthsAndNullability) {
    const test::TRestrictions orderLines = {{"TABLE_SCHEMA", "dbo"}, {"TABLE_NAME", "OrderLines"}};
    std::map<std::string, std::vector<std::string>> columns;
    for (const auto& row : test::MetaDataRows(*connection_, "Columns", orderLines,
                                              {"COLUMN_NAME", "DATA_TYPE", "DATA_LENGTH", "NULLABLE"}))
        columns[row[0]] = {row.begin() + 1, row.end()};
    EXPECT_EQ(columns["sku"], (std::vector<std::string>{"nvarchar", "20", "0"}));
    // An nvarchar(MAX) column reports a DATA_LENGTH of -1. NULLABLE is "1" for a nullable column
    // and "0" for a NOT NULL one.
    EXPECT_EQ(columns["note"], (std::vector<std::string>{"nvarchar", "-1", "1"}));

    std::map<std::string, std::string> unique;
    for (const auto& row : test::MetaDataRows(*connection_, "Indexes", orderLines, {"INDEX_NAME", "UNIQUE"}))
        unique[row[0]] = row[1];
    EXPECT_EQ(unique["UX_OrderLines_sku"], "True");
    EXPECT_EQ(unique["IX_OrderLines_qty"], "False");
}

TEST_F(MsSqlAccessTest, WrongPasswordRaisesTheLoginError) {
    // The wrong password must fail with the server's own login message, not a generic error.
    auto wrong = TestServerConnection(*server_, "not-the-password");
    try {
        wrong->Connect();
        FAIL() << "logged on with a wrong password";
    } catch (const EKalverinError& e) {
        EXPECT_NE(std::string(e.what()).find("Login failed"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(wrong->Connected());

    // A password holding ";" and "}" stays one value and cannot add attributes.
    auto tricky = TestServerConnection(*server_, "x};DATABASE={master");
    EXPECT_THROW(tricky->Connect(), EKalverinError);
}

TEST(MsSqlLogonTest, PasswordWithSeparatorsLogsOn) {
    const std::string password = "p;w}d{=x";
    // This test starts its own server process, with the password passed as a command-line option,
    // instead of using the suite's shared server.
    TestServerProcess server({DBFixture("db_access.sql")}, {"--password", password});
    auto connection = TestServerConnection(server, password);
    connection->Connect();
    EXPECT_TRUE(connection->Connected());
    TUniQuery query(connection.get());
    query.SQL = "select count(*) from dbo.Numbers";
    query.Open();
    // A query after logging on proves the connection works, not merely that Connect returned.
    EXPECT_EQ(query.Field(0).AsString(), "12");
}

// In TableInfo lists, "-1" marks a flag that is set and "0" one that is not.
TEST_F(MsSqlAccessTest, TableInfoHasTypesKeysIdentitiesAndIndexes) {
    auto dictionary = TDBObjectFactory::CreateDBDictionary(connection_.get());
    auto lines = dictionary->GetTableInfo("dbo", "OrderLines");
    EXPECT_EQ(lines->Fields, (std::vector<std::string>{"order_id", "line_no", "sku", "qty", "note"}));
    EXPECT_EQ(lines->FieldTypes.Value("note"), "nvarchar(MAX)");
    EXPECT_EQ(lines->NotNulls.Value("sku"), "-1");
    EXPECT_EQ(lines->NotNulls.Value("qty"), "0");
    EXPECT_EQ(lines->DefaultValues.Value("qty"), "((0))");
    EXPECT_EQ(lines->PrimaryKeys.Value("order_id"), "-1");
    EXPECT_EQ(lines->PrimaryKeys.Value("line_no"), "-1");
    EXPECT_FALSE(lines->PrimaryKeys.Contains("sku"));
    EXPECT_EQ(lines->Indexes.Value("UX_OrderLines_sku"), "sku");
    EXPECT_EQ(lines->IndexTypes.Value("UX_OrderLines_sku"), "UNIQUE");
    EXPECT_EQ(lines->IndexTypes.Value("IX_OrderLines_qty"), "NON_UNIQUE");
    // An index maps to its columns joined by commas in index order, even when the index is not
    // used as a unique key.
    EXPECT_EQ(lines->Indexes.Value("UX_OrderLines_pair"), "order_id,sku");

    auto all = dictionary->GetTableInfo("dbo", "AllTypes");
    EXPECT_EQ(all->Identities.Value("id"), "-1");
    // numeric(30,10) keeps its declared precision and scale in the type text.
    EXPECT_EQ(all->FieldTypes.Value("c_numeric"), "numeric(30,10)");
    auto quoted = dictionary->GetTableInfo("dbo", "O'Brien");
    EXPECT_EQ(quoted->Fields.size(), 3u);
    EXPECT_EQ(quoted->PrimaryKeys.Value("id"), "-1");
}

TEST_F(MsSqlAccessTest, SourceTableStructAndMappingToEveryDBFFormat) {
    // The factory is made for MsSql and its own connection is connected to the shared server, so
    // that dictionary and mapping calls go through the factory.
    TDBObjectFactory factory("MsSql");
    test::ConnectTestServer(*factory.GetConnection(), *server_);

    TDBTableStruct tableStruct;
    tableStruct.SetFactory(&factory);
    tableStruct.Schema = "dbo";
    tableStruct.TableName = "AllTypes";
    // FillStruct reads the table's columns through the factory once Schema and TableName are set.
    tableStruct.FillStruct();
    EXPECT_EQ(tableStruct.FieldNames.size(), 24u);
    EXPECT_EQ(tableStruct.FieldDBTypes.Value("c_decimal"), "decimal(18,2)");
    EXPECT_EQ(tableStruct.FieldTypes.Value("c_datetime"), "ftDateTime");
    EXPECT_TRUE(tableStruct.IsDateTimeField("c_date"));

    TTableInfoMapper mapper;
    // No DBF format has been set on the mapper yet, so every mapped field type is left empty. Keys
    // and indexes are still carried over, and the table takes the target name "lines".
    auto untyped = MapSourceTable(mapper, factory, "dbo", "OrderLines", "Dbf", "", "lines");
    EXPECT_EQ(untyped->TableName, "lines");
    for (const auto& field : untyped->Fields) EXPECT_EQ(untyped->FieldTypes.Value(field), "") << field;
    EXPECT_EQ(untyped->PrimaryKeys.Value("line_no"), "-1");
    EXPECT_EQ(untyped->Indexes.Value("UX_OrderLines_sku"), "sku");

    // Casts each value from 0 to 6 to a format, covering seven formats, and maps AllTypes under
    // each of them.
    for (int f = 0; f <= 6; ++f) {
        const auto format = static_cast<TDBFFormat>(f);
        mapper.SetDBFFormat(format);
        auto mapped = MapSourceTable(mapper, factory, "dbo", "AllTypes", "Dbf", "", "alltypes");
        const TNameValueList sourceTypes = factory.GetDBDictionary()->GetDBFieldTypes("dbo", "AllTypes");
        for (const auto& field : mapped->Fields) {
            const std::string type = mapped->FieldTypes.Value(field);
            EXPECT_FALSE(type.empty()) << field << " in " << DBFFormatName(format);
            // Each mapped type must equal what MsSqlTypeToDBFType gives for the column's source
            // type text in the same format.
            EXPECT_EQ(type, MsSqlTypeToDBFType(sourceTypes.Value(field), format)) << field;
        }
        // The primary key survives the mapping in every format.
        EXPECT_EQ(mapped->PrimaryKeys.Value("id"), "-1");
    }
}

TEST_F(MsSqlAccessTest, ServerVersionIsKnown) { EXPECT_FALSE(connection_->ServerVersion().empty()); }

// The server drops the link after 5 rows. A fetch size of 2 means the drop comes while later
// blocks are still being read.
TEST(MsSqlDropTest, DroppedConnectionMidFetchRaises) {
    // Called here because this test runs without the suite fixture.
    RegisterDBClasses();
    TestServerProcess server({DBFixture("db_access.sql")}, {"--drop-after-rows", "5"});
    auto connection = TestServerConnection(server, server.Password());
    connection->Connect();
    TUniQuery query(connection.get());
    query.FetchRows = 2;
    query.SQL = "select n from dbo.Numbers order by n";
    int rows = 0;
    try {
        query.Open();
        for (; !query.Eof(); query.Next()) ++rows;
        // Reaching this line means the result ended as if it were complete, without an error.
        FAIL() << "a dropped connection ended the result quietly after " << rows << " rows";
    } catch (const EKalverinError& e) {
        // Fewer than the table's 12 rows must have been read before the error.
        EXPECT_LT(rows, 12);
        EXPECT_FALSE(std::string(e.what()).empty());
    }
}

}  // namespace
}  // namespace kalverin

namespace kalverin {
namespace {

// A statement blocked in another thread ends within a second of
// TUniConnection::Cancel: while rows trickle in, and while the server works
// on a statement that has produced no row yet. The connection stays usable.
TEST(MsSqlCancelTest, CancelFromAnotherThreadEndsTheStatementAndKeepsTheConnection) {
    using namespace std::chrono;
    // Registered again because this test, like the drop test, stands outside the fixture.
    RegisterDBClasses();
    // Every row takes a second: the 12 numbers would take 12.
    TestServerProcess server({test::DBFixture("db_access.sql")}, {"--row-delay-ms", "1000"});
    auto connection = test::ConnectTestServer(server);
    // The first case has rows trickling in at one per second. The second is a nine-way cross join
    // of 12 rows, 12^9 = 5,159,780,352 combinations to count, so it returns no row for far longer
    // than the test waits.
    const struct {
        const char* what;
        const char* sql;
    } cases[] = {
        {"rows arriving slowly", "select n from dbo.Numbers order by n"},
        {"no row yet",
         "select count(*) from dbo.Numbers a, dbo.Numbers b, dbo.Numbers c, dbo.Numbers d, "
         "dbo.Numbers e, dbo.Numbers f, dbo.Numbers g, dbo.Numbers h, dbo.Numbers i"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        steady_clock::time_point cancelledAt;
        // The canceller thread waits half a second, so the statement is already running, then
        // records the time and cancels from outside the blocked thread. It captures by reference,
        // so it is joined before the next case reuses cancelledAt.
        std::thread canceller([&] {
            std::this_thread::sleep_for(milliseconds(500));
            cancelledAt = steady_clock::now();
            connection->Cancel();
        });
        std::string failure;
        try {
            // The query lives inside the try, so it is destroyed before the connection is used
            // again below.
            TUniQuery query(connection.get());
            query.FetchRows = 1;
            query.SQL = c.sql;
            query.Open();
            for (; !query.Eof(); query.Next()) {}
        } catch (const EKalverinError& e) {
            failure = e.what();
        }
        // The end time is taken before join, so the wait for the thread is not counted against the
        // statement.
        const auto ended = steady_clock::now();
        canceller.join();
        // Seconds from the moment of the cancel to the end of the statement. The assertion below
        // allows up to three.
        const double seconds = duration<double>(ended - cancelledAt).count();
        std::cout << "[ measured ] " << c.what << ": the statement ended " << seconds << " s after the cancel\n";
        EXPECT_FALSE(failure.empty()) << "a cancelled statement ended as if it had finished";
        EXPECT_LT(seconds, 3.0);
        // A fresh query on the same connection must still run and return its row after the cancel.
        TUniQuery again(connection.get());
        again.SQL = "select 7 as v";
        again.Open();
        ASSERT_FALSE(again.Eof());
        EXPECT_EQ(again.Field(0).AsString(), "7");
    }
}

}  // namespace
}  // namespace kalverin
