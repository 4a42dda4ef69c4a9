#pragma once
// Every catalogue statement Kalverin runs against SQL Server, in one place:
// schemas, databases, tables and views, columns, index columns and identity
// columns, read from INFORMATION_SCHEMA and the sys catalogue views. The
// dictionary, the table-description reader and the metadata reader all open
// their queries here. Names are bound as parameters, never written into the
// SQL text, so a quote or bracket in a name cannot change the statement.
// Each Open function (re)opens the given query on its statement and raises
// the driver's error when the statement fails.

#include <optional>
#include <string>

namespace kalverin {

class TUniQuery;

// Which rows a catalogue statement returns: an unset member does not
// restrict, a set one (even when empty) must match exactly.
struct TMsSqlCatalogFilter {
    std::optional<std::string> Catalog;
    std::optional<std::string> Schema;
    std::optional<std::string> Table;
    std::optional<std::string> Index;
};

// The filter of one table: exactly this schema and table name.
inline TMsSqlCatalogFilter MsSqlTableFilter(const std::string& schema, const std::string& table) {
    TMsSqlCatalogFilter filter;
    filter.Schema = schema;
    filter.Table = table;
    return filter;
}

// Result column SCHEMA_NAME; the database roles' schemas ("db_...") left out.
void OpenMsSqlSchemaNames(TUniQuery& query);
// Result column DATABASENAME.
void OpenMsSqlDatabaseNames(TUniQuery& query);
// Result columns TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE ("BASE
// TABLE" or "VIEW"). `tableType` "TABLE" or "VIEW" (any case) restricts the
// kind; any other text leaves it open.
void OpenMsSqlTables(TUniQuery& query, const TMsSqlCatalogFilter& filter, const std::string& tableType);
// Result columns TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME,
// ORDINAL_POSITION, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH (-1 for max),
// NUMERIC_PRECISION, NUMERIC_SCALE, IS_NULLABLE ("YES"/"NO"), COLUMN_DEFAULT.
void OpenMsSqlColumns(TUniQuery& query, const TMsSqlCatalogFilter& filter);
// One row per key column of an index (included columns left out): is_unique,
// is_primary_key, IndexName, TableName, ColumnName, SchemaName. The sys views
// belong to the connection's database, so this and the identity statement
// do not look at `Catalog`.
void OpenMsSqlIndexColumns(TUniQuery& query, const TMsSqlCatalogFilter& filter);
// Result column column_name: the identity columns of the filtered tables.
void OpenMsSqlIdentityColumns(TUniQuery& query, const TMsSqlCatalogFilter& filter);

// Result columns column_name, is_hidden, is_sparse, is_column_set of one
// table's columns, in column order: what SELECT * leaves out.
void OpenMsSqlColumnFlags(TUniQuery& query, const TMsSqlCatalogFilter& filter);

}  // namespace kalverin
