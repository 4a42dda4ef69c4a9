// The test server through unixODBC and FreeTDS's ODBC driver, the path
// Kalverin itself reads SQL Server by: every column type of the fixture in
// prepared and direct statements, row arrays, parameters of each kind,
// errors and transactions.

#include "OdbcClient.h"
#include "TestServerProcess.h"

#include <gtest/gtest.h>

using namespace kalverin::test;

namespace {

// One expectation per AllTypes column after id: ExpectAllTypes pairs entry k with result column k
// + 1, so kTypes must list the columns in the table's own order; a gap or swap fails on the name
// check before the values are compared.
struct TOdbcTypeCase {
    const char* column;
    SQLSMALLINT sqlType;  // as the driver describes the column
    const char* row1;     // text of rows 1 and 2 of AllTypes (types.sql);
    const char* row2;     // row 3 is NULL in every column
};

// SQL Server's own ODBC type codes that FreeTDS reports.
constexpr SQLSMALLINT kSsTime2 = -154, kSsTimestampOffset = -155, kSsXml = -152;

// Values are the text FetchAll's buffers receive: binary columns come as hex digits (binary keeps
// its fixed width, so 0x01AB in c_binary reads "01ab0000"), char and nchar keep their blank
// padding to ten characters, and empty variable-length values come back as "".
const TOdbcTypeCase kTypes[] = {
    {"c_tinyint", SQL_TINYINT, "200", "0"},
    {"c_smallint", SQL_SMALLINT, "-12345", "-32768"},
    {"c_int", SQL_INTEGER, "123456789", "-2147483648"},
    {"c_bigint", SQL_BIGINT, "9007199254740993", "-9223372036854775808"},
    {"c_bit", SQL_BIT, "1", "0"},
    {"c_decimal", SQL_NUMERIC, "12345.6789", "-0.0001"},
    {"c_numeric", SQL_NUMERIC, "123456789012345678.0123456789", "-99999999999999999999999999.9999999999"},
    {"c_money", SQL_DECIMAL, "922337203685477.5807", "-922337203685477.5808"},
    {"c_smallmoney", SQL_DECIMAL, "214748.3647", "-214748.3648"},
    {"c_float", SQL_DOUBLE, "3.1415926535897931", "-1.5e-10"},
    {"c_real", SQL_REAL, "2.5", "-0.125"},
    {"c_char", SQL_CHAR, "abc       ", "          "},
    {"c_varchar", SQL_VARCHAR, "Grüße", ""},
    {"c_nchar", SQL_WCHAR, "äöü       ", "          "},
    {"c_nvarchar", SQL_WVARCHAR, "Żółć €", ""},
    {"c_nvarchar_max", SQL_WVARCHAR, "long text ✓", ""},
    {"c_varchar_max", SQL_VARCHAR, "plain max", ""},
    {"c_text", SQL_LONGVARCHAR, "old text", ""},
    {"c_ntext", SQL_WLONGVARCHAR, "old ntext Ω", ""},
    {"c_binary", SQL_BINARY, "01ab0000", "00000000"},
    {"c_varbinary", SQL_VARBINARY, "deadbeef", ""},
    {"c_varbinary_max", SQL_VARBINARY, "00ff10", ""},
    {"c_image", SQL_LONGVARBINARY, "cafe", ""},
    // FreeTDS writes the year of 0001-01-01 without leading zeros.
    {"c_date", SQL_TYPE_DATE, "2024-02-29", "1-01-01"},
    {"c_time", kSsTime2, "13:45:30.1234567", "00:00:00.0000000"},
    {"c_datetime", SQL_TYPE_TIMESTAMP, "2024-02-29 13:45:30.123", "1753-01-01 00:00:00.000"},
    {"c_datetime2", SQL_TYPE_TIMESTAMP, "2024-02-29 13:45:30.1234567", "9999-12-31 23:59:59.9999999"},
    {"c_smalldatetime", SQL_TYPE_TIMESTAMP, "2024-02-29 13:45:00", "1900-01-01 00:00:00"},
    {"c_datetimeoffset", kSsTimestampOffset, "2024-02-29 13:45:30.1234567 +02:00",
     "2000-01-01 00:00:00.0000000 -05:30"},
    {"c_uniqueidentifier", SQL_GUID, "6F9619FF-8B86-D011-B42D-00C04FC964FF", "00000000-0000-0000-0000-000000000000"},
    {"c_xml", kSsXml, "<a b=\"1\">x</a>", "<r/>"},
};

// Checks the AllTypes result read in row arrays of two: rows 1 and 2 as in
// the fixture, row 3 all NULL.
void ExpectAllTypes(TOdbcClient& odbc) {
    // Described after the statement ran, before any fetch, so the test compares the result's own
    // metadata and not the prepared description.
    const std::vector<TOdbcColumn> columns = odbc.Columns();
    // The +1 is the leading id column, which kTypes leaves out.
    ASSERT_EQ(columns.size(), std::size(kTypes) + 1);
    std::vector<size_t> batches;
    // Row arrays of two over three rows must take two fetches, {2, 1}: the second returns only the
    // last row, which checks that a short final batch is handled.
    const std::vector<TOdbcRow> rows = odbc.FetchAll(2, &batches);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(batches, (std::vector<size_t>{2, 1}));
    for (size_t k = 0; k < std::size(kTypes); ++k) {
        const TOdbcTypeCase& c = kTypes[k];
        // Column index is the kTypes index shifted past id: kTypes[0] (c_tinyint) is result column
        // 1.
        const size_t col = k + 1;
        EXPECT_EQ(columns[col].name, c.column);
        EXPECT_EQ(columns[col].sqlType, c.sqlType) << c.column;
        // value_or turns an unexpected NULL into the text "NULL", so it fails against the expected
        // value instead of throwing from the optional.
        EXPECT_EQ(rows[0][col].value_or("NULL"), c.row1) << c.column;
        EXPECT_EQ(rows[1][col].value_or("NULL"), c.row2) << c.column;
        EXPECT_FALSE(rows[2][col].has_value()) << c.column;
    }
}

// The first cell of each row as text, NULL as "NULL"; at(0) throws std::out_of_range on a row
// without cells rather than reading past it.
std::vector<std::string> FirstColumn(const std::vector<TOdbcRow>& rows) {
    std::vector<std::string> out;
    for (const TOdbcRow& r : rows) out.push_back(r.at(0).value_or("NULL"));
    return out;
}

}  // namespace

TEST(TestServerOdbc, EveryTypeInDirectAndPreparedStatements) {
    TestServerProcess server({"types.sql"});
    TOdbcClient odbc(server.Port(), server.User(), server.Password(), server.Database());
    const std::string sql = "select * from dbo.AllTypes order by id";
    {
        SCOPED_TRACE("direct");
        odbc.ExecDirect(sql);
        ExpectAllTypes(odbc);
    }
    {
        SCOPED_TRACE("prepared, described before running");
        // Prepare alone is enough for Columns to describe the result; Execute is called only
        // afterwards.
        odbc.Prepare(sql);
        const std::vector<TOdbcColumn> described = odbc.Columns();
        ASSERT_EQ(described.size(), std::size(kTypes) + 1);
        // Index 7 is c_numeric: id is 0, c_tinyint 1, and so on to c_decimal 6. Its size and
        // digits are the column's precision 38 and scale 10.
        EXPECT_EQ(described[7].name, "c_numeric");
        EXPECT_EQ(described[7].size, 38u);
        EXPECT_EQ(described[7].digits, 10);
        odbc.Execute();
        ExpectAllTypes(odbc);
        // Both traces stay active from here, so a failure in the second run names both.
        SCOPED_TRACE("prepared, run again");
        // The same prepared statement runs a second time without a new Prepare; the earlier
        // ExpectAllTypes has fetched the first result to its end.
        odbc.Execute();
        ExpectAllTypes(odbc);
    }
}

TEST(TestServerOdbc, ParametersOfEachKind) {
    TestServerProcess server({"types.sql"});
    TOdbcClient odbc(server.Port(), server.User(), server.Password(), server.Database());
    using P = TOdbcClient;
    struct TCase {
        const char* where;
        TOdbcClient::TParam value;
        std::vector<std::string> ids;
    };
    // The bigint minimum is written as -9223372036854775807 - 1 because 9223372036854775808 does
    // not fit a long long. In the NULL case "c_int = NULL" is never true, so only the "or id = 3"
    // branch picks row 3. "c_int > 0" matches row 1 (123456789) but not row 2 (-2147483648) or row
    // 3 (NULL).
    const TCase cases[] = {
        {"c_int = ?", P::Int(123456789), {"1"}},
        {"c_bigint = ?", P::Int(-9223372036854775807LL - 1), {"2"}},
        {"c_nvarchar = ?", P::Text("Żółć €"), {"1"}},
        {"c_varchar = ?", P::Text("Grüße"), {"1"}},
        {"c_float = ?", P::Double(3.141592653589793), {"1"}},
        {"c_varbinary = ?", P::Binary("\xDE\xAD\xBE\xEF"), {"1"}},
        {"c_datetime = ?", P::Timestamp("2024-02-29 13:45:30.123"), {"1"}},
        {"c_int = ? or id = 3", P::Null(), {"3"}},
        {"c_int > ?", P::Int(0), {"1"}},
    };
    // Every case runs once directly and once prepared with the same single bound value, and both
    // must pick the same ids.
    for (const TCase& c : cases) {
        const std::string sql = std::string("select id from dbo.AllTypes where ") + c.where + " order by id";
        odbc.ExecDirect(sql, {c.value});
        // FetchAll reads the whole result whatever the array size; 10 only sets how many rows one
        // fetch takes.
        EXPECT_EQ(FirstColumn(odbc.FetchAll(10)), c.ids) << "direct: " << c.where;
        odbc.Prepare(sql);
        odbc.Execute({c.value});
        EXPECT_EQ(FirstColumn(odbc.FetchAll(10)), c.ids) << "prepared: " << c.where;
    }
    // One prepared statement run with changing values.
    odbc.Prepare("select c_smallint from dbo.AllTypes where id = ? and c_tinyint >= ?");
    // One Prepare, two runs with new values each time: id 1 gives -12345 and id 2 gives -32768
    // (kTypes' c_smallint), and both rows pass c_tinyint >= 0 with 200 and 0.
    for (const auto& [id, expected] : std::vector<std::pair<int, std::string>>{{1, "-12345"}, {2, "-32768"}}) {
        odbc.Execute({P::Int(id), P::Int(0)});
        EXPECT_EQ(FirstColumn(odbc.FetchAll(1)), std::vector<std::string>{expected});
    }
}

TEST(TestServerOdbc, ChangesCountsAndErrors) {
    TestServerProcess server({"demo.sql"});
    TOdbcClient odbc(server.Port(), server.User(), server.Password(), server.Database());
    // Both values go in as bound text parameters, not literals.
    odbc.ExecDirect("update dbo.Customers set City = ? where Country = ?",
                    {TOdbcClient::Text("Kassel"), TOdbcClient::Text("DE")});
    // RowCount after the update is the number of rows it changed; the count query below must find
    // that many Kassel rows.
    const long long changed = odbc.RowCount();
    EXPECT_GT(changed, 0);
    odbc.ExecDirect("select count(*) from dbo.Customers where City = 'Kassel'");
    EXPECT_EQ(FirstColumn(odbc.FetchAll(1)), std::vector<std::string>{std::to_string(changed)});

    const std::pair<const char*, const char*> errors[] = {
        {"select * from dbo.NoSuchTable", "Invalid object name 'dbo.NoSuchTable'."},
        {"select nosuch from dbo.Customers", "Invalid column name 'nosuch'."},
    };
    // Each bad statement is tried directly and prepared; when prepared, the error may come from
    // Prepare or from Execute, and one handler catches either.
    for (const auto& [sql, text] : errors) {
        for (bool prepared : {false, true}) {
            try {
                if (prepared) {
                    odbc.Prepare(sql);
                    odbc.Execute();
                } else {
                    odbc.ExecDirect(sql);
                }
                // Reached only when neither call threw.
                ADD_FAILURE() << sql << " succeeded";
            } catch (const TOdbcError& e) {
                // A substring match, so any text the driver puts around the server's message does
                // not matter.
                EXPECT_NE(e.message.find(text), std::string::npos) << e.message;
            }
        }
    }
    // The connection stays usable after the errors.
    odbc.ExecDirect("select 42");
    EXPECT_EQ(FirstColumn(odbc.FetchAll(1)), std::vector<std::string>{"42"});
}

TEST(TestServerOdbc, TransactionsCommitAndRollBack) {
    TestServerProcess server({"demo.sql"});
    TOdbcClient odbc(server.Port(), server.User(), server.Password(), server.Database());
    // Runs a count and returns it as text, so counts compare without parsing.
    auto count = [&] {
        odbc.ExecDirect("select count(*) from dbo.Customers");
        return FirstColumn(odbc.FetchAll(1)).at(0);
    };
    // Taken while auto-commit is still on.
    const std::string before = count();
    // From here each statement joins an open transaction until EndTransaction ends it.
    odbc.SetAutoCommit(false);
    odbc.ExecDirect("delete from dbo.Customers where CustomerID = ?", {TOdbcClient::Int(1)});
    EXPECT_EQ(odbc.RowCount(), 1);
    // Rolls back the delete; the count that follows must equal the one taken before it.
    odbc.EndTransaction(false);
    EXPECT_EQ(count(), before);
    odbc.ExecDirect("update dbo.Customers set City = 'Ulm' where CustomerID = ?", {TOdbcClient::Int(1)});
    // Commits the update together with everything run since the rollback, the count query
    // included.
    odbc.EndTransaction(true);
    // Auto-commit is back on before the check, so the read sees only committed data.
    odbc.SetAutoCommit(true);
    odbc.ExecDirect("select City from dbo.Customers where CustomerID = 1");
    EXPECT_EQ(FirstColumn(odbc.FetchAll(1)), std::vector<std::string>{"Ulm"});
}

namespace {

// One expression: optional bound parameters, the SQL type the single result column must be
// described as, and its text; text is nullptr when the value must be NULL.
struct TTypedCase {
    std::string sql;
    std::vector<TOdbcClient::TParam> params;
    SQLSMALLINT sqlType;
    const char* text;  // nullptr for NULL
};

}  // namespace

// What a typed parameter, CAST or CONVERT yields comes back as that SQL
// Server type with SQL Server's value, not as the store's number or text.
TEST(TestServerOdbc, TypedParametersAndCastsKeepTheirTypes) {
    TestServerProcess server({"types.sql"});
    TOdbcClient odbc(server.Port(), server.User(), server.Password(), server.Database());
    using P = TOdbcClient;
    // The casts follow SQL Server's rounding: -2.675 to decimal(5,2) gives -2.68, 3.99 to int
    // truncates to 3, 13:45:30.5 to time(0) gives 13:45:31, .1234567 to datetime gives .123, and
    // 23:59:59.9999999 to date stays on 2024-02-29. A decimal parameter sent as SQL_DECIMAL is
    // described back as SQL_NUMERIC. try_cast of 'x' yields NULL instead of an error; money as
    // varchar keeps two digits, so .5807 becomes .58.
    const TTypedCase cases[] = {
        {"select ? as v", {P::Typed(SQL_BIGINT, 0, 0, "9007199254740993")}, SQL_BIGINT, "9007199254740993"},
        {"select ? as v",
         {P::Typed(SQL_DECIMAL, 38, 10, "12345678901234567890.0123456789")},
         SQL_NUMERIC,
         "12345678901234567890.0123456789"},
        {"select ? as v", {P::Typed(SQL_TYPE_DATE, 10, 0, "2024-02-29")}, SQL_TYPE_DATE, "2024-02-29"},
        {"select ? as v", {P::Typed(kSsTime2, 16, 7, "13:45:30.1234567")}, kSsTime2, "13:45:30.1234567"},
        {"select ? as v",
         {P::Typed(SQL_TYPE_TIMESTAMP, 27, 7, "2024-02-29 13:45:30.1234567")},
         SQL_TYPE_TIMESTAMP,
         "2024-02-29 13:45:30.1234567"},
        {"select convert(decimal(10,2), 3.14159) as v", {}, SQL_NUMERIC, "3.14"},
        {"select cast(-2.675 as decimal(5,2)) as v", {}, SQL_NUMERIC, "-2.68"},
        {"select cast(12.5 as money) as v", {}, SQL_DECIMAL, "12.5000"},
        {"select cast(c_decimal as decimal(6,1)) as v from dbo.AllTypes where id = 1", {}, SQL_NUMERIC, "12345.7"},
        {"select cast(3.99 as int) as v", {}, SQL_INTEGER, "3"},
        {"select cast('2024-02-29T13:45:30.1234567' as datetime2(3)) as v",
         {},
         SQL_TYPE_TIMESTAMP,
         "2024-02-29 13:45:30.123"},
        {"select cast('2024-02-29 13:45:30.1234567' as datetime) as v",
         {},
         SQL_TYPE_TIMESTAMP,
         "2024-02-29 13:45:30.123"},
        {"select cast('2024-02-29 23:59:59.9999999' as date) as v", {}, SQL_TYPE_DATE, "2024-02-29"},
        {"select cast('13:45:30.5' as time(0)) as v", {}, kSsTime2, "13:45:31"},
        {"select cast('6f9619ff-8b86-d011-b42d-00c04fc964ff' as uniqueidentifier) as v",
         {},
         SQL_GUID,
         "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
        {"select convert(varchar(19), c_datetime, 120) as v from dbo.AllTypes where id = 1",
         {},
         SQL_VARCHAR,
         "2024-02-29 13:45:30"},
        {"select try_cast('x' as int) as v", {}, SQL_INTEGER, nullptr},
        // An exact number's text keeps every digit of its scale; money's
        // has two, rounded, as the default style gives it.
        {"select cast(1.250 as varchar(10)) as v", {}, SQL_VARCHAR, "1.250"},
        {"select cast(cast(-0.5 as decimal(5,2)) as varchar(10)) as v", {}, SQL_VARCHAR, "-0.50"},
        {"select convert(varchar(20), c_decimal) as v from dbo.AllTypes where id = 2", {}, SQL_VARCHAR, "-0.0001"},
        {"select cast(c_money as varchar(30)) as v from dbo.AllTypes where id = 1",
         {},
         SQL_VARCHAR,
         "922337203685477.58"},
    };
    for (const TTypedCase& c : cases) {
        // The trace names the parameter's text as well, since several cases share the SQL "select
        // ? as v".
        SCOPED_TRACE(c.sql + (c.params.empty() ? "" : " with " + c.params[0].text));
        // A TOdbcError becomes a failure of this case only; the loop goes on with the next case.
        try {
            odbc.ExecDirect(c.sql, c.params);
            const std::vector<TOdbcColumn> columns = odbc.Columns();
            // An ASSERT here returns from the whole test body, ending the loop as well.
            ASSERT_EQ(columns.size(), 1u);
            EXPECT_EQ(columns[0].sqlType, c.sqlType);
            const std::vector<TOdbcRow> rows = odbc.FetchAll(1);
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0][0].value_or("NULL"), c.text ? c.text : "NULL");
        } catch (const TOdbcError& e) {
            ADD_FAILURE() << e.state << " " << e.message;
        }
    }
    // The declared precision and scale reach the client.
    odbc.ExecDirect("select convert(decimal(10,2), 3.14159) as v");
    EXPECT_EQ(odbc.Columns()[0].size, 10u);
    EXPECT_EQ(odbc.Columns()[0].digits, 2);
    // The result of this query is never fetched, so its cursor is closed here.
    odbc.CloseCursor();
}

TEST(TestServerOdbc, ConversionErrorsAreSqlServers) {
    TestServerProcess server({"types.sql"});
    TOdbcClient odbc(server.Port(), server.User(), server.Password(), server.Database());
    const std::pair<const char*, const char*> cases[] = {
        {"select cast(300 as tinyint)", "Arithmetic overflow error for data type tinyint, value = 300."},
        {"select convert(decimal(5,2), 12345.678)",
         "Arithmetic overflow error converting numeric to data type numeric."},
        {"select cast(c_bigint as int) from dbo.AllTypes where id = 1",
         "Arithmetic overflow error converting expression to data type int."},
        {"select cast('2021-02-30' as date)",
         "Conversion failed when converting date and/or time from character string."},
        {"select cast('abc' as int)", "Conversion failed when converting the varchar value 'abc' to data type int."},
        {"select cast('1500-01-01' as datetime)",
         "The conversion of a varchar data type to a datetime data type resulted in an out-of-range value."},
        {"select cast('xyz' as uniqueidentifier)",
         "Conversion failed when converting from a character string to uniqueidentifier."},
        {"select cast(1 as nosuchtype)", "Type nosuchtype is not a defined system type."},
        {"select cast(1 as date)", "Explicit conversion from data type int to date is not allowed."},
    };
    // Both the execution and a first fetch sit in the try, so an error raised either when the
    // statement runs or when its row is read counts as the expected refusal.
    for (const auto& [sql, text] : cases) {
        try {
            odbc.ExecDirect(sql);
            odbc.FetchAll(1);
            ADD_FAILURE() << sql << " succeeded";
        } catch (const TOdbcError& e) {
            EXPECT_NE(e.message.find(text), std::string::npos) << sql << ": " << e.message;
        }
    }
    // The connection must still work after all nine refused conversions.
    odbc.ExecDirect("select 1");
    EXPECT_EQ(FirstColumn(odbc.FetchAll(1)), std::vector<std::string>{"1"});
}

// Text compares as the announced case-insensitive collation does, GUIDs
// without regard to case, datetimeoffset values by their instant; LEN and
// DATALENGTH count as SQL Server does.
TEST(TestServerOdbc, ComparisonsFollowTheCollation) {
    // Both fixtures are loaded: demo.sql for Products and Customers, types.sql for AllTypes.
    TestServerProcess server({"demo.sql", "types.sql"});
    TOdbcClient odbc(server.Port(), server.User(), server.Password(), server.Database());
    struct TCase {
        const char* sql;
        std::vector<TOdbcClient::TParam> params;
        std::vector<std::string> values;
    };
    // Trailing blanks do not matter in '=', so 'Spd-100  ' finds SPD-100; case is ignored for
    // non-ASCII letters too (GÄRTNEREI matches Gärtnerei). Row 1's 13:45:30 +02:00 equals 11:45:30
    // UTC; row 2's 00:00 -05:30 is 05:30 UTC, just before 05:30:01, while row 1 in 2024 is later.
    // LEN drops trailing blanks (N'ab  ' is 2) but counts leading ones (' ab' is 3).
    const TCase cases[] = {
        {"select Sku from dbo.Products where Sku = 'spd-100'", {}, {"SPD-100"}},
        {"select Sku from dbo.Products where Sku = ?", {TOdbcClient::Text("spd-100")}, {"SPD-100"}},
        {"select Sku from dbo.Products where 'Spd-100  ' = Sku", {}, {"SPD-100"}},
        {"select Name from dbo.Customers where Name = N'GÄRTNEREI BLUMENHOF'", {}, {"Gärtnerei Blumenhof"}},
        {"select Sku from dbo.Products where Sku in ('hos-25', 'pot-30') order by Sku", {}, {"HOS-25", "POT-30"}},
        {"select id from dbo.AllTypes where c_uniqueidentifier = '6f9619ff-8b86-d011-b42d-00c04fc964ff'", {}, {"1"}},
        {"select id from dbo.AllTypes where c_datetimeoffset = '2024-02-29 11:45:30.1234567 +00:00'", {}, {"1"}},
        {"select id from dbo.AllTypes where c_datetimeoffset < '2000-01-01 05:30:01 +00:00' order by id", {}, {"2"}},
        {"select len(N'ab  ') + 0 * len(' ') as v", {}, {"2"}},
        {"select len(' ab') as v", {}, {"3"}},
    };
    for (const TCase& c : cases) {
        odbc.ExecDirect(c.sql, c.params);
        EXPECT_EQ(FirstColumn(odbc.FetchAll(10)), c.values) << c.sql;
    }
    // Byte lengths: N'ab' takes two bytes a character, so 4; c_nchar holds ten padded characters,
    // so 20; c_nvarchar's six characters "Żółć €" give 12; a bigint cast gives 8.
    odbc.ExecDirect(
        "select datalength(N'ab'), datalength('ab'), datalength(c_nchar), datalength(c_char), "
        "datalength(c_nvarchar), datalength(c_int), datalength(c_decimal), "
        "datalength(cast(c_int as bigint)) from dbo.AllTypes where id = 1");
    const std::vector<TOdbcRow> rows = odbc.FetchAll(1);
    ASSERT_EQ(rows.size(), 1u);
    const std::vector<std::string> expected = {"4", "2", "20", "10", "12", "4", "9", "8"};
    // The index goes into the message, since the eight expected values alone would not say which
    // column failed.
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(rows[0][k].value_or("NULL"), expected[k]) << k;
}

// The driver's own catalogue functions run the server's catalogue
// procedures (sp_tables, sp_columns, ...).
TEST(TestServerOdbc, CatalogueFunctionsOfTheDriver) {
    TestServerProcess server({"demo.sql"});
    TOdbcClient odbc(server.Port(), server.User(), server.Password(), server.Database());
    using C = TOdbcClient::ECatalog;

    // SQLTables rows begin TABLE_CAT, TABLE_SCHEM, TABLE_NAME, TABLE_TYPE, hence indexes 0, 1 and
    // 3.
    odbc.Catalog(C::Tables, "Products");
    std::vector<TOdbcRow> rows = odbc.FetchAll(10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].value_or(""), server.Database());
    EXPECT_EQ(rows[0][1].value_or(""), "dbo");
    EXPECT_EQ(rows[0][3].value_or(""), "TABLE");

    // SQLColumns: name, DATA_TYPE, COLUMN_SIZE, DECIMAL_DIGITS, NULLABLE by column.
    odbc.Catalog(C::Columns, "Products");
    rows = odbc.FetchAll(20);
    std::vector<std::string> names;
    // Index 3 is COLUMN_NAME; the names must come in the table's column order.
    for (const TOdbcRow& r : rows) names.push_back(r[3].value_or(""));
    EXPECT_EQ(names, (std::vector<std::string>{"ProductID", "Sku", "Title", "UnitPrice", "Weight", "Discontinued",
                                               "Description", "Photo", "ProductGuid"}));
    // The names are compared first, so a wrong row count still shows which columns came back
    // before the test stops.
    ASSERT_EQ(rows.size(), 9u);
    // Joins DATA_TYPE, COLUMN_SIZE, DECIMAL_DIGITS and NULLABLE (indexes 4, 6, 8, 10); e.g.
    // decimal(10,2) gives "3 10 2 0": SQL_DECIMAL, precision 10, scale 2, not nullable. Missing
    // digits show as "NULL".
    auto describe = [&](size_t k) {
        return rows[k][4].value_or("") + " " + rows[k][6].value_or("") + " " + rows[k][8].value_or("NULL") + " " +
               rows[k][10].value_or("");
    };
    EXPECT_EQ(describe(0), "4 10 0 0");       // int identity, not null
    EXPECT_EQ(describe(1), "12 20 NULL 0");   // varchar(20)
    EXPECT_EQ(describe(3), "3 10 2 0");       // decimal(10,2)
    EXPECT_EQ(describe(4), "7 7 NULL 1");     // real, nullable
    EXPECT_EQ(describe(8), "-11 36 NULL 0");  // uniqueidentifier

    // SQLPrimaryKeys rows carry COLUMN_NAME, KEY_SEQ and PK_NAME at indexes 3, 4 and 5; the two
    // key columns come in key order, OrderID 1 then LineNo 2.
    odbc.Catalog(C::PrimaryKeys, "OrderLines");
    rows = odbc.FetchAll(10);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][3].value_or("") + rows[0][4].value_or("") + rows[0][5].value_or(""), "OrderID1PK_OrderLines");
    EXPECT_EQ(rows[1][3].value_or("") + rows[1][4].value_or(""), "LineNo2");

    // In SQLStatistics rows, index 3 is NON_UNIQUE ("0" means a unique index), 5 INDEX_NAME, 6
    // TYPE and 8 COLUMN_NAME; TYPE 0 marks the table statistics row.
    odbc.Catalog(C::Statistics, "Products");
    rows = odbc.FetchAll(10);
    bool skuIndex = false;
    for (const TOdbcRow& r : rows)
        skuIndex |= r[5].value_or("") == "UX_Products_Sku" && r[3].value_or("") == "0" && r[8].value_or("") == "Sku";
    EXPECT_TRUE(skuIndex);
    EXPECT_EQ(rows.at(0)[6].value_or(""), "0");  // the table's own statistics row first

    // SQLSpecialColumns puts COLUMN_NAME at index 1, after SCOPE.
    odbc.Catalog(C::SpecialColumns, "Customers");
    EXPECT_EQ(odbc.FetchAll(10).at(0)[1].value_or(""), "CustomerID");

    // SQLGetTypeInfo: datetime comes first among the timestamps, so that
    // drivers and clients bind timestamps with milliseconds.
    odbc.Catalog(C::TypeInfo, "", SQL_TYPE_TIMESTAMP);
    rows = odbc.FetchAll(10);
    ASSERT_GE(rows.size(), 3u);
    // Index 0 is TYPE_NAME, 2 COLUMN_SIZE: 23 is the length of "yyyy-mm-dd hh:mm:ss.fff".
    EXPECT_EQ(rows[0][0].value_or("") + " " + rows[0][2].value_or(""), "datetime 23");

    // Asks for one attribute; index 2 of its row holds the attribute's value.
    odbc.ExecDirect("exec sp_server_info 1");
    rows = odbc.FetchAll(10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2].value_or(""), "Microsoft SQL Server");
    const std::pair<const char*, const char*> refused[] = {
        {"exec sp_columns @nosuch = 'x'", "@nosuch is not a parameter for procedure sp_columns."},
        {"exec sp_server_info 123456789012345678901234567890", "Error converting data type numeric to int."},
        {"exec sp_columns",
         "Procedure or function 'sp_columns' expects parameter '@table_name', which was not supplied."},
        {"exec sp_nosuch", "Could not find stored procedure 'sp_nosuch'."},
    };
    // Each refused call must throw with the server's message as a substring.
    for (const auto& [sql, text] : refused) {
        try {
            odbc.ExecDirect(sql);
            ADD_FAILURE() << sql << " was accepted";
        } catch (const TOdbcError& e) {
            EXPECT_NE(e.message.find(text), std::string::npos) << sql << ": " << e.message;
        }
    }
}

// A rowversion (timestamp) column takes the next value of one counter of the
// database on every insert and every update of its row, as SQL Server's
// does: eight bytes that compare in the order they were given out.
TEST(TestServerOdbc, RowversionGrowsOnEveryInsertAndUpdate) {
    TestServerProcess server({"demo.sql"});
    TOdbcClient odbc(server.Port(), server.User(), server.Password(), server.Database());
    odbc.ExecDirect("create table dbo.Versioned (id int primary key, name varchar(20), rv rowversion)");
    odbc.ExecDirect("create table dbo.Other (id int, ts timestamp)");
    // The Versioned rows are inserted before the Other row, so Other's value lies between them and
    // any later update.
    odbc.ExecDirect("insert into dbo.Versioned (id, name) values (1, 'one'), (2, 'two')");
    odbc.ExecDirect("insert into dbo.Other (id) values (1)");
    auto versions = [&] {
        odbc.ExecDirect("select rv from dbo.Versioned order by id");
        return FirstColumn(odbc.FetchAll(10));
    };
    const std::vector<std::string> before = versions();
    ASSERT_EQ(before.size(), 2u);
    // Eight bytes as hex are sixteen characters.
    for (const std::string& v : before) EXPECT_EQ(v.size(), 16u) << v;
    // Same-length hex strings in one letter case compare as strings in the order of their bytes,
    // so string comparison stands in for byte order.
    EXPECT_LT(before[0], before[1]);

    odbc.ExecDirect("update dbo.Versioned set name = 'uno' where id = 1");
    const std::vector<std::string> after = versions();
    EXPECT_GT(after[0], before[1]);  // the other table's insert took a value in between
    EXPECT_EQ(after[1], before[1]);  // an unchanged row keeps its value

    // Compared as bytes with a binary literal; described as binary(8), named timestamp.
    odbc.ExecDirect("select id from dbo.Versioned where rv > 0x" + before[1] + " order by id");
    EXPECT_EQ(FirstColumn(odbc.FetchAll(10)), std::vector<std::string>{"1"});
    odbc.ExecDirect("select rv from dbo.Versioned where id = 2");
    const std::vector<TOdbcColumn> columns = odbc.Columns();
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0].sqlType, SQL_BINARY);
    EXPECT_EQ(columns[0].size, 8u);
    // Reads the rowversion result to its end before the next statement runs.
    odbc.FetchAll(1);
    odbc.ExecDirect(
        "select DATA_TYPE, IS_NULLABLE from INFORMATION_SCHEMA.COLUMNS where TABLE_NAME = 'Versioned' and "
        "COLUMN_NAME = 'rv'");
    const std::vector<TOdbcRow> rows = odbc.FetchAll(1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].value_or("") + " " + rows[0][1].value_or(""), "timestamp NO");
}

// Alias types (sysname and CREATE TYPE ... FROM) travel as their base type;
// the catalogue names the alias where SQL Server's does: sys.columns'
// user_type_id into sys.types, the DOMAIN of INFORMATION_SCHEMA, sp_columns.
TEST(TestServerOdbc, AliasTypesAreTheirBaseTypeWithTheAliasInTheCatalogue) {
    TestServerProcess server({"demo.sql"});
    TOdbcClient odbc(server.Port(), server.User(), server.Password(), server.Database());
    // A NOT NULL alias: its columns refuse NULL unless they say NULL themselves, as spare does.
    odbc.ExecDirect("create type dbo.Amount from decimal(12,2) not null");
    odbc.ExecDirect(
        "create table dbo.Aliased (id int primary key, owner sysname null, amount Amount, spare Amount null)");
    odbc.ExecDirect("insert into dbo.Aliased values (1, N'Żółć', 1234567890.12, null)");
    odbc.ExecDirect("select owner, amount, spare from dbo.Aliased");
    const std::vector<TOdbcColumn> columns = odbc.Columns();
    ASSERT_EQ(columns.size(), 3u);
    // sysname travels as nvarchar and Amount as decimal, so the driver sees only the base types.
    EXPECT_EQ(columns[0].sqlType, SQL_WVARCHAR);
    EXPECT_EQ(columns[1].sqlType, SQL_NUMERIC);
    const std::vector<TOdbcRow> values = odbc.FetchAll(1);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0][0].value_or("NULL") + " " + values[0][1].value_or("NULL"), "Żółć 1234567890.12");
    EXPECT_FALSE(values[0][2].has_value());

    // system_type_id gives the base type (231 nvarchar, 106 decimal) and user_type_id the alias,
    // so the join to sys.types names sysname and Amount; sysname counts as built in, Amount as
    // user-defined.
    EXPECT_EQ(
        odbc.Lines("select c.name, c.system_type_id, c.user_type_id, t.name, t.is_user_defined, c.is_nullable "
                   "from sys.columns c join sys.types t on t.user_type_id = c.user_type_id "
                   "join sys.objects o on o.object_id = c.object_id where o.name = 'Aliased' order by c.column_id"),
        (std::vector<std::string>{"id 56 56 int 0 0", "owner 231 256 sysname 0 1", "amount 106 257 Amount 1 0",
                                  "spare 106 257 Amount 1 1"}));
    // INFORMATION_SCHEMA gives the base type with its precision and scale, and the alias only in
    // DOMAIN_NAME; sysname has none there.
    EXPECT_EQ(odbc.Lines("select COLUMN_NAME, DATA_TYPE, NUMERIC_PRECISION, NUMERIC_SCALE, DOMAIN_NAME "
                         "from INFORMATION_SCHEMA.COLUMNS where TABLE_NAME = 'Aliased' order by ORDINAL_POSITION"),
              (std::vector<std::string>{"id int 10 0 NULL", "owner nvarchar NULL NULL NULL",
                                        "amount decimal 12 2 Amount", "spare decimal 12 2 Amount"}));
    odbc.ExecDirect("exec sp_columns @table_name = 'Aliased', @column_name = 'amount'");
    const std::vector<TOdbcRow> spColumns = odbc.FetchAll(1);
    ASSERT_EQ(spColumns.size(), 1u);
    // Index 5 of sp_columns' row is TYPE_NAME, which names the alias rather than decimal.
    EXPECT_EQ(spColumns[0][5].value_or(""), "Amount");  // TYPE_NAME

    // A NOT NULL alias makes its columns NOT NULL unless they say NULL; a name taken is refused.
    EXPECT_THROW(odbc.ExecDirect("insert into dbo.Aliased (id, amount) values (2, null)"), TOdbcError);
    // The unqualified name resolves to dbo.Amount, which already exists.
    EXPECT_THROW(odbc.ExecDirect("create type Amount from int"), TOdbcError);
}

// A computed column (AS expression, PERSISTED or not) is computed by the
// store on every insert and update, is refused as a target, takes the type
// of its CAST or CONVERT, and is marked is_computed in sys.columns.
TEST(TestServerOdbc, ComputedColumnsAreComputedAndMarkedInTheCatalogue) {
    TestServerProcess server({"demo.sql"});
    TOdbcClient odbc(server.Port(), server.User(), server.Password(), server.Database());
    odbc.ExecDirect(
        "create table dbo.Lines (id int primary key, qty int null, price decimal(9,2) null, "
        "total as cast(qty * price as decimal(12,2)) persisted, label as (convert(varchar(12), id)))");
    // Without a column list the insert gives values only for the three stored columns; total and
    // label are left out.
    odbc.ExecDirect("insert into dbo.Lines values (1, 3, 2.50), (2, null, 1.10)");
    // Row 2's total was NULL because qty was NULL; after the update it becomes 4 × 1.10 = 4.40,
    // while row 1 holds 3 × 2.50 = 7.50.
    odbc.ExecDirect("update dbo.Lines set qty = 4 where id = 2");
    odbc.ExecDirect("select total, label from dbo.Lines order by id");
    const std::vector<TOdbcColumn> columns = odbc.Columns();
    ASSERT_EQ(columns.size(), 2u);
    // Each computed column is described with the type of its CAST or CONVERT: decimal(12,2) and
    // varchar(12).
    EXPECT_EQ(columns[0].sqlType, SQL_NUMERIC);
    EXPECT_EQ(columns[1].sqlType, SQL_VARCHAR);
    std::vector<std::string> lines;
    for (const TOdbcRow& row : odbc.FetchAll(10))
        lines.push_back(row[0].value_or("NULL") + " " + row[1].value_or("NULL"));
    EXPECT_EQ(lines, (std::vector<std::string>{"7.50 1", "4.40 2"}));

    odbc.ExecDirect(
        "select c.name, c.is_computed from sys.columns c join sys.objects o on o.object_id = c.object_id "
        "where o.name = 'Lines' and c.is_computed = 1 order by c.column_id");
    // Both columns count as computed, the persisted total and the non-persisted label alike.
    EXPECT_EQ(FirstColumn(odbc.FetchAll(10)), (std::vector<std::string>{"total", "label"}));
    try {
        // Naming a computed column as an insert target must fail.
        odbc.ExecDirect("insert into dbo.Lines (id, total) values (3, 1)");
        ADD_FAILURE() << "a computed column took a value";
    } catch (const TOdbcError& e) {
        EXPECT_NE(e.message.find("cannot be modified because it is either a computed column"), std::string::npos)
            << e.message;
    }
    // A type the server cannot tell is refused with a message that says how to write it.
    EXPECT_THROW(odbc.ExecDirect("create table dbo.Untyped (id int, twice as id * 2)"), TOdbcError);
}
