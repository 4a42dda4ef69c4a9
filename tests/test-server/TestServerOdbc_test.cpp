// The test server through unixODBC and FreeTDS's ODBC driver, the path
// Kalverin itself reads SQL Server by: every column type of the fixture in
// prepared and direct statements, row arrays, parameters of each kind,
// errors and transactions.

#include "OdbcClient.h"
#include "TestServerProcess.h"

#include <gtest/gtest.h>

using namespace kalverin::test;

namespace {

struct TOdbcTypeCase {
    const char* column;
    SQLSMALLINT sqlType;   // as the driver describes the column
    const char* row1;      // text of rows 1 and 2 of AllTypes (types.sql);
    const char* row2;      // row 3 is NULL in every column
};

// SQL Server's own ODBC type codes that FreeTDS reports.
constexpr SQLSMALLINT kSsTime2 = -154, kSsTimestampOffset = -155, kSsXml = -152;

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
    const std::vector<TOdbcColumn> columns = odbc.Columns();
    ASSERT_EQ(columns.size(), std::size(kTypes) + 1);
    std::vector<size_t> batches;
    const std::vector<TOdbcRow> rows = odbc.FetchAll(2, &batches);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(batches, (std::vector<size_t>{2, 1}));
    for (size_t k = 0; k < std::size(kTypes); ++k) {
        const TOdbcTypeCase& c = kTypes[k];
        const size_t col = k + 1;
        EXPECT_EQ(columns[col].name, c.column);
        EXPECT_EQ(columns[col].sqlType, c.sqlType) << c.column;
        EXPECT_EQ(rows[0][col].value_or("NULL"), c.row1) << c.column;
        EXPECT_EQ(rows[1][col].value_or("NULL"), c.row2) << c.column;
        EXPECT_FALSE(rows[2][col].has_value()) << c.column;
    }
}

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
        odbc.Prepare(sql);
        const std::vector<TOdbcColumn> described = odbc.Columns();
        ASSERT_EQ(described.size(), std::size(kTypes) + 1);
        EXPECT_EQ(described[7].name, "c_numeric");
        EXPECT_EQ(described[7].size, 38u);
        EXPECT_EQ(described[7].digits, 10);
        odbc.Execute();
        ExpectAllTypes(odbc);
        SCOPED_TRACE("prepared, run again");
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
    for (const TCase& c : cases) {
        const std::string sql = std::string("select id from dbo.AllTypes where ") + c.where + " order by id";
        odbc.ExecDirect(sql, {c.value});
        EXPECT_EQ(FirstColumn(odbc.FetchAll(10)), c.ids) << "direct: " << c.where;
        odbc.Prepare(sql);
        odbc.Execute({c.value});
        EXPECT_EQ(FirstColumn(odbc.FetchAll(10)), c.ids) << "prepared: " << c.where;
    }
    // One prepared statement run with changing values.
    odbc.Prepare("select c_smallint from dbo.AllTypes where id = ? and c_tinyint >= ?");
    for (const auto& [id, expected] : std::vector<std::pair<int, std::string>>{{1, "-12345"}, {2, "-32768"}}) {
        odbc.Execute({P::Int(id), P::Int(0)});
        EXPECT_EQ(FirstColumn(odbc.FetchAll(1)), std::vector<std::string>{expected});
    }
}

TEST(TestServerOdbc, ChangesCountsAndErrors) {
    TestServerProcess server({"demo.sql"});
    TOdbcClient odbc(server.Port(), server.User(), server.Password(), server.Database());
    odbc.ExecDirect("update dbo.Customers set City = ? where Country = ?", {TOdbcClient::Text("Kassel"),
                                                                             TOdbcClient::Text("DE")});
    const long long changed = odbc.RowCount();
    EXPECT_GT(changed, 0);
    odbc.ExecDirect("select count(*) from dbo.Customers where City = 'Kassel'");
    EXPECT_EQ(FirstColumn(odbc.FetchAll(1)), std::vector<std::string>{std::to_string(changed)});

    const std::pair<const char*, const char*> errors[] = {
        {"select * from dbo.NoSuchTable", "Invalid object name 'dbo.NoSuchTable'."},
        {"select nosuch from dbo.Customers", "Invalid column name 'nosuch'."},
    };
    for (const auto& [sql, text] : errors) {
        for (bool prepared : {false, true}) {
            try {
                if (prepared) {
                    odbc.Prepare(sql);
                    odbc.Execute();
                } else {
                    odbc.ExecDirect(sql);
                }
                ADD_FAILURE() << sql << " succeeded";
            } catch (const TOdbcError& e) {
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
    auto count = [&] {
        odbc.ExecDirect("select count(*) from dbo.Customers");
        return FirstColumn(odbc.FetchAll(1)).at(0);
    };
    const std::string before = count();
    odbc.SetAutoCommit(false);
    odbc.ExecDirect("delete from dbo.Customers where CustomerID = ?", {TOdbcClient::Int(1)});
    EXPECT_EQ(odbc.RowCount(), 1);
    odbc.EndTransaction(false);
    EXPECT_EQ(count(), before);
    odbc.ExecDirect("update dbo.Customers set City = 'Ulm' where CustomerID = ?", {TOdbcClient::Int(1)});
    odbc.EndTransaction(true);
    odbc.SetAutoCommit(true);
    odbc.ExecDirect("select City from dbo.Customers where CustomerID = 1");
    EXPECT_EQ(FirstColumn(odbc.FetchAll(1)), std::vector<std::string>{"Ulm"});
}
