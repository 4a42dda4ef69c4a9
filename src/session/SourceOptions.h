#pragma once
// Source options: one source item of a conversion (a table or view, or the
// result of a query) with the columns chosen from it. TSourceOptions keeps
// the column selection and what was read of the source (column names, up to
// 10 sample rows, the table structure); TTableSourceOptions and
// TQuerySourceOptions add where the rows come from. Each reads its catalogue
// through the current source database factory (ConvertContext.h); catalogue
// and connection errors propagate to the caller.

#include <memory>
#include <string>
#include <vector>

#include "db/catalogue/DBTableStruct.h"
#include "session/DataConvertModel.h"

namespace kalverin {

class TDataReader;
class TDBReader;
class TUniConnection;

inline constexpr const char* SetType1To1 = "SetType1To1";
inline constexpr const char* SetTypeNTo1 = "SetTypeNTo1";
inline constexpr const char* SetTypeNToN = "SetTypeNToN";

class TSourceOptions : public TDataConvertModel {
    KALVERIN_CLASS(TSourceOptions)
public:
    static constexpr size_t SampleRowCount = 10;

    std::string SetType = SetType1To1;
    std::vector<int> SelectedColumns;        // 0-based indices into OriginColumns; empty = all
    std::vector<std::string> OriginColumns;  // every column of the source, in order
    std::vector<std::vector<std::string>> SampleRows;
    std::string ItemName;

    TDBTableStruct& TableStruct() { return tableStruct_; }
    const TDBTableStruct& TableStruct() const { return tableStruct_; }

    size_t SelectedColumnCount() const { return SelectedColumns.size(); }
    size_t OriginColumnCount() const { return OriginColumns.size(); }
    void SelectAllColumns();
    void ClearSelection() { SelectedColumns.clear(); }
    void AddColumn(int index) { SelectedColumns.push_back(index); }
    // Position of column `index` in the selection, or -1.
    int ColumnPosition(int index) const;
    // Names of the selected columns, in selection order.
    std::vector<std::string> SelectedColumnNames() const;
    // Drops a selection that names a column the source no longer has, then
    // selects every column when nothing is selected.
    void ValidateSelection();
    // "1|2|3": the selection 1-based, as the file keeps it.
    std::string ColumnsText() const;
    void SetColumnsText(const std::string& text);

    // The name and a one-line description of the item ("DB: ..., Table: ...").
    virtual std::string GetItemName() const { return ItemName; }
    virtual std::string GetOneLineDescription() const = 0;

    // Reads the source's column names, up to 10 sample rows and its
    // structure, checks the selection (a selection naming a column the
    // source no longer has is dropped; an empty one selects every column),
    // and sets the reader up for the conversion.
    void PrepareConvert();
    // The reader of the conversion, delivering the selected columns in
    // selection order (owned by these options; valid after PrepareConvert).
    virtual TDataReader* DataReader();
    // The sample rows narrowed to the selected columns, in selection order.
    std::vector<std::vector<std::string>> SelectedSampleRows() const;
    // "Source:" and a "name=type" line per selected column.
    std::string GetDescription() const override;

    // What an incremental read needs of the source (after PrepareConvert):
    // the SQL text of the rows to select from (a quoted table name, or the
    // query in parentheses with an alias), the connection the reader runs on,
    // and narrowing the conversion to the rows for which `condition` holds.
    virtual std::string RowSourceSQL() const = 0;
    TUniConnection* SourceConnection();
    void RestrictRows(const std::string& condition);

    void SaveToFile(TIniFile& ini, const std::string& section) const override;
    void LoadFromFile(const TIniFile& ini, const std::string& section) override;

    TSourceOptions();
    ~TSourceOptions() override;

protected:
    // The reader, made for the current source on first use.
    TDBReader& Reader();
    virtual void ConfigureStructureRead(TDBReader& reader) const = 0;
    virtual void ConfigureConvertRead(TDBReader& reader) const = 0;
    // The conversion read narrowed to the rows for which `condition` holds.
    virtual void ConfigureRestrictedRead(TDBReader& reader, const std::string& condition) const = 0;
    virtual void FillTableStruct() = 0;

    TDBTableStruct tableStruct_;
    std::unique_ptr<TDBReader> reader_;
    std::unique_ptr<TDataReader> columnReader_;
};

class TSourceSchemaOptions : public TDataConvertModel {
    KALVERIN_CLASS(TSourceSchemaOptions)
public:
    // Starts with the source catalogue's default schema, when there is a source.
    TSourceSchemaOptions();
    std::string Schema;
    bool ShowViews = false;
    // Tables of Schema, then its views when ShowViews; refreshed after loading.
    std::vector<std::string> TableNames;
    void RefreshTableNames();

    void SaveToFile(TIniFile& ini, const std::string& section) const override;
    void LoadFromFile(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void AfterLoad() override { RefreshTableNames(); }
};

class TSourceTableOptions : public TDataConvertModel {
    KALVERIN_CLASS(TSourceTableOptions)
public:
    std::string TableName;
    std::string Schema;      // kept equal to the schema options
    bool ShowViews = false;  // kept equal to the schema options

    void SaveToFile(TIniFile& ini, const std::string& section) const override;
    void LoadFromFile(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
};

class TTableSourceOptions : public TSourceOptions {
    KALVERIN_CLASS(TTableSourceOptions)
public:
    TSourceSchemaOptions SchemaOptions;
    TSourceTableOptions TableOptions;
    std::vector<std::string> SelectedFields;  // saved only; the selected column names when empty

    std::string GetSchema() const { return SchemaOptions.Schema; }
    void SetSchema(const std::string& schema);
    std::string GetTableName() const { return TableOptions.TableName; }
    void SetTableName(const std::string& table) { TableOptions.TableName = table; }
    void SetShowViews(bool show);
    // Schema and table quoted by the source dialect.
    std::string GetFullName() const;
    // The dictionary's statement for every column of the table (what the
    // structure is read from); with a column of a CLR type, every column by
    // name, that one read as its text.
    std::string GetStructureSQL() const;
    // The selected columns, quoted, from the full name; a CLR type's column
    // read as its text (TDBHelper::ReadableColumn).
    std::string GetConvertSQL() const;
    std::string RowSourceSQL() const override { return GetFullName(); }

    std::string GetItemName() const override;
    std::string GetOneLineDescription() const override;

    void SaveToFile(TIniFile& ini, const std::string& section) const override;
    void LoadFromFile(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void AfterLoad() override;

protected:
    void ConfigureStructureRead(TDBReader& reader) const override;
    void ConfigureConvertRead(TDBReader& reader) const override;
    void ConfigureRestrictedRead(TDBReader& reader, const std::string& condition) const override;
    void FillTableStruct() override;
};

class TQuerySourceOptions : public TSourceOptions {
    KALVERIN_CLASS(TQuerySourceOptions)
public:
    TQuerySourceOptions();
    std::string Sql;

    // The SQL text trimmed, without one trailing ";".
    std::string GetConvertSQL() const;
    // "(" + the query + ") as kv_source": one SELECT can be narrowed this way.
    std::string RowSourceSQL() const override;
    std::string GetOneLineDescription() const override;
    // The query's result holds every column: a column subset picks the selected ones.
    TDataReader* DataReader() override;

    void SaveToFile(TIniFile& ini, const std::string& section) const override;
    void LoadFromFile(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;

protected:
    void ConfigureStructureRead(TDBReader& reader) const override;
    void ConfigureConvertRead(TDBReader& reader) const override;
    void ConfigureRestrictedRead(TDBReader& reader, const std::string& condition) const override;
    void FillTableStruct() override;
};

// "DB: " + database + ", Table: " + schema "." table (no schema part when blank).
std::string TableItemDescription(const std::string& database, const std::string& schema, const std::string& table);
// The SQL text when shorter than 85 characters, else its first 80 and " ...".
std::string QueryItemDescription(const std::string& sql);
// The database name of the current source connection (empty without one).
std::string SourceDatabaseName();

}  // namespace kalverin
