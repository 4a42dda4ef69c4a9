// Columns SQL Server treats apart, through unixODBC and FreeTDS: the hidden
// period columns of system-versioned tables, sparse columns and column
// sets, and the catalogue that tells of them (sys.columns, sys.tables,
// sys.computed_columns, TYPE_NAME, COLUMNPROPERTY).

#include "OdbcClient.h"
#include "TestServerProcess.h"

#include <gtest/gtest.h>

using namespace kalverin::test;

namespace {

std::vector<std::string> ColumnNames(TOdbcClient& odbc, const std::string& sql) {
    odbc.ExecDirect(sql);
    std::vector<std::string> names;
    for (const TOdbcColumn& c : odbc.Columns()) names.push_back(c.name);
    odbc.FetchAll(10);
    return names;
}

using Names = std::vector<std::string>;

}  // namespace

// A system-versioned table: SELECT * leaves its HIDDEN period columns out,
// naming them reads them; the store sets them on every change (UTC, to the
// column's precision; a current row ends at 9999-12-31) and moves the old
// version into the history table.
TEST(TestServerColumns, TemporalTablesHideTheirPeriodAndKeepTheirHistory) {
    TestServerProcess server({"demo.sql"});
    TOdbcClient odbc(server.Port(), server.User(), server.Password(), server.Database());
    odbc.ExecDirect(
        "create table dbo.Prices (id int identity primary key, item varchar(20) not null, price decimal(9,2) null, "
        "valid_from datetime2(0) generated always as row start hidden not null, "
        "valid_to datetime2(0) generated always as row end hidden not null, "
        "period for system_time (valid_from, valid_to)) "
        "with (system_versioning = on (history_table = dbo.PricesHistory))");
    odbc.ExecDirect("insert into dbo.Prices (item, price) values ('tea', 2.50), ('milk', 1.10)");
    odbc.ExecDirect("update dbo.Prices set price = 2.75 where item = 'tea'");
    odbc.ExecDirect("delete from dbo.Prices where item = 'milk'");
    // Without a column list an insert fills neither the identity nor the hidden columns.
    odbc.ExecDirect("insert into dbo.Prices values ('salt', 0.40)");
    odbc.ExecDirect("delete from Prices where item = 'salt'");

    EXPECT_EQ(ColumnNames(odbc, "select * from dbo.Prices"), (Names{"id", "item", "price"}));
    EXPECT_EQ(ColumnNames(odbc, "select p.*, p.valid_to from dbo.Prices as p"),
              (Names{"id", "item", "price", "valid_to"}));
    EXPECT_EQ(ColumnNames(odbc, "select top 1 * from Prices p join dbo.Prices q on p.id = q.id"),
              (Names{"id", "item", "price", "id", "item", "price"}));
    EXPECT_EQ(odbc.Lines("select count(*) from dbo.Prices"), Names{"1"});

    const Names current = odbc.Lines("select item, price, valid_from, valid_to from dbo.Prices");
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0].substr(0, 10), "tea 2.75 2");
    EXPECT_EQ(current[0].substr(current[0].size() - 19), "9999-12-31 23:59:59");
    // The history: both old versions, each ended when it was changed, with its period columns in SELECT *.
    EXPECT_EQ(ColumnNames(odbc, "select * from dbo.PricesHistory"),
              (Names{"id", "item", "price", "valid_from", "valid_to"}));
    const Names history = odbc.Lines(
        "select item, price, case when valid_to < '9999-01-01' and valid_from <= valid_to "
        "then 'ended' else 'open' end from dbo.PricesHistory order by item");
    EXPECT_EQ(history, (Names{"milk 1.10 ended", "salt 0.40 ended", "tea 2.50 ended"}));

    EXPECT_EQ(odbc.Lines("select t.name, t.temporal_type, t.temporal_type_desc, h.name from sys.tables t "
                         "left join sys.tables h on h.object_id = t.history_table_id "
                         "where t.name like 'Prices%' order by t.name"),
              (Names{"Prices 2 SYSTEM_VERSIONED_TEMPORAL_TABLE PricesHistory", "PricesHistory 1 HISTORY_TABLE NULL"}));
    EXPECT_EQ(odbc.Lines("select c.name, c.generated_always_type_desc, c.is_hidden, c.is_nullable from sys.columns c "
                         "where c.object_id = object_id('dbo.Prices') and c.generated_always_type > 0 "
                         "order by c.column_id"),
              (Names{"valid_from AS_ROW_START 1 0", "valid_to AS_ROW_END 1 0"}));
    // The catalogue names them as any column; a versioned table cannot be dropped.
    EXPECT_EQ(odbc.Lines("select COLUMN_NAME from INFORMATION_SCHEMA.COLUMNS where TABLE_NAME = 'Prices' "
                         "order by ORDINAL_POSITION"),
              (Names{"id", "item", "price", "valid_from", "valid_to"}));
    try {
        odbc.ExecDirect("drop table dbo.Prices");
        ADD_FAILURE() << "a system-versioned table was dropped";
    } catch (const TOdbcError& e) {
        EXPECT_NE(e.message.find("system-versioned temporal tables"), std::string::npos) << e.message;
    }
    EXPECT_THROW(odbc.ExecDirect("create table dbo.NoPeriod (id int) with (system_versioning = on)"), TOdbcError);
}

// Sparse columns are columns like any other until the table has a column
// set: then SELECT * gives the set, an xml column with the sparse columns
// that hold a value as elements, instead of them; naming them still reads them.
TEST(TestServerColumns, ColumnSetsStandForTheirSparseColumnsInSelectStar) {
    TestServerProcess server({"demo.sql"});
    TOdbcClient odbc(server.Port(), server.User(), server.Password(), server.Database());
    odbc.ExecDirect("create table dbo.Plain (id int primary key, note varchar(20) sparse null, qty int sparse null)");
    odbc.ExecDirect(
        "create table dbo.Gadgets (id int primary key, code varchar(10) null, color nvarchar(20) sparse null, "
        "size int sparse null, props xml column_set for all_sparse_columns)");
    odbc.ExecDirect("insert into dbo.Plain (id, note) values (1, 'x')");
    odbc.ExecDirect(
        "insert into dbo.Gadgets (id, code, color, size) values (1, 'A', N'rot & grün', 12), (2, 'B', null, null), "
        "(3, null, null, -4)");

    EXPECT_EQ(ColumnNames(odbc, "select * from dbo.Plain"), (Names{"id", "note", "qty"}));
    EXPECT_EQ(ColumnNames(odbc, "select * from dbo.Gadgets"), (Names{"id", "code", "props"}));
    EXPECT_EQ(odbc.Lines("select id, props from dbo.Gadgets order by id"),
              (Names{"1 <color>rot &amp; grün</color><size>12</size>", "2 NULL", "3 <size>-4</size>"}));
    EXPECT_EQ(odbc.Lines("select color, size from dbo.Gadgets where id = 1"), Names{"rot & grün 12"});
    odbc.ExecDirect("update dbo.Gadgets set color = N'<blau>' where id = 2");
    EXPECT_EQ(odbc.Lines("select props from dbo.Gadgets where id = 2"), Names{"<color>&lt;blau&gt;</color>"});

    EXPECT_EQ(odbc.Lines("select c.name, c.is_sparse, c.is_column_set from sys.columns c "
                         "where c.object_id = object_id('dbo.Gadgets') order by c.column_id"),
              (Names{"id 0 0", "code 0 0", "color 1 0", "size 1 0", "props 0 1"}));
    EXPECT_EQ(odbc.Lines("select DATA_TYPE from INFORMATION_SCHEMA.COLUMNS where TABLE_NAME = 'Gadgets' and "
                         "COLUMN_NAME = 'props'"),
              Names{"xml"});
}

// The functions clients ask the catalogue with, and the computed columns' view.
TEST(TestServerColumns, TypeNameColumnPropertyAndComputedColumns) {
    TestServerProcess server({"demo.sql"});
    TOdbcClient odbc(server.Port(), server.User(), server.Password(), server.Database());
    odbc.ExecDirect("create type dbo.Code from varchar(8) null");
    odbc.ExecDirect(
        "create table dbo.Lines (id int identity primary key, code Code, qty int null, rv rowversion, "
        "total as cast(qty * 2 as bigint) persisted, note varchar(10) sparse null)");

    EXPECT_EQ(odbc.Lines("select type_name(56), type_name(231), type_name(256), type_name(189), type_name(257), "
                         "type_name(99999)"),
              Names{"int nvarchar sysname timestamp Code NULL"});
    EXPECT_EQ(odbc.Lines("select c.name, type_name(c.user_type_id) from sys.columns c "
                         "where c.object_id = object_id('dbo.Lines') order by c.column_id"),
              (Names{"id int", "code Code", "qty int", "rv timestamp", "total bigint", "note varchar"}));
    struct TPropertyCase {
        const char* column;
        const char* property;
        const char* value;
    };
    const TPropertyCase cases[] = {
        {"id", "IsIdentity", "1"},       {"qty", "IsIdentity", "0"}, {"total", "IsComputed", "1"},
        {"id", "AllowsNull", "0"},       {"qty", "AllowsNull", "1"}, {"note", "IsSparse", "1"},
        {"qty", "IsHidden", "0"},        {"qty", "ColumnId", "3"},   {"qty", "NoSuchProperty", "NULL"},
        {"nothing", "ColumnId", "NULL"},
    };
    for (const TPropertyCase& c : cases)
        EXPECT_EQ(odbc.Lines(std::string("select columnproperty(object_id('dbo.Lines'), '") + c.column + "', '" +
                             c.property + "')"),
                  Names{c.value})
            << c.column << " " << c.property;
    EXPECT_EQ(odbc.Lines("select name, definition, is_persisted, type_name(user_type_id) from sys.computed_columns "
                         "where object_id = object_id('dbo.Lines')"),
              Names{"total (cast(qty * 2 as bigint)) 1 bigint"});
}

// Identity columns number the rows from their seed by their increment,
// whether or not they are the table's integer key, and are marked in the catalogue.
TEST(TestServerColumns, IdentityColumnsCountFromTheirSeedByTheirIncrement) {
    TestServerProcess server({"demo.sql"});
    TOdbcClient odbc(server.Port(), server.User(), server.Password(), server.Database());
    struct TIdentityCase {
        const char* table;
        const char* definition;
        const char* firstTwo;  // the identities of two inserted rows
    };
    const TIdentityCase cases[] = {
        {"ByOne", "(id int identity primary key, name varchar(10))", "1 2"},
        {"ByFive", "(id int identity(10,5) primary key, name varchar(10))", "10 15"},
        {"NoKey", "(id bigint identity(100,1), name varchar(10))", "100 101"},
        {"Down", "(code char(2) primary key, id smallint identity(-1,-2), name varchar(10))", "-1 -3"},
    };
    for (const TIdentityCase& c : cases) {
        const std::string table = c.table;
        odbc.ExecDirect("create table dbo." + table + " " + c.definition);
        const bool keyed = std::string(c.definition).find("code") != std::string::npos;
        odbc.ExecDirect("insert into dbo." + table +
                        (keyed ? " (code, name) values ('a', 'x'), ('b', 'y')" : " (name) values ('x'), ('y')"));
        const Names ids = odbc.Lines("select id from dbo." + table + " order by name");
        EXPECT_EQ(ids.size() == 2 ? ids[0] + " " + ids[1] : std::string("?"), c.firstTwo) << table;
        EXPECT_EQ(odbc.Lines("select is_identity, is_nullable from sys.columns where object_id = object_id('dbo." +
                             table + "') and name = 'id'"),
                  Names{"1 0"})
            << table;
    }
}
