#include "db/catalogue/MsSqlCatalog.h"

#include "base/TextUtil.h"
#include "db/UniQuery.h"

namespace kalverin {

namespace {

// Catalogue answers are small; a few round trips at most.
constexpr int kCatalogFetchRows = 500;

// Builds the WHERE part of a catalogue statement: each restriction becomes
// " and column = :name" with its value bound to the parameter.
class TCatalogStatement {
public:
    TCatalogStatement(TUniQuery& query, std::string sql) : query_(query), sql_(std::move(sql)) { query_.ClearParams(); }

    void Restrict(const char* column, const char* param, const std::optional<std::string>& value) {
        if (!value) return;
        sql_ += std::string(" and ") + column + " = :" + param;
        query_.SetParam(param, TVirtualValue::Text(*value));
    }

    // `orderBy`: the ORDER BY clause, after the restrictions.
    void Open(const std::string& orderBy = {}) {
        query_.Close();
        query_.SQL = orderBy.empty() ? sql_ : sql_ + " order by " + orderBy;
        query_.FetchRows = kCatalogFetchRows;
        query_.Open();
    }

private:
    TUniQuery& query_;
    std::string sql_;
};

// The join of an object to its schema, shared by the index and identity statements.
void RestrictObject(TCatalogStatement& statement, const TMsSqlCatalogFilter& filter) {
    statement.Restrict("s.name", "schema_name", filter.Schema);
    statement.Restrict("o.name", "table_name", filter.Table);
}

}  // namespace

void OpenMsSqlSchemaNames(TUniQuery& query) {
    TCatalogStatement(query, "select SCHEMA_NAME from INFORMATION_SCHEMA.SCHEMATA where left(schema_name,3)<>'db_'")
        .Open();
}

void OpenMsSqlDatabaseNames(TUniQuery& query) {
    TCatalogStatement(query, "SELECT name AS DATABASENAME FROM master.dbo.sysdatabases").Open();
}

void OpenMsSqlTables(TUniQuery& query, const TMsSqlCatalogFilter& filter, const std::string& tableType) {
    TCatalogStatement statement(
        query, "select TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE from INFORMATION_SCHEMA.TABLES where 1=1");
    statement.Restrict("TABLE_CATALOG", "table_catalog", filter.Catalog);
    statement.Restrict("TABLE_SCHEMA", "table_schema", filter.Schema);
    statement.Restrict("TABLE_NAME", "table_name", filter.Table);
    const std::string type = UpperAscii(tableType);
    if (type == "TABLE") statement.Restrict("TABLE_TYPE", "table_type", std::string("BASE TABLE"));
    else if (type == "VIEW") statement.Restrict("TABLE_TYPE", "table_type", std::string("VIEW"));
    statement.Open();
}

void OpenMsSqlColumns(TUniQuery& query, const TMsSqlCatalogFilter& filter) {
    TCatalogStatement statement(
        query,
        "select TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, DATA_TYPE, "
        "CHARACTER_MAXIMUM_LENGTH, NUMERIC_PRECISION, NUMERIC_SCALE, IS_NULLABLE, COLUMN_DEFAULT "
        "from INFORMATION_SCHEMA.COLUMNS where 1=1");
    statement.Restrict("TABLE_CATALOG", "table_catalog", filter.Catalog);
    statement.Restrict("TABLE_SCHEMA", "table_schema", filter.Schema);
    statement.Restrict("TABLE_NAME", "table_name", filter.Table);
    // Columns in table order; the statement is one table's as a rule.
    statement.Open("TABLE_SCHEMA, TABLE_NAME, ORDINAL_POSITION");
}

void OpenMsSqlIndexColumns(TUniQuery& query, const TMsSqlCatalogFilter& filter) {
    TCatalogStatement statement(
        query,
        "select i.is_unique, i.is_primary_key, i.name as IndexName, o.name as TableName, co.name as ColumnName, "
        "s.name as SchemaName from sys.indexes i join sys.objects o on i.object_id = o.object_id "
        "join sys.schemas s on s.schema_id = o.schema_id "
        "join sys.index_columns ic on ic.object_id = i.object_id and ic.index_id = i.index_id "
        "join sys.columns co on co.object_id = i.object_id and co.column_id = ic.column_id "
        "where ic.is_included_column = 0");
    RestrictObject(statement, filter);
    statement.Restrict("i.name", "index_name", filter.Index);
    // An index's columns in key order, as the index was declared.
    statement.Open("s.name, o.name, i.index_id, ic.key_ordinal");
}

void OpenMsSqlIdentityColumns(TUniQuery& query, const TMsSqlCatalogFilter& filter) {
    TCatalogStatement statement(
        query,
        "select c.name as column_name from sys.objects o inner join sys.columns c on o.object_id = c.object_id "
        "join sys.schemas s on s.schema_id = o.schema_id where c.is_identity = 1");
    RestrictObject(statement, filter);
    statement.Open();
}

void OpenMsSqlColumnFlags(TUniQuery& query, const TMsSqlCatalogFilter& filter) {
    // COLUMNPROPERTY rather than sys.columns.is_hidden: servers older than
    // 2016 have no such column and answer NULL for the property.
    TCatalogStatement statement(
        query,
        "select c.name as column_name, columnproperty(c.object_id, c.name, 'IsHidden') as is_hidden, c.is_sparse, "
        "c.is_column_set from sys.objects o inner join sys.columns c on o.object_id = c.object_id "
        "join sys.schemas s on s.schema_id = o.schema_id where 1=1");
    RestrictObject(statement, filter);
    statement.Open("c.column_id");
}

}  // namespace kalverin
