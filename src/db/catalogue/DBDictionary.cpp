/*
 * Implements the catalogue readers over a bound connection. SetConnection must come first: it
 * records the connection and builds the provider's dialect helper by class name, and until then
 * Connection() and Helper() raise. The base class reads tables, views, column types and unique
 * keys through TUniMetaData. The SQL Server reader uses its own catalogue queries for schemas,
 * databases and types, and the DBF reader takes a field named id as the key. In the base class,
 * listing schemas or databases raises unless a subclass overrides it.
 */
#include "db/catalogue/DBDictionary.h"

#include "base/DBKind.h"
#include "base/Error.h"
#include "base/RttiUtil.h"
#include "base/TextUtil.h"
#include "db/catalogue/MsSqlCatalog.h"
#include "db/UniConnection.h"
#include "db/catalogue/UniMetaData.h"
#include "db/UniQuery.h"
#include "log/Log.h"

namespace kalverin {

namespace {

// The given function opens the query, and the first column of each row is read as text, so the
// result it opens needs at least one column.
std::vector<std::string> ReadFirstColumn(TUniConnection& connection, void (*open)(TUniQuery&)) {
    TUniQuery query(&connection);
    open(query);
    std::vector<std::string> names;
    for (; !query.Eof(); query.Next()) names.push_back(query.Field(0).AsString());
    return names;
}

}  // namespace

std::string MsSqlTypeText(const std::string& dataType, const std::string& precision, const std::string& scale,
                          const std::string& length, bool wholeDecimalNames) {
    // The type is lower-cased first. Examples: "Decimal","18","2" gives decimal(18,2); nvarchar
    // with length "-1" gives nvarchar(MAX); char with length "10" gives char(10). With
    // wholeDecimalNames false, any name that merely contains decimal or numeric also gets
    // precision and scale.
    const std::string t = LowerAscii(dataType);
    const bool isDecimal = wholeDecimalNames
                               ? (t == "decimal" || t == "numeric")
                               : (t.find("decimal") != std::string::npos || t.find("numeric") != std::string::npos);
    if (isDecimal) return t + "(" + precision + "," + scale + ")";
    // A length of "-1" means MAX, but only for the varying types; char and nchar take the length
    // as given.
    if (t == "varchar" || t == "nvarchar" || t == "varbinary") return t + "(" + (length == "-1" ? "MAX" : length) + ")";
    if (t == "char" || t == "nchar") return t + "(" + length + ")";
    return t;
}

TDBDictionary::~TDBDictionary() = default;

void TDBDictionary::SetConnection(TUniConnection* connection) {
    connection_ = connection;
    // The old helper is dropped even when the new connection is null, so Helper() raises
    // afterwards. The helper class is looked up by the name MakeKindClassName builds from the
    // provider name and "DBHelper".
    helper_.reset();
    if (connection_)
        helper_ = TRttiUtil::CreateObjectAs<TDBHelper>(MakeKindClassName(connection_->ProviderName(), "DBHelper"));
}

TUniConnection& TDBDictionary::Connection() const {
    if (!connection_) throw EKalverinError("Class: " + ClassName() + " has no connection");
    return *connection_;
}

TDBHelper& TDBDictionary::Helper() const {
    if (!helper_) throw EKalverinError("Class: " + ClassName() + " has no connection");
    return *helper_;
}

std::string TDBDictionary::GetProviderName() const { return Connection().ProviderName(); }
std::string TDBDictionary::GetDatabaseName() const { return Connection().Database; }

bool TDBDictionary::HasSchemas() const {
    // Compared lower-cased, so a provider named DBF or dbf is treated as having no schemas.
    const std::string provider = LowerAscii(GetProviderName());
    return provider != "access" && provider != "sqlite" && provider != "dbf";
}

std::string TDBDictionary::GetConnectionDescription() const {
    const TUniConnection& c = Connection();
    std::string text;
    // Parts join as user@server:port:database, and a trailing colon is dropped when the database
    // is empty. Example: sa, host, 1433 and no database give sa@host:1433.
    if (!c.Username.empty()) text += c.Username + "@";
    if (!c.Server.empty()) text += c.Server + ":";
    if (c.Port > 0) text += std::to_string(c.Port) + ":";
    if (!c.Database.empty()) text += c.Database;
    if (!text.empty() && text.back() == ':') text.pop_back();
    return text;
}

std::string TDBDictionary::GetQualifiedName(const std::string& schema, const std::string& table) const {
    return Helper().GetQualifiedName(schema, table);
}

std::string TDBDictionary::GetSelectAllSQL(const std::string& schema, const std::string& table) const {
    return "select * from " + GetQualifiedName(schema, table);
}

std::string TDBDictionary::GetCountSQL(const std::string& schema, const std::string& table) const {
    return "select count(1) from " + GetQualifiedName(schema, table);
}

std::vector<std::string> TDBDictionary::GetFieldNames(const std::string& schema, const std::string& table) {
    // "where 1=0" makes the statement return its columns with no rows. That is why the count query
    // is off and one row per fetch is enough.
    const std::string sql = GetSelectAllSQL(schema, table) + " where 1=0";
    std::vector<std::string> names;
    fieldNamesFailure_.clear();
    try {
        TUniQuery query(&Connection());
        query.QueryRecCount = false;
        query.FetchRows = 1;
        query.SQL = sql;
        query.Open();
        names = query.FieldNames();
    } catch (const std::exception& e) {
        // The names found so far (usually none) are the answer; the reason
        // is kept for a caller that needs the fields.
        fieldNamesFailure_ = e.what();
        LogCaughtException(TLogLevel::Debug, "TDBDictionary.GetFieldNames: " + sql);
    }
    // This info line is written whether the read succeeded or failed.
    TLog::GetLogger()->Info("TDBDictionary.GetFieldNames: " + sql);
    return names;
}

std::vector<std::string> TDBDictionary::GetSchemaNames() {
    throw EKalverinError("Class: " + ClassName() + " Should implement GetSchemaNames");
}

std::vector<std::string> TDBDictionary::GetDatabaseNames() {
    throw EKalverinError("Class: " + ClassName() + " Should implement GetDatabaseNames");
}

std::vector<std::string> TDBDictionary::ReadTableList(const std::string& schema, const std::string& tableType) {
    // Filtered by catalogue (the connection's database), schema and table type; the names come
    // from TABLE_NAME.
    TUniMetaData meta(&Connection());
    meta.MetaDataKind = "Tables";
    meta.Restrictions.SetValue("TABLE_CATALOG", GetDatabaseName());
    meta.Restrictions.SetValue("TABLE_SCHEMA", schema);
    meta.Restrictions.SetValue("TABLE_TYPE", tableType);
    meta.Open();
    std::vector<std::string> names;
    for (; !meta.Eof(); meta.Next()) names.push_back(meta.FieldByName("TABLE_NAME"));
    return names;
}

std::vector<std::string> TDBDictionary::GetTableNames(const std::string& schema) {
    return ReadTableList(schema, "TABLE");
}

std::vector<std::string> TDBDictionary::GetViewNames(const std::string& schema) {
    return ReadTableList(schema, "VIEW");
}

TNameValueList TDBDictionary::GetDBFieldTypes(const std::string& schema, const std::string& table) {
    TUniMetaData meta(&Connection());
    meta.OpenForTable("Columns", schema, table);
    TNameValueList types;
    for (; !meta.Eof(); meta.Next()) {
        // Unlike the type text in GetTableInfo, varbinary and the "-1" length get no special case
        // here: the length is copied as given.
        const std::string t = LowerAscii(meta.FieldByName("DATA_TYPE"));
        std::string text = t;
        if (t == "decimal" || t == "numeric")
            text = t + "(" + meta.FieldByName("DATA_PRECISION") + "," + meta.FieldByName("DATA_SCALE") + ")";
        else if (t == "varchar" || t == "nvarchar" || t == "char" || t == "nchar")
            text = t + "(" + meta.FieldByName("DATA_LENGTH") + ")";
        types.Add(meta.FieldByName("COLUMN_NAME"), text);
    }
    return types;
}

// Yields the column of each unique index that has exactly one column. The first pass collects the
// names of unique indexes; the second walks their columns, adds an index's first column and takes
// it out again when a second column of that index appears. Example: unique u1(a) and u2(b,c) give
// [a].
std::vector<std::string> TDBDictionary::GetUniqueIndexFields(const std::string& schema, const std::string& table) {
    TUniMetaData meta(&Connection());
    meta.OpenForTable("Indexes", schema, table);
    std::vector<std::string> uniqueIndexes;
    for (; !meta.Eof(); meta.Next())
        if (LenientBool(meta.FieldByName("UNIQUE"))) uniqueIndexes.push_back(meta.FieldByName("INDEX_NAME"));

    meta.MetaDataKind = "IndexColumns";
    meta.Open();
    // index name -> its first column, or empty once a second column was seen
    TNameValueList firstColumns;
    std::vector<std::string> result;
    std::vector<std::string> multiColumn;
    for (; !meta.Eof(); meta.Next()) {
        const std::string index = meta.FieldByName("INDEX_NAME");
        bool unique = false;
        // Index names are compared case-insensitively.
        for (const auto& u : uniqueIndexes) unique = unique || SameText(u, index);
        if (!unique) continue;
        const std::string column = meta.FieldByName("COLUMN_NAME");
        if (!firstColumns.Contains(index)) {
            firstColumns.SetValue(index, column);
            result.push_back(column);
        } else {
            const std::string first = firstColumns.Value(index);
            for (auto it = result.begin(); it != result.end(); ++it) {
                if (*it == first) {
                    result.erase(it);
                    break;
                }
            }
        }
    }
    return result;
}

std::vector<std::string> TMsSqlDBDictionary::GetSchemaNames() {
    return ReadFirstColumn(Connection(), OpenMsSqlSchemaNames);
}

std::vector<std::string> TMsSqlDBDictionary::GetDatabaseNames() {
    return ReadFirstColumn(Connection(), OpenMsSqlDatabaseNames);
}

TNameValueList TMsSqlDBDictionary::GetDBFieldTypes(const std::string& schema, const std::string& table) {
    TUniQuery query(&Connection());
    OpenMsSqlColumns(query, MsSqlTableFilter(schema, table));
    TNameValueList types;
    for (; !query.Eof(); query.Next()) {
        // wholeDecimalNames is true here while GetTableInfo passes false, so the two can differ
        // for a type name that only contains decimal or numeric.
        types.Add(
            query.FieldByName("COLUMN_NAME").AsString(),
            MsSqlTypeText(query.FieldByName("DATA_TYPE").AsString(), query.FieldByName("NUMERIC_PRECISION").AsString(),
                          query.FieldByName("NUMERIC_SCALE").AsString(),
                          query.FieldByName("CHARACTER_MAXIMUM_LENGTH").AsString(), true));
    }
    return types;
}

std::vector<std::string> TDBFDBDictionary::GetUniqueIndexFields(const std::string& schema, const std::string& table) {
    // Matches a field named id in any ASCII case and returns it spelled as in the table; no index
    // metadata is read.
    TLog::GetLogger()->Debug("TDBFDBDictionary.GetUniqueIndexFields: " + schema + "." + table);
    for (const auto& name : GetFieldNames(schema, table))
        if (LowerAscii(name) == "id") return {name};
    return {};
}

}  // namespace kalverin
