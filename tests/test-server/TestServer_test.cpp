// The test server seen through independent clients: FreeTDS (tsql and
// freebcp), Node's tedious and Java's jTDS must decode the fixture's typed
// rows to the values written in tools/test-server/fixtures/types.sql.

#include "TestServerProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace kalverin::test;

namespace {

std::string Tsql(const TestServerProcess& s, const std::string& sql, const std::string& password = "") {
    const std::string input = sql + "\ngo\nexit\n";
    return RunCommand("printf %s " + ShellQuote(input) + " | timeout 30 tsql -H 127.0.0.1 -p " +
                      std::to_string(s.Port()) + " -U " + s.User() + " -P " +
                      ShellQuote(password.empty() ? s.Password() : password) + " -D " + s.Database())
        .output;
}

std::string Tedious(const TestServerProcess& s, const std::string& sql) {
    return RunCommand("KALVERIN_NPM_DIR=" + ShellQuote(SourceDir() + "/tools/npm") + " timeout 60 node " +
                      ShellQuote(SourceDir() + "/tests/test-server/clients/tedious-query.js") + " " +
                      std::to_string(s.Port()) + " " + s.User() + " " + s.Password() + " " + s.Database() + " " +
                      ShellQuote(sql))
        .output;
}

std::string Jtds(const TestServerProcess& s, const std::string& sql) {
    TempDir classes;
    const CommandResult built = RunCommand("javac -d " + classes.Path() + " " +
                                           ShellQuote(SourceDir() + "/tests/test-server/clients/JtdsQuery.java"));
    if (built.status != 0) return "javac failed: " + built.output;
    return RunCommand("timeout 60 java -cp /usr/share/java/jtds.jar:" + classes.Path() + " JtdsQuery " +
                      std::to_string(s.Port()) + " " + s.User() + " " + s.Password() + " " + s.Database() + " " +
                      ShellQuote(sql))
        .output;
}

struct TTypeCase {
    const char* column;
    const char* tsql;      // FreeTDS text form
    const char* tedious;   // JSON form of tedious' value
    const char* jtds;      // jTDS (protocol 7.1: date and time types arrive as text)
};

// Row 1 of AllTypes through each client.
const TTypeCase kCases[] = {
    {"c_tinyint", "200", "\"200\"", "200"},
    {"c_bigint", "9007199254740993", "\"9007199254740993\"", "9007199254740993"},
    {"c_decimal", "12345.6789", "\"12345.6789\"", "12345.6789"},
    {"c_numeric", "123456789012345678.0123456789", nullptr, "123456789012345678.0123456789"},
    {"c_money", "922337203685477.5807", nullptr, "922337203685477.5807"},
    {"c_smallmoney", "214748.3647", "\"214748.3647\"", "214748.3647"},
    {"c_char", "abc       ", "\"abc       \"", "abc       "},
    {"c_varchar", "Grüße", "\"Grüße\"", "Grüße"},
    {"c_nvarchar", "Żółć €", "\"Żółć €\"", "Żółć €"},
    {"c_nvarchar_max", "long text ✓", "\"long text ✓\"", "long text ✓"},
    {"c_ntext", "old ntext Ω", "\"old ntext Ω\"", "old ntext Ω"},
    {"c_binary", "01ab0000", "\"01AB0000\"", "01AB0000"},
    {"c_varbinary_max", "00ff10", "\"00FF10\"", "00FF10"},
    {"c_datetime2", nullptr, "\"2024-02-29T13:45:30.123Z\"", "2024-02-29 13:45:30.1234567"},
    {"c_datetimeoffset", nullptr, "\"2024-02-29T11:45:30.123Z\"", "2024-02-29 13:45:30.1234567 +02:00"},
    {"c_date", nullptr, "\"2024-02-29T00:00:00.000Z\"", "2024-02-29"},
    {"c_uniqueidentifier", "6F9619FF-8B86-D011-B42D-00C04FC964FF", "\"6F9619FF-8B86-D011-B42D-00C04FC964FF\"",
     "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
    {"c_xml", "<a b=\"1\">x</a>", "\"<a b=\\\"1\\\">x</a>\"", "<a b=\"1\">x</a>"},
};

}  // namespace

TEST(TestServer, EveryTypeDecodesAlikeInThreeClients) {
    TestServerProcess server({"types.sql"});
    for (const TTypeCase& c : kCases) {
        const std::string sql = std::string("select ") + c.column + " from dbo.AllTypes where id = 1";
        if (c.tsql) {
            EXPECT_NE(Tsql(server, sql).find(c.tsql), std::string::npos) << c.column;
        }
        if (c.tedious) {
            const std::string out = Tedious(server, sql);
            EXPECT_NE(out.find(std::string("\"") + c.column + "\":" + c.tedious), std::string::npos)
                << c.column << ": " << out;
        }
        if (c.jtds) {
            const std::string out = Jtds(server, sql);
            EXPECT_NE(out.find(std::string(c.column) + "=" + c.jtds), std::string::npos) << c.column << ": " << out;
        }
    }
}

TEST(TestServer, NullsOfEveryTypeComeBackAsNull) {
    TestServerProcess server({"types.sql"});
    const std::string out = Tedious(server, "select * from dbo.AllTypes where id = 3");
    EXPECT_NE(out.find("\"c_xml\":null"), std::string::npos) << out;
    EXPECT_NE(out.find("\"c_datetimeoffset\":null"), std::string::npos) << out;
    EXPECT_EQ(out.find("\"c_int\":\""), std::string::npos) << out;
    const std::string j = Jtds(server, "select * from dbo.AllTypes where id = 3");
    EXPECT_NE(j.find("c_money=NULL"), std::string::npos) << j;
}

TEST(TestServer, CatalogueQueriesRunUnchanged) {
    TestServerProcess server({"demo.sql"});
    const std::string schemas =
        Tsql(server, "select SCHEMA_NAME from INFORMATION_SCHEMA.SCHEMATA where left(schema_name,3)<>'db_'");
    EXPECT_NE(schemas.find("sales"), std::string::npos) << schemas;
    EXPECT_EQ(schemas.find("db_owner"), std::string::npos) << schemas;
    const std::string columns = Tsql(server,
        "SELECT COLUMN_NAME, DATA_TYPE, COLUMN_DEFAULT, IS_NULLABLE, NUMERIC_PRECISION, NUMERIC_SCALE, "
        "CHARACTER_MAXIMUM_LENGTH FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA='sales' and TABLE_NAME ='Orders'");
    EXPECT_NE(columns.find("OrderedAt\tdatetime\t(getdate())\tNO"), std::string::npos) << columns;
    EXPECT_NE(columns.find("Total\tmoney\tNULL\tNO\t19\t4"), std::string::npos) << columns;
    const std::string indexes = Tsql(server,
        "select i.is_unique,i.is_primary_key, i.name as IndexName, o.name as TableName,  co.[name] as ColumnName "
        "from sys.indexes i  join sys.objects o on i.object_id = o.object_id join sys.schemas s on s.schema_id = "
        "o.schema_id join sys.index_columns ic on ic.object_id = i.object_id  and ic.index_id = i.index_id join "
        "sys.columns co on co.object_id = i.object_id  and co.column_id = ic.column_id where ic.is_included_column = 0 "
        "and s.name='sales' and o.name='OrderLines'");
    EXPECT_NE(indexes.find("1\t1\tPK_OrderLines\tOrderLines\tOrderID"), std::string::npos) << indexes;
    EXPECT_NE(indexes.find("1\t1\tPK_OrderLines\tOrderLines\tLineNo"), std::string::npos) << indexes;
    const std::string identity = Tsql(server,
        "select c.name as column_name from sys.objects o inner join sys.columns c on o.object_id = c.object_id join "
        "sys.schemas s on s.schema_id = o.schema_id where c.is_identity = 1 and s.name='sales' and o.name='Orders'");
    EXPECT_NE(identity.find("OrderID"), std::string::npos) << identity;
    const std::string dbs = Tsql(server, "SELECT name AS DATABASENAME FROM master.dbo.sysdatabases");
    EXPECT_NE(dbs.find("KalverinDemo"), std::string::npos) << dbs;
    const std::string top = Tsql(server, "select top 2 OrderID from sales.Orders order by OrderID");
    EXPECT_NE(top.find("(2 rows affected)"), std::string::npos) << top;
}

TEST(TestServer, ErrorsLookLikeSqlServers) {
    TestServerProcess server({"demo.sql"});
    EXPECT_NE(Tsql(server, "select * from nosuch").find("Invalid object name 'nosuch'."), std::string::npos);
    EXPECT_NE(Tsql(server, "select nosuch from dbo.Customers").find("Invalid column name 'nosuch'."),
              std::string::npos);
    EXPECT_NE(Tsql(server, "select 1", "wrong").find("Login failed for user 'kalverin'."), std::string::npos);
}

TEST(TestServer, FaultSwitches) {
    TestServerProcess failing({"demo.sql"}, {"--fail-login"});
    EXPECT_NE(Tsql(failing, "select 1").find("Login failed"), std::string::npos);
    TestServerProcess dropping({"demo.sql"}, {"--drop-after-rows", "2"});
    const std::string out = Tsql(dropping, "select * from dbo.Customers");
    EXPECT_EQ(out.find("(5 rows affected)"), std::string::npos) << out;
}

TEST(TestServer, EndsCleanlyOnSigterm) {
    TestServerProcess server({"demo.sql"});
    EXPECT_EQ(server.Stop(), 0);
}
