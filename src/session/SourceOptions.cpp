/*
 * Implements the source side of a conversion. The base options own a reader that is created on
 * first use. PrepareConvert uses it to read every column name and up to SampleRowCount sample
 * rows, repairs the column selection, fills the table structure and then reconfigures the same
 * reader for the real read. Table and query sources supply the SQL through four hooks, which
 * PrepareConvert calls in a fixed order: structure read, FillTableStruct, convert read, with
 * restricted reads only afterwards. Every catalogue lookup goes through the source factory of the
 * current convert context, which is read anew on each call.
 */
#include "session/SourceOptions.h"

#include <algorithm>

#include "base/IniFile.h"
#include "base/TextUtil.h"
#include "db/catalogue/DBDictionary.h"
#include "db/DBObjectFactory.h"
#include "db/UniConnection.h"
#include "engine/ConvertObjectFactory.h"
#include "engine/DBReader.h"
#include "log/Log.h"
#include "session/ConvertContext.h"
#include "session/SessionValues.h"

namespace kalverin {

namespace {

// Reads the context on every call rather than caching, so a later change of the context's source
// database is seen by the next lookup.
TDBObjectFactory* SourceFactory() { return CurrentConvertContext().SourceDB; }

TDBObjectFactory& RequireSourceFactory() {
    TDBObjectFactory* factory = SourceFactory();
    // Throws instead of returning null so the SQL builders below can chain calls on the dictionary
    // without checks.
    if (!factory) throw EKalverinError("There is no source database to read the source from.");
    return *factory;
}

bool SourceConnected() {
    TDBObjectFactory* factory = SourceFactory();
    // A factory with no connection object counts as not connected; the checks short-circuit left
    // to right.
    return factory && factory->GetConnection() && factory->GetConnection()->Connected();
}

}  // namespace

std::string SourceDatabaseName() {
    TDBObjectFactory* factory = SourceFactory();
    // Does not check Connected(): a disconnected connection still yields its Database name, and
    // only a missing factory or connection gives "".
    return factory && factory->GetConnection() ? factory->GetConnection()->Database : std::string();
}

std::string TableItemDescription(const std::string& database, const std::string& schema, const std::string& table) {
    const std::string s = Trim(schema);
    // The schema part and its dot appear only when the trimmed schema is non-empty, e.g. ("Sales",
    // "dbo", "Orders") gives "DB: Sales, Table: dbo.Orders" and ("Sales", "", "Orders") gives "DB:
    // Sales, Table: Orders".
    return "DB: " + Trim(database) + ", Table: " + (s.empty() ? "" : s + ".") + Trim(table);
}

std::string QueryItemDescription(const std::string& sql) {
    // Lengths count UTF-8 characters, not bytes; 84 characters are shown whole while 85 become 80
    // plus " ..." (84), so the result never exceeds 84 characters.
    return Utf8Length(sql) < 85 ? sql : Utf8Left(sql, 80) + " ...";
}

// --- TSourceOptions

TSourceOptions::TSourceOptions() {
    // Without a source factory the structure keeps none until PrepareConvert sets it.
    if (SourceFactory()) tableStruct_.SetFactory(SourceFactory());
}

TSourceOptions::~TSourceOptions() = default;

TDBReader& TSourceOptions::Reader() {
    // Built once and bound to the convert factory current at that moment; later context changes do
    // not replace it.
    if (!reader_) {
        TDBConvertObjectFactory* convert = CurrentConvertContext().SourceConvert;
        if (!convert) throw EKalverinError("There is no source database to read " + GetItemName() + " from.");
        reader_ = CreateReader(*convert);
    }
    return *reader_;
}

void TSourceOptions::PrepareConvert() {
    TDBReader& reader = Reader();
    // Cleared before reading so that a failed open or read leaves no column names or samples from
    // an earlier source.
    OriginColumns.clear();
    SampleRows.clear();
    tableStruct_.Reset();
    // The subclass points the reader at every column of the source, so OriginColumns holds the
    // full list the selection indexes into.
    ConfigureStructureRead(reader);
    reader.OpenFirst(static_cast<int>(SampleRowCount));
    try {
        OriginColumns = reader.ColumnNames();
        reader.GotoIndex(1);
        // Stops at SampleRowCount (10) rows or at the end of the data, whichever comes first.
        while (SampleRows.size() < SampleRowCount && reader.HasNext()) {
            std::vector<std::string> row;
            // All columns are kept, not just the selected ones, so SelectedSampleRows can narrow
            // them for any later selection.
            for (int i = 0; i < reader.GetColumnCount(); ++i) row.push_back(reader.Value(i));
            SampleRows.push_back(std::move(row));
            reader.Next();
        }
    } catch (...) {
        // Closes the reader on any failure before rethrowing, so the next PrepareConvert starts
        // from a closed reader.
        reader.Close();
        throw;
    }
    reader.Close();
    // Must run after OriginColumns is filled, because the selection is checked against its size.
    ValidateSelection();
    // Set again because the context's source factory may have changed since construction.
    if (SourceFactory()) tableStruct_.SetFactory(SourceFactory());
    FillTableStruct();
    // The structure's column names follow the repaired selection, in selection order.
    tableStruct_.SetColumnNames(SelectedColumnNames());
    // Last step: the reader is left configured for the conversion but closed; whoever uses
    // DataReader opens it.
    ConfigureConvertRead(reader);
}

// The table source's conversion SQL already selects the chosen columns in order, so the raw reader
// is returned.
TDataReader* TSourceOptions::DataReader() { return &Reader(); }

TUniConnection* TSourceOptions::SourceConnection() {
    // Null when the reader is not a TUniDBReader.
    auto* reader = dynamic_cast<TUniDBReader*>(&Reader());
    return reader ? reader->Connection() : nullptr;
}

// Overwrites the source that ConfigureConvertRead set, so it belongs after PrepareConvert.
void TSourceOptions::RestrictRows(const std::string& condition) { ConfigureRestrictedRead(Reader(), condition); }

std::vector<std::vector<std::string>> TSourceOptions::SelectedSampleRows() const {
    std::vector<std::vector<std::string>> rows;
    for (const auto& sample : SampleRows) {
        std::vector<std::string> row;
        for (int index : SelectedColumns) {
            // An out-of-range index yields "" so every row keeps one cell per selected column,
            // e.g. selection {2, 0} over {"a","b","c"} gives {"c","a"}.
            row.push_back(index >= 0 && static_cast<size_t>(index) < sample.size() ? sample[index] : std::string());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string TSourceOptions::GetDescription() const {
    std::string text = "Source:";
    for (const auto& name : SelectedColumnNames()) {
        // Each selected column adds a CRLF line; a name missing from either list gives whatever
        // Value returns for it.
        text += std::string(CRLF) + name + "=" + tableStruct_.FieldTypes.Value(name) + " " +
                tableStruct_.FieldDBTypes.Value(name);
    }
    return text;
}

void TSourceOptions::SelectAllColumns() {
    SelectedColumns.clear();
    for (size_t i = 0; i < OriginColumns.size(); ++i) SelectedColumns.push_back(static_cast<int>(i));
}

int TSourceOptions::ColumnPosition(int index) const {
    const auto it = std::find(SelectedColumns.begin(), SelectedColumns.end(), index);
    // With duplicate indices the first position is returned.
    return it == SelectedColumns.end() ? -1 : static_cast<int>(it - SelectedColumns.begin());
}

std::vector<std::string> TSourceOptions::SelectedColumnNames() const {
    std::vector<std::string> names;
    for (int index : SelectedColumns) {
        // Out-of-range indices are skipped, so the result can be shorter than SelectedColumnCount.
        if (index >= 0 && static_cast<size_t>(index) < OriginColumns.size()) names.push_back(OriginColumns[index]);
    }
    return names;
}

void TSourceOptions::ValidateSelection() {
    for (int index : SelectedColumns) {
        // One bad index drops the whole selection, e.g. three source columns and selection {0, 5}
        // become {0, 1, 2}; duplicates are not removed.
        if (index < 0 || static_cast<size_t>(index) >= OriginColumns.size()) {
            SelectedColumns.clear();
            break;
        }
    }
    if (SelectedColumns.empty()) SelectAllColumns();
}

std::string TSourceOptions::ColumnsText() const {
    std::string text;
    for (size_t i = 0; i < SelectedColumns.size(); ++i) {
        if (i) text += '|';
        // Stored 1-based: selection {0, 2} is written "1|3".
        text += std::to_string(SelectedColumns[i] + 1);
    }
    return text;
}

void TSourceOptions::SetColumnsText(const std::string& text) {
    SelectedColumns.clear();
    // A blank value leaves the selection empty, which ValidateSelection later turns into every
    // column.
    if (Trim(text).empty()) return;
    for (const auto& part : Split(text, '|')) {
        long long n = 0;
        // A non-numeric part aborts the load; a "0" becomes index -1, which ValidateSelection
        // later treats as out of range.
        if (!TryParseInt64(part, n)) throw EKalverinError("Columns: \"" + part + "\" is not a column number.");
        SelectedColumns.push_back(static_cast<int>(n - 1));
    }
}

void TSourceOptions::SaveToFile(TIniFile& ini, const std::string& section) const {
    WriteSessionText(ini, section, "Columns", ColumnsText());
}

void TSourceOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
    SetColumnsText(ReadSessionText(ini, section, "Columns"));
}

// --- TSourceSchemaOptions

TSourceSchemaOptions::TSourceSchemaOptions() {
    // Empty when there is no source factory at construction.
    if (TDBObjectFactory* factory = SourceFactory()) Schema = factory->GetDBDictionary()->GetDefaultSchema();
}

void TSourceSchemaOptions::RefreshTableNames() {
    TableNames.clear();
    // Disconnected, the list stays empty rather than throwing.
    if (!SourceConnected()) return;
    TDBDictionary* dictionary = SourceFactory()->GetDBDictionary();
    TableNames = dictionary->GetTableNames(Schema);
    if (ShowViews) {
        // Views follow the tables; a name in both lists appears twice.
        for (auto& view : dictionary->GetViewNames(Schema)) TableNames.push_back(std::move(view));
    }
}

void TSourceSchemaOptions::SaveToFile(TIniFile& ini, const std::string& section) const {
    WriteSessionText(ini, section, "SourceSchema", Schema);
    WriteSessionBool(ini, section, "ShowViews", ShowViews);
}

void TSourceSchemaOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
    Schema = ReadSessionText(ini, section, "SourceSchema", "Schema");
    ShowViews = ReadSessionBool(ini, section, "ShowViews", false);
}

bool TSourceSchemaOptions::Equals(const TDataConvertModel& other) const {
    const auto& o = SameClass(*this, other);
    return Schema == o.Schema && ShowViews == o.ShowViews;
}

// --- TSourceTableOptions

void TSourceTableOptions::SaveToFile(TIniFile& ini, const std::string& section) const {
    // Only the table name is written here; TTableSourceOptions has the schema options write
    // "SourceSchema" and "ShowViews".
    WriteSessionText(ini, section, "SourceTable", TableName);
}

void TSourceTableOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
    TableName = ReadSessionText(ini, section, "SourceTable", "Table");
    Schema = ReadSessionText(ini, section, "SourceSchema", "Schema");
    ShowViews = ReadSessionBool(ini, section, "ShowViews", false);
}

bool TSourceTableOptions::Equals(const TDataConvertModel& other) const {
    const auto& o = SameClass(*this, other);
    return TableName == o.TableName && Schema == o.Schema && ShowViews == o.ShowViews;
}

// --- TTableSourceOptions

void TTableSourceOptions::SetSchema(const std::string& schema) {
    // Both copies are set so the schema and table options stay equal.
    SchemaOptions.Schema = schema;
    TableOptions.Schema = schema;
}

void TTableSourceOptions::SetShowViews(bool show) {
    SchemaOptions.ShowViews = show;
    TableOptions.ShowViews = show;
}

std::string TTableSourceOptions::GetFullName() const {
    // Throws when there is no source database.
    return RequireSourceFactory().GetDBDictionary()->Helper().GetQualifiedName(GetSchema(), GetTableName());
}

std::string TTableSourceOptions::GetStructureSQL() const {
    // Every column the dictionary reads; columns of a type that arrives only
    // in its binary form are read as their text, under their own names.
    TDBDictionary* dictionary = RequireSourceFactory().GetDBDictionary();
    const TNameValueList types = dictionary->GetDBFieldTypes(GetSchema(), GetTableName());
    const TDBHelper& helper = dictionary->Helper();
    bool plain = true;
    // The list counts as plain only if each column reads as just its quoted name; one column
    // needing its text form switches to the explicit list.
    for (const auto& [name, type] : types.Entries())
        plain = plain && helper.ReadableColumn(name, type) == helper.QuoteName(name);
    if (plain) return dictionary->GetSelectAllSQL(GetSchema(), GetTableName());
    return "select " + helper.ReadableColumns(dictionary->GetFieldNames(GetSchema(), GetTableName()), types) +
           " from " + GetFullName();
}

std::string TTableSourceOptions::GetConvertSQL() const {
    TDBDictionary* dictionary = RequireSourceFactory().GetDBDictionary();
    const TNameValueList& known = tableStruct_.FieldDBTypes;
    // After FillTableStruct the structure's known types are reused; before it, or when none are
    // known, the dictionary is asked again.
    const TNameValueList types = known.Empty() ? dictionary->GetDBFieldTypes(GetSchema(), GetTableName()) : known;
    return "select " + dictionary->Helper().ReadableColumns(SelectedColumnNames(), types) + " from " + GetFullName();
}

// An explicit ItemName, as set by a schema choice, wins over the bare table name.
std::string TTableSourceOptions::GetItemName() const { return ItemName.empty() ? GetTableName() : ItemName; }

std::string TTableSourceOptions::GetOneLineDescription() const {
    return TableItemDescription(SourceDatabaseName(), GetSchema(), GetTableName());
}

void TTableSourceOptions::SaveToFile(TIniFile& ini, const std::string& section) const {
    TSourceOptions::SaveToFile(ini, section);
    SchemaOptions.SaveToFile(ini, section);
    TableOptions.SaveToFile(ini, section);
    // SelectedFields, when set, is written in place of the current selection's names.
    WriteSessionText(ini, section, "SelectedFields",
                     EncodeCommaList(SelectedFields.empty() ? SelectedColumnNames() : SelectedFields));
}

void TTableSourceOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
    TSourceOptions::LoadFromFile(ini, section);
    SchemaOptions.LoadFromFile(ini, section);
    TableOptions.LoadFromFile(ini, section);
    // The table options read the same keys, but copying makes the two copies equal whatever those
    // reads returned.
    TableOptions.Schema = SchemaOptions.Schema;
    TableOptions.ShowViews = SchemaOptions.ShowViews;
}

bool TTableSourceOptions::Equals(const TDataConvertModel& other) const {
    const auto& o = SameClass(*this, other);
    // ItemName and SelectedFields are not compared; the column selection is compared by its saved
    // text.
    return SchemaOptions.Equals(o.SchemaOptions) && GetTableName() == o.GetTableName() &&
           ColumnsText() == o.ColumnsText();
}

void TTableSourceOptions::AfterLoad() { SchemaOptions.AfterLoad(); }

void TTableSourceOptions::ConfigureStructureRead(TDBReader& reader) const {
    // The structure read covers every column, whatever the selection.
    reader.SetTableSource(GetSchema(), GetTableName(), GetStructureSQL());
}

void TTableSourceOptions::ConfigureConvertRead(TDBReader& reader) const {
    // The statement selects the chosen columns in their order: the reader
    // itself delivers them.
    reader.SetTableSource(GetSchema(), GetTableName(), GetConvertSQL());
}

void TTableSourceOptions::ConfigureRestrictedRead(TDBReader& reader, const std::string& condition) const {
    // The condition is appended without parentheses; the convert SQL has no WHERE clause of its
    // own.
    reader.SetTableSource(GetSchema(), GetTableName(), GetConvertSQL() + " where " + condition);
}

void TTableSourceOptions::FillTableStruct() {
    tableStruct_.Schema = GetSchema();
    tableStruct_.TableName = GetTableName();
    tableStruct_.FillStruct();
}

// --- TQuerySourceOptions

TQuerySourceOptions::TQuerySourceOptions() { ItemName = "Data"; }

std::string TQuerySourceOptions::GetConvertSQL() const {
    std::string sql = Trim(Sql);
    // Only one trailing ";" is removed after trimming, so "select 1;;" keeps one; the text must
    // not end in ";" once RowSourceSQL wraps it in parentheses.
    if (!sql.empty() && sql.back() == ';') sql.pop_back();
    return sql;
}

void TQuerySourceOptions::ConfigureStructureRead(TDBReader& reader) const { reader.SetQuerySource(GetConvertSQL()); }

// The query always returns all its columns; DataReader narrows them to the selection.
void TQuerySourceOptions::ConfigureConvertRead(TDBReader& reader) const { reader.SetQuerySource(GetConvertSQL()); }

std::string TQuerySourceOptions::RowSourceSQL() const { return "(" + GetConvertSQL() + ") as kv_source"; }

void TQuerySourceOptions::ConfigureRestrictedRead(TDBReader& reader, const std::string& condition) const {
    // E.g. Sql "select * from t;" with condition "id > 5" gives "select * from (select * from t)
    // as kv_source where id > 5".
    reader.SetQuerySource("select * from " + RowSourceSQL() + " where " + condition);
}

void TQuerySourceOptions::FillTableStruct() { tableStruct_.FetchFieldNamesAndTypes(GetConvertSQL()); }

TDataReader* TQuerySourceOptions::DataReader() {
    TDataReader* reader = &Reader();
    // The raw reader is returned only for the identity selection, e.g. {0,1,2} over three columns;
    // {0,2,1} or {0,1} get a column-picking wrapper.
    if (SelectedColumnCount() == OriginColumnCount()) {
        bool identity = true;
        for (size_t i = 0; i < SelectedColumns.size(); ++i)
            identity = identity && SelectedColumns[i] == static_cast<int>(i);
        if (identity) return reader;
    }
    // Each call builds a new wrapper and destroys the previous one, so an earlier returned pointer
    // does not survive another call.
    columnReader_ = std::make_unique<TPartColumnDataReader>(reader, SelectedColumns);
    return columnReader_.get();
}

std::string TQuerySourceOptions::GetOneLineDescription() const { return QueryItemDescription(Sql); }

void TQuerySourceOptions::SaveToFile(TIniFile& ini, const std::string& section) const {
    TSourceOptions::SaveToFile(ini, section);
    WriteSessionText(ini, section, "Sql", EncodeSqlText(Sql));
}

void TQuerySourceOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
    TSourceOptions::LoadFromFile(ini, section);
    // Read as stored: quotes that open and close a query belong to it.
    Sql = DecodeSqlText(ReadSessionRaw(ini, section, "Sql"));
}

bool TQuerySourceOptions::Equals(const TDataConvertModel& other) const {
    const auto& o = SameClass(*this, other);
    // Queries differing only in surrounding whitespace or line-break style compare equal; the
    // column selection is not compared.
    return NormalizeLineBreaks(Trim(Sql)) == NormalizeLineBreaks(Trim(o.Sql));
}

}  // namespace kalverin
