// Catalogue answers of a SQL Server connection, read from INFORMATION_SCHEMA
// and the sys catalogue views. Restriction values are placed in the SQL text
// as string literals with their quotes doubled.

#include "base/Error.h"
#include "base/TextUtil.h"
#include "db/UniConnection.h"
#include "db/UniMetaData.h"
#include "db/UniQuery.h"

namespace kalverin {

namespace {

// Wraps the value in single quotes and doubles each quote inside it, so O'Brien becomes 'O''Brien'
// and the value stays one string literal in the SQL text.
std::string Literal(const std::string& value) { return "'" + ReplaceAll(value, "'", "''") + "'"; }

// Appends " and column='value'" to a query that already ends in a where condition (each caller
// starts with "where 1=1" or another condition). An empty value adds nothing, so an empty
// restriction means no filter on that column.
void AddCondition(std::string& sql, const std::string& column, const std::string& value) {
    if (value.empty()) return;
    sql += " and " + column + "=" + Literal(value);
}

// Runs the query on the given connection and returns every row as text, one string per field in
// select-list order; the callers index rows by that order.
std::vector<std::vector<std::string>> ReadRows(TUniConnection& connection, const std::string& sql) {
    TUniQuery query(&connection);
    query.SQL = sql;
    query.FetchRows = 500;
    query.Open();
    std::vector<std::vector<std::string>> rows;
    for (; !query.Eof(); query.Next()) {
        std::vector<std::string> row;
        for (size_t i = 0; i < query.FieldCount(); ++i) row.push_back(query.Field(i).AsString());
        rows.push_back(std::move(row));
    }
    return rows;
}

// is_unique arrives as text, and either "1" or "true" in any case counts as true.
bool IsTrueText(const std::string& text) { return text == "1" || SameText(text, "true"); }

}  // namespace

// Answers "Tables", "Columns" and "Indexes"; any other kind name gets the per-column index answer.
// Catalog, schema and table restrictions narrow the query only when they are non-empty.
TMetaTable ReadMsSqlMetaData(TUniConnection& connection, const std::string& kind, const TNameValueList& restrictions) {
    const std::string catalog = restrictions.Value("TABLE_CATALOG");
    const std::string schema = restrictions.Value("TABLE_SCHEMA");
    const std::string table = restrictions.Value("TABLE_NAME");
    TMetaTable result;
    if (SameText(kind, "Tables")) {
        std::string sql = "select TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE from INFORMATION_SCHEMA.TABLES where 1=1";
        AddCondition(sql, "TABLE_CATALOG", catalog);
        AddCondition(sql, "TABLE_SCHEMA", schema);
        AddCondition(sql, "TABLE_NAME", table);
        // The TABLE_TYPE restriction is compared in upper case. "TABLE" is sent as the server's
        // "BASE TABLE"; any other value, including empty, leaves the type unfiltered.
        const std::string type = UpperAscii(restrictions.Value("TABLE_TYPE"));
        if (type == "TABLE") AddCondition(sql, "TABLE_TYPE", "BASE TABLE");
        else if (type == "VIEW") AddCondition(sql, "TABLE_TYPE", "VIEW");
        result.Columns = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"};
        result.Rows = ReadRows(connection, sql);
        // Reports the server's "BASE TABLE" as "TABLE", the same word the restriction accepts.
        for (auto& row : result.Rows)
            if (SameText(row[3], "BASE TABLE")) row[3] = "TABLE";
    } else if (SameText(kind, "Columns")) {
        std::string sql =
            "select TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, DATA_TYPE, "
            "CHARACTER_MAXIMUM_LENGTH, NUMERIC_PRECISION, NUMERIC_SCALE, IS_NULLABLE, COLUMN_DEFAULT "
            "from INFORMATION_SCHEMA.COLUMNS where 1=1";
        AddCondition(sql, "TABLE_CATALOG", catalog);
        AddCondition(sql, "TABLE_SCHEMA", schema);
        AddCondition(sql, "TABLE_NAME", table);
        result.Columns = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME", "POSITION", "DATA_TYPE",
                          "DATA_LENGTH", "DATA_PRECISION", "DATA_SCALE", "NULLABLE", "DEFAULT_VALUE"};
        result.Rows = ReadRows(connection, sql);
        // Field 9 is IS_NULLABLE: "NO" becomes "0", and anything else, including an empty value,
        // becomes "1".
        for (auto& row : result.Rows) row[9] = SameText(row[9], "NO") ? "0" : "1";
    } else {
        // One row per index column; the Indexes answer keeps one row per index.
        std::string sql =
            "select i.is_unique,i.is_primary_key, i.name as IndexName, o.name as TableName,  co.[name] as "
            "ColumnName, s.name as SchemaName from sys.indexes i  join sys.objects o on i.object_id = o.object_id "
            "join sys.schemas s on s.schema_id = o.schema_id join sys.index_columns ic on ic.object_id = "
            "i.object_id  and ic.index_id = i.index_id join sys.columns co on co.object_id = i.object_id  and "
            "co.column_id = ic.column_id where ic.is_included_column = 0";
        // The index query filters by schema, table and index name only. The catalog restriction
        // just fills TABLE_CATALOG, with the connection's Database used when it is empty.
        AddCondition(sql, "s.name", schema);
        AddCondition(sql, "o.name", table);
        const std::string indexName = restrictions.Value("INDEX_NAME");
        AddCondition(sql, "i.name", indexName);
        // Each row holds is_unique, is_primary_key, IndexName, TableName, ColumnName and
        // SchemaName at positions 0 to 5.
        const auto rows = ReadRows(connection, sql);
        const std::string database = catalog.empty() ? connection.Database : catalog;
        if (SameText(kind, "Indexes")) {
            result.Columns = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_NAME", "UNIQUE"};
            // Rows arrive one per index column. Only the first row of each schema/table/index
            // triple is kept, found by scanning the rows already kept, so an index on three
            // columns gives one row.
            for (const auto& row : rows) {
                bool seen = false;
                for (const auto& have : result.Rows)
                    if (have[1] == row[5] && have[2] == row[3] && have[3] == row[2]) seen = true;
                if (!seen) result.Rows.push_back({database, row[5], row[3], row[2], IsTrueText(row[0]) ? "True" : "False"});
            }
        } else {
            result.Columns = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_NAME", "COLUMN_NAME",
                              "COLUMN_POSITION", "SORT_ORDER"};
            // Pairs each "schema.table.index" key with the number of its columns seen so far.
            std::vector<std::pair<std::string, int>> positions;
            for (const auto& row : rows) {
                // A column's position is 1 for the first row of its key and the incremented count
                // after that. For three rows of one index, in the order the query returns them,
                // this gives 1, 2 and 3.
                int position = 1;
                for (auto& [key, count] : positions)
                    if (key == row[5] + "." + row[3] + "." + row[2]) position = ++count;
                // A new key starts its counter at 1.
                if (position == 1) positions.emplace_back(row[5] + "." + row[3] + "." + row[2], 1);
                // SORT_ORDER is always reported as "ASC".
                result.Rows.push_back({database, row[5], row[3], row[2], row[4], std::to_string(position), "ASC"});
            }
        }
    }
    return result;
}

}  // namespace kalverin
