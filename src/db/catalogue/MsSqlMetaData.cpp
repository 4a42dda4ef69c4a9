// Catalogue answers of a SQL Server connection in the metadata layout, from
// the catalogue statements of MsSqlCatalog. An empty restriction does not
// restrict.

#include "base/TextUtil.h"
#include "db/catalogue/MsSqlCatalog.h"
#include "db/UniConnection.h"
#include "db/catalogue/UniMetaData.h"
#include "db/UniQuery.h"

namespace kalverin {

namespace {

// An empty value gives nullopt, so an empty restriction does not filter. A set filter member, even
// an empty one, must match exactly.
std::optional<std::string> Restriction(const TNameValueList& restrictions, const char* name) {
    std::string value = restrictions.Value(name);
    if (value.empty()) return std::nullopt;
    return value;
}

// Reads from the query's current row to Eof and turns each field into text, with one vector per
// row in query order.
std::vector<std::vector<std::string>> ReadRows(TUniQuery& query) {
    std::vector<std::vector<std::string>> rows;
    for (; !query.Eof(); query.Next()) {
        std::vector<std::string> row;
        for (size_t i = 0; i < query.FieldCount(); ++i) row.push_back(query.Field(i).AsString());
        rows.push_back(std::move(row));
    }
    return rows;
}

// Only "1" or "true" (any case) count as true. Any other text, including an empty one, is false.
bool IsTrueText(const std::string& text) { return text == "1" || SameText(text, "true"); }

}  // namespace

TMetaTable ReadMsSqlMetaData(TUniConnection& connection, const std::string& kind, const TNameValueList& restrictions) {
    TMsSqlCatalogFilter filter;
    filter.Catalog = Restriction(restrictions, "TABLE_CATALOG");
    filter.Schema = Restriction(restrictions, "TABLE_SCHEMA");
    filter.Table = Restriction(restrictions, "TABLE_NAME");
    filter.Index = Restriction(restrictions, "INDEX_NAME");
    TUniQuery query(&connection);
    TMetaTable result;
    if (SameText(kind, "Tables")) {
        // TABLE_TYPE is passed on as given. OpenMsSqlTables restricts only for "TABLE" or "VIEW".
        OpenMsSqlTables(query, filter, restrictions.Value("TABLE_TYPE"));
        result.Columns = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"};
        result.Rows = ReadRows(query);
        for (auto& row : result.Rows)
            if (SameText(row[3], "BASE TABLE")) row[3] = "TABLE";
    } else if (SameText(kind, "Columns")) {
        OpenMsSqlColumns(query, filter);
        result.Columns = {"TABLE_CATALOG", "TABLE_SCHEMA",   "TABLE_NAME", "COLUMN_NAME", "POSITION",     "DATA_TYPE",
                          "DATA_LENGTH",   "DATA_PRECISION", "DATA_SCALE", "NULLABLE",    "DEFAULT_VALUE"};
        result.Rows = ReadRows(query);
        // row[9] is IS_NULLABLE. Only "NO" becomes "0"; "YES" and anything else become "1".
        for (auto& row : result.Rows) row[9] = SameText(row[9], "NO") ? "0" : "1";
    } else {
        // One row per index column: is_unique, is_primary_key, IndexName,
        // TableName, ColumnName, SchemaName. The Indexes answer keeps one row
        // per index.
        OpenMsSqlIndexColumns(query, filter);
        // Any kind other than Tables and Columns reaches this branch, and every kind that is not
        // "Indexes" gets the IndexColumns layout.
        const auto rows = ReadRows(query);
        // The index statement returns no catalogue column, so TABLE_CATALOG comes from the
        // restriction, or else from the connection's database.
        const std::string database = filter.Catalog.value_or(connection.Database);
        if (SameText(kind, "Indexes")) {
            result.Columns = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_NAME", "UNIQUE"};
            for (const auto& row : rows) {
                bool seen = false;
                for (const auto& have : result.Rows)
                    if (have[1] == row[5] && have[2] == row[3] && have[3] == row[2]) seen = true;
                if (!seen)
                    result.Rows.push_back({database, row[5], row[3], row[2], IsTrueText(row[0]) ? "True" : "False"});
            }
        } else {
            result.Columns = {"TABLE_CATALOG", "TABLE_SCHEMA",    "TABLE_NAME", "INDEX_NAME",
                              "COLUMN_NAME",   "COLUMN_POSITION", "SORT_ORDER"};
            std::vector<std::pair<std::string, int>> positions;
            for (const auto& row : rows) {
                int position = 1;
                for (auto& [key, count] : positions)
                    if (key == row[5] + "." + row[3] + "." + row[2]) position = ++count;
                if (position == 1) positions.emplace_back(row[5] + "." + row[3] + "." + row[2], 1);
                // SORT_ORDER is always "ASC" here.
                result.Rows.push_back({database, row[5], row[3], row[2], row[4], std::to_string(position), "ASC"});
            }
        }
    }
    return result;
}

}  // namespace kalverin
