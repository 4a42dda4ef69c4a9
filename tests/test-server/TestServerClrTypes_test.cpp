// sql_variant and the CLR types (hierarchyid, geography, geometry, a type made
// with CREATE TYPE ... EXTERNAL NAME) through unixODBC and FreeTDS: the wire
// forms the driver decodes, the server-side conversions to text, the
// catalogue rows and the values the types refuse.

#include "OdbcClient.h"
#include "TestServerProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace kalverin::test;

namespace {

constexpr SQLSMALLINT kSsVariant = -150;

class TestServerClrTypes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new TestServerProcess({"demo.sql"}); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    TOdbcClient Client() const {
        return TOdbcClient(server->Port(), server->User(), server->Password(), server->Database());
    }
    static inline TestServerProcess* server = nullptr;
};

// Each value keeps its base type: the driver converts it from that type, and
// SQL_VARIANT_PROPERTY and CAST see the type too.
TEST_F(TestServerClrTypes, VariantValuesKeepTheirBaseType) {
    TOdbcClient odbc = Client();
    odbc.ExecDirect("create table dbo.Settings (id int primary key, v sql_variant null)");
    odbc.ExecDirect(
        "insert into dbo.Settings values (1, 42), (2, N'Grüße'), (3, cast(12.50 as decimal(10,2))), "
        "(4, cast('2024-02-29 13:45:30.997' as datetime)), (5, cast(0x0A0B as varbinary(2))), "
        "(6, cast('6F9619FF-8B86-D011-B42D-00C04FC964FF' as uniqueidentifier)), (7, cast(-1.5 as money)), "
        "(8, cast('13:45:30.1234567' as time)), (9, cast(1 as bit)), (10, null), (11, 0.5 * 3)");
    odbc.ExecDirect("select v from dbo.Settings order by id");
    ASSERT_EQ(odbc.Columns().size(), 1u);
    EXPECT_EQ(odbc.Columns()[0].sqlType, kSsVariant);
    std::vector<std::string> values;
    for (const TOdbcRow& row : odbc.FetchAll(4)) values.push_back(row[0].value_or("NULL"));
    EXPECT_EQ(values, (std::vector<std::string>{"42", "Grüße", "12.50", "2024-02-29 13:45:30.997", "0a0b",
                                                "6F9619FF-8B86-D011-B42D-00C04FC964FF", "-1.5000", "13:45:30.1234567",
                                                "1", "NULL", "1.5"}));
    EXPECT_EQ(odbc.Lines("select sql_variant_property(v, 'BaseType'), cast(v as nvarchar(40)) from dbo.Settings "
                         "where id in (1, 2, 4) order by id"),
              (std::vector<std::string>{"int 42", "nvarchar Grüße", "datetime 2024-02-29 13:45:30.997"}));
    // What a sql_variant cannot hold is refused as SQL Server refuses it.
    EXPECT_THROW(odbc.ExecDirect("insert into dbo.Settings values (12, cast(N'x' as nvarchar(max)))"), TOdbcError);
}

// The CLR types go out as user-defined types in their own binary forms; the
// server converts them to text on request.
TEST_F(TestServerClrTypes, ClrValuesGoOutInTheirBinaryFormsAndConvertToText) try {
    TOdbcClient odbc = Client();
    odbc.ExecDirect("create type dbo.Rgb external name ColorTypes.[Fixtures.Rgb]");
    odbc.ExecDirect(
        "create table dbo.ClrSites (id int primary key, node hierarchyid null, site geography null, "
        "shape geometry null, color dbo.Rgb null)");
    odbc.ExecDirect(
        "insert into dbo.ClrSites values (1, '/1/', 'POINT(13.5 52.5)', 'LINESTRING (0 0, 1 1, 2 0)', '255,0,0'), "
        "(2, hierarchyid::Parse('/1/-2.5/'), geography::STGeomFromText('POLYGON((0 0, 1 0, 1 1, 0 0))', 4326), "
        "'POINT (1 2)', null), (3, null, null, null, null)");
    // /1/ is bits 01 01 1 padded to a byte; a geography point is SRID 4326,
    // version 1, flags valid + single point, latitude, longitude.
    // (The driver reads these columns as binary only, which pyodbc does.)
    const std::string bytes =
        RunCommand("timeout 60 /usr/bin/python3 " +
                   ShellQuote(SourceDir() + "/tests/test-server/clients/pyodbc-bytes.py") + " " +
                   std::to_string(server->Port()) + " " + server->User() + " " + server->Password() + " " +
                   server->Database() + " 'select node, site, color from dbo.ClrSites order by id'")
            .output;
    EXPECT_EQ(bytes,
              "58 e6100000010c0000000000404a400000000000002b40 3235352c302c30\n"
              // /1/-2.5/: 01 01 1, then -2 as 00111 110 0 (a dot follows), 5 as 100 01 1.
              "59f230 "
              // A polygon: SRID, version, valid; four points (latitude first),
              // one figure (an outer ring from point 0), one shape (a polygon).
              "e61000000104"
              "04000000"
              "00000000000000000000000000000000"
              "0000000000000000000000000000f03f"
              "000000000000f03f000000000000f03f"
              "00000000000000000000000000000000"
              "010000000200000000"
              "01000000ffffffff0000000003 NULL\nNULL NULL NULL\n");
    EXPECT_EQ(odbc.Lines("select node.ToString(), cast(node as nvarchar(4000)), site.STAsText(), [shape].STAsText(), "
                         "color.ToString() from dbo.ClrSites order by id"),
              (std::vector<std::string>{"/1/ /1/ POINT (13.5 52.5) LINESTRING (0 0, 1 1, 2 0) 255,0,0",
                                        "/1/-2.5/ /1/-2.5/ POLYGON ((0 0, 1 0, 1 1, 0 0)) POINT (1 2) NULL",
                                        "NULL NULL NULL NULL NULL"}));

    // The catalogue: system_type_id 240, the types' own user_type_id, their
    // names as DATA_TYPE, and the assembly behind each.
    EXPECT_EQ(
        odbc.Lines("select c.name, c.system_type_id, c.user_type_id, t.name, t.is_assembly_type, c.max_length "
                   "from sys.columns c join sys.types t on t.user_type_id = c.user_type_id "
                   "join sys.objects o on o.object_id = c.object_id where o.name = 'ClrSites' and c.column_id > 1 "
                   "order by c.column_id"),
        (std::vector<std::string>{"node 240 128 hierarchyid 1 892", "site 240 130 geography 1 -1",
                                  "shape 240 129 geometry 1 -1", "color 240 257 Rgb 1 -1"}));
    EXPECT_EQ(odbc.Lines("select COLUMN_NAME, DATA_TYPE from INFORMATION_SCHEMA.COLUMNS where TABLE_NAME = 'ClrSites' "
                         "and ORDINAL_POSITION > 1 order by ORDINAL_POSITION"),
              (std::vector<std::string>{"node hierarchyid", "site geography", "shape geometry", "color Rgb"}));
    EXPECT_EQ(odbc.Lines("select name, assembly_class from sys.assembly_types where name in ('geography', 'Rgb') "
                         "order by name"),
              (std::vector<std::string>{"geography Microsoft.SqlServer.Types.SqlGeography", "Rgb Fixtures.Rgb"}));

    // Values the types' Parse rejects are refused.
    EXPECT_THROW(odbc.ExecDirect("insert into dbo.ClrSites (id, node) values (4, '1/2')"), TOdbcError);
    EXPECT_THROW(odbc.ExecDirect("insert into dbo.ClrSites (id, site) values (4, 'POINT(1 95)')"), TOdbcError);
    EXPECT_THROW(odbc.ExecDirect("insert into dbo.ClrSites (id, shape) values (4, 'POLYGON((0 0, 1 0, 1 1))')"),
                 TOdbcError);
} catch (const TOdbcError& e) {
    FAIL() << e.message;
}

}  // namespace
