// The table descriptions (TTableInfo) read by the catalogue readers.

#include "base/Error.h"
#include "base/TextUtil.h"
#include "db/catalogue/DBDictionary.h"
#include "db/catalogue/MsSqlCatalog.h"
#include "db/UniConnection.h"
#include "db/catalogue/UniMetaData.h"
#include "db/UniQuery.h"
#include "log/Log.h"
#include "values/TableInfo.h"

namespace kalverin {

namespace {

// The generic type text of a metadata column.
std::string GenericTypeText(const TUniMetaData& meta) {
    // Examples: varchar2 with DATA_LENGTH "-1" gives varchar2(MAX); decimal with precision 10 and
    // scale 2 gives decimal(10,2). Unlisted types come back lower-cased with no size.
    const std::string t = LowerAscii(meta.FieldByName("DATA_TYPE"));
    const std::string length = meta.FieldByName("DATA_LENGTH");
    if (t == "decimal" || t == "numeric")
        return t + "(" + meta.FieldByName("DATA_PRECISION") + "," + meta.FieldByName("DATA_SCALE") + ")";
    if (t == "varchar" || t == "nvarchar" || t == "varchar2" || t == "nvarchar2" || t == "vargraphic" ||
        t == "varbinary")
        return t + "(" + (length == "-1" ? "MAX" : length) + ")";
    if (t == "char" || t == "nchar") return t + "(" + length + ")";
    return t;
}

void AppendIndexColumn(TTableInfo& info, const std::string& index, const std::string& column) {
    // Columns build up in the order they arrive: index ix given a and then b ends as "a,b". An
    // index whose stored value is still empty starts fresh.
    const std::string have = info.Indexes.Value(index);
    info.Indexes.SetValue(index, have.empty() ? column : have + "," + column);
}

// A DBF field's type in the names the DBF table creator offers ("Char(20)",
// "Numeric(10,2)", "Logical", "Memo", ...) from the store's catalogue type.
std::string DBFCreatorTypeName(const TUniMetaData& meta) {
    // The store type is compared upper-cased. A type found neither in the cases nor in the table
    // is returned as the catalogue spells it.
    const std::string type = UpperAscii(meta.FieldByName("DATA_TYPE"));
    const std::string length = meta.FieldByName("DATA_LENGTH");
    if (type == "CHAR" || type == "VARCHAR") return (type == "CHAR" ? "Char(" : "Varchar(") + length + ")";
    if (type == "NUMERIC")
        return "Numeric(" + meta.FieldByName("DATA_PRECISION") + "," + meta.FieldByName("DATA_SCALE") + ")";
    // BIGINT becomes a numeric with the length as precision and scale 0, or plain Numeric when the
    // length is missing.
    if (type == "BIGINT") return length.empty() ? "Numeric" : "Numeric(" + length + ",0)";
    static const std::pair<const char*, const char*> kNames[] = {
        {"FLOAT", "Double"},   {"INTEGER", "Integer"}, {"DATETIME", "DateTime"}, {"DATE", "Date"},
        {"MONEY", "Currency"}, {"BOOLEAN", "Logical"}, {"TEXT", "Memo"},         {"BLOB", "General"}};
    for (const auto& [store, creator] : kNames)
        if (type == store) return creator;
    return meta.FieldByName("DATA_TYPE");
}

// Case-insensitive membership test.
bool NameIn(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (SameText(n, name)) return true;
    return false;
}

// A table's information with nothing but its schema and name filled in.
std::unique_ptr<TTableInfo> EmptyTableInfo(const std::string& schema, const std::string& table) {
    auto info = std::make_unique<TTableInfo>();
    info->Schema = schema;
    info->TableName = table;
    return info;
}

}  // namespace

// Appends to info rather than replacing it, so calling it twice repeats Fields. NULLABLE "0" puts
// "-1" in NotNulls, the same marker PrimaryKeys and Identities use; any other value puts "0".
void TDBDictionary::ReadColumnsFromMetaData(const std::string& schema, const std::string& table, TTableInfo& info) {
    TUniMetaData meta(&Connection());
    meta.OpenForTable("Columns", schema, table);
    for (; !meta.Eof(); meta.Next()) {
        const std::string name = meta.FieldByName("COLUMN_NAME");
        info.Fields.push_back(name);
        info.FieldTypes.SetValue(name, GenericTypeText(meta));
        info.NotNulls.SetValue(name, meta.FieldByName("NULLABLE") == "0" ? "-1" : "0");
        info.DefaultValues.SetValue(name, meta.FieldByName("DEFAULT_VALUE"));
    }
}

void TDBDictionary::ReadIndexesFromMetaData(const std::string& schema, const std::string& table, TTableInfo& info) {
    TUniMetaData meta(&Connection());
    meta.OpenForTable("Indexes", schema, table);
    // First pass: each index gets UNIQUE or NON_UNIQUE from the metadata's UNIQUE flag.
    for (; !meta.Eof(); meta.Next())
        info.IndexTypes.SetValue(meta.FieldByName("INDEX_NAME"),
                                 LenientBool(meta.FieldByName("UNIQUE")) ? "UNIQUE" : "NON_UNIQUE");
    // Only MetaDataKind changes before the second Open, which appends each index's columns in the
    // order the metadata gives them.
    meta.MetaDataKind = "IndexColumns";
    meta.Open();
    for (; !meta.Eof(); meta.Next())
        AppendIndexColumn(info, meta.FieldByName("INDEX_NAME"), meta.FieldByName("COLUMN_NAME"));
}

// GetConstraints runs last, so an override sees the columns and indexes already filled in.
std::unique_ptr<TTableInfo> TDBDictionary::GetTableInfo(const std::string& schema, const std::string& table) {
    TLog::GetLogger()->Debug("TDBDictionary.GetTableInfo: " + schema + "." + table);
    auto info = EmptyTableInfo(schema, table);
    ReadColumnsFromMetaData(schema, table, *info);
    ReadIndexesFromMetaData(schema, table, *info);
    GetConstraints(schema, table, *info);
    return info;
}

std::unique_ptr<TTableInfo> TMsSqlDBDictionary::GetTableInfo(const std::string& schema, const std::string& table) {
    TLog::GetLogger()->Info("TMsSqlDBDictionary.GetTableInfo: " + schema + "." + table);
    auto info = EmptyTableInfo(schema, table);
    const TMsSqlCatalogFilter filter = MsSqlTableFilter(schema, table);

    // Sparse columns gathered into a column set are left out of Fields, so the fields match what
    // the conversion reads. One query object is reused for the three catalogue reads below.
    const TReadColumns read = ReadColumns(schema, table);
    TUniQuery query(&Connection());
    OpenMsSqlColumns(query, filter);
    for (; !query.Eof(); query.Next()) {
        const std::string name = query.FieldByName("COLUMN_NAME").AsString();
        if (NameIn(read.Gathered, name)) continue;
        info->Fields.push_back(name);
        info->FieldTypes.SetValue(name, MsSqlTypeText(query.FieldByName("DATA_TYPE").AsString(),
                                                      query.FieldByName("NUMERIC_PRECISION").AsString(),
                                                      query.FieldByName("NUMERIC_SCALE").AsString(),
                                                      query.FieldByName("CHARACTER_MAXIMUM_LENGTH").AsString(), false));
        // Only "NO" marks a column not-null ("-1"); any other text gives "0".
        info->NotNulls.SetValue(name, query.FieldByName("IS_NULLABLE").AsString() == "NO" ? "-1" : "0");
        info->DefaultValues.SetValue(name, query.FieldByName("COLUMN_DEFAULT").AsString());
    }

    OpenMsSqlIndexColumns(query, filter);
    for (; !query.Eof(); query.Next()) {
        const std::string column = query.FieldByName("ColumnName").AsString();
        // Key columns go only into PrimaryKeys, so the key's own index is not listed again as a
        // plain index.
        if (query.FieldByName("is_primary_key").AsBoolean()) {
            info->PrimaryKeys.SetValue(column, "-1");
        } else {
            const std::string index = query.FieldByName("IndexName").AsString();
            AppendIndexColumn(*info, index, column);
            info->IndexTypes.SetValue(index, query.FieldByName("is_unique").AsBoolean() ? "UNIQUE" : "NON_UNIQUE");
        }
    }

    OpenMsSqlIdentityColumns(query, filter);
    for (; !query.Eof(); query.Next()) info->Identities.SetValue(query.FieldByName("column_name").AsString(), "-1");
    return info;
}

TMsSqlDBDictionary::TReadColumns TMsSqlDBDictionary::ReadColumns(const std::string& schema,
                                                                 const std::string& table) const {
    // Sparse columns are gathered only when some column is the column set; without one they are
    // read as ordinary columns. Example: id, a (sparse), b (sparse), cs (column set) give Names
    // id, cs and Gathered a, b.
    TReadColumns read;
    std::vector<std::string> sparse;
    bool columnSet = false;
    TUniQuery query(&Connection());
    OpenMsSqlColumnFlags(query, MsSqlTableFilter(schema, table));
    std::vector<std::pair<std::string, bool>> columns;  // name, hidden
    for (; !query.Eof(); query.Next()) {
        const std::string name = query.FieldByName("column_name").AsString();
        // is_hidden is compared as the text "1", while the other flags go through AsBoolean.
        columns.push_back({name, query.FieldByName("is_hidden").AsString() == "1"});
        if (query.FieldByName("is_sparse").AsBoolean()) sparse.push_back(name);
        columnSet = columnSet || query.FieldByName("is_column_set").AsBoolean();
    }
    if (columnSet) read.Gathered = sparse;
    for (const auto& [name, hidden] : columns) {
        if (NameIn(read.Gathered, name)) continue;
        read.Names.push_back(name);
        read.Hidden = read.Hidden || hidden;
    }
    return read;
}

std::string TMsSqlDBDictionary::GetSelectAllSQL(const std::string& schema, const std::string& table) const {
    // An explicit column list is built only when a hidden column is present. Otherwise, and when
    // the catalogue read fails, the plain select * is returned.
    try {
        const TReadColumns read = ReadColumns(schema, table);
        if (read.Hidden)
            return "select " + Helper().JoinQuotedNames(read.Names) + " from " + GetQualifiedName(schema, table);
    } catch (const std::exception&) {
        // A catalogue the login may not read: SELECT * still reads the rest.
        LogCaughtException(TLogLevel::Debug, "TMsSqlDBDictionary.GetSelectAllSQL: " + schema + "." + table);
    }
    return TUniDBDictionary::GetSelectAllSQL(schema, table);
}

std::unique_ptr<TTableInfo> TDBFDBDictionary::GetTableInfo(const std::string& schema, const std::string& table) {
    TLog::GetLogger()->Debug("TDBFDBDictionary.GetTableInfo: " + schema + "." + table);
    auto info = EmptyTableInfo(schema, table);
    // FieldTypes is written twice: first with the generic text, then overwritten below with the
    // creator names. Fields, NotNulls and defaults keep the values from this first pass.
    ReadColumnsFromMetaData(schema, table, *info);
    // The types as the create-table dialog names them.
    TUniMetaData meta(&Connection());
    meta.OpenForTable("Columns", schema, table);
    for (; !meta.Eof(); meta.Next())
        info->FieldTypes.SetValue(meta.FieldByName("COLUMN_NAME"), DBFCreatorTypeName(meta));
    // The tags of the index file: the primary key's ("pk_" + table, unique),
    // and the indexes.
    TTableInfo tags;
    // The tags are read into a scratch TTableInfo so they can be split into primary key and plain
    // indexes before they reach info.
    ReadIndexesFromMetaData(schema, table, tags);
    for (const auto& [tag, columns] : tags.Indexes.Entries()) {
        const bool unique = tags.IndexTypes.Value(tag) == "UNIQUE";
        // A unique tag whose name starts with pk_ in any case gives the key: PK_ORDERS over
        // "id,line" marks id and line. A pk_ tag that is not unique stays an ordinary index.
        if (unique && LowerAscii(tag).rfind("pk_", 0) == 0) {
            for (const std::string& column : Split(columns, ',')) info->PrimaryKeys.SetValue(column, "-1");
        } else {
            info->Indexes.SetValue(tag, columns);
            info->IndexTypes.SetValue(tag, unique ? "UNIQUE" : "NON_UNIQUE");
        }
    }
    GetConstraints(schema, table, *info);
    return info;
}

void TDBFDBDictionary::GetConstraints(const std::string& schema, const std::string& table, TTableInfo& info) {
    TLog::GetLogger()->Debug("TDBFDBDictionary.GetConstraints: " + schema + "." + table);
    // Without a key tag the key is guessed: a field named "id".
    if (!info.PrimaryKeys.Empty()) return;
    for (const auto& field : info.Fields) {
        if (SameText(field, "id")) {
            info.PrimaryKeys.SetValue(field, "-1");
            TLog::GetLogger()->Debug("TDBFDBDictionary.GetConstraints: guess pk is id column.");
            return;
        }
    }
}

}  // namespace kalverin
