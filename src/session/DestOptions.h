#pragma once
// Destination options: one destination table of a conversion and how the
// selected source columns map onto its fields (field name, date or number
// format, the text that stands for NULL, one flag per field). TTableDestOptions
// adds the schema, table, load type, update key and the optional SQL file that
// is written instead of the database. The destination catalogue is reached
// through the current destination factory (ConvertContext.h).

#include <memory>
#include <string>
#include <vector>

#include "db/catalogue/DBTableStruct.h"
#include "session/DataConvertModel.h"

namespace kalverin {

class TDataWriter;

inline constexpr const char* DefaultNullIfText = "NULL";

// One destination field of a mapping.
struct TDestItemInfo {
    std::string FieldName;
    std::string Format;
    std::string NullIf;
    bool Flag = false;
    bool operator==(const TDestItemInfo&) const = default;
};

class TDestOptions : public TDataConvertModel {
public:
    // The k-th entry belongs to the k-th selected source column.
    std::vector<TDestItemInfo> Fields;
    // Several items load into this one destination (many tables into one):
    // it is prepared by the first item and finished after the last.
    bool SharedDest = false;
    bool IsFirstItem = true;
    bool IsLastItem = true;

    void ClearMapping() { Fields.clear(); }
    void AddEntry(const TDestItemInfo& info) { Fields.push_back(info); }
    std::vector<std::string> DestFieldNames() const;

protected:
    TDestOptions() = default;
};

class TDestSchemaOptions : public TDataConvertModel {
    KALVERIN_CLASS(TDestSchemaOptions)
public:
    // Starts with the destination catalogue's default schema.
    TDestSchemaOptions();
    std::string Schema;

    void SaveToFile(TIniFile& ini, const std::string& section) const override;
    void LoadFromFile(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
};

// The load types in the order of their stored numbers 0..3.
inline constexpr const char* LoadTypeNames[] = {"Append", "Replace", "Update", "Upsert"};
// The stored number of a load type (an empty or unknown one counts as Replace).
int LoadTypeNumber(const std::string& loadType);

class TDestTableOptions : public TDataConvertModel {
    KALVERIN_CLASS(TDestTableOptions)
public:
    std::string TableName;
    std::string LoadType;  // "Append", "Replace", "Update", "Upsert"; empty is saved as Replace
    std::string UpdateKey;
    std::string SqlFile;
    std::string SqlFileEncoding;
    // A row in which any value would be stored changed fails (bad file) instead.
    bool Strict = false;
    // A table that does not exist when the item starts is made from the
    // source (a table source: its types and keys as the creator maps them).
    bool CreateTable = false;

    // Whether UpdateKey matters (Update and Upsert).
    bool UsesUpdateKey() const;

    void SaveToFile(TIniFile& ini, const std::string& section) const override;
    void LoadFromFile(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
};

class TTableDestOptions : public TDestOptions {
    KALVERIN_CLASS(TTableDestOptions)
public:
    TTableDestOptions();

    TDestSchemaOptions SchemaOptions;
    TDestTableOptions TableOptions;

    ~TTableDestOptions() override;

    // Fills the destination structure from the destination database (the
    // mapped fields with their formats and NULLIF texts) and chooses the
    // writer: the database writer, or the SQL-file writer when a SQL file is set.
    void PrepareConvert();
    // The writer chosen by PrepareConvert (owned by these options).
    TDataWriter* DataWriter() const { return writer_; }

    std::string GetSchema() const { return SchemaOptions.Schema; }
    void SetSchema(const std::string& schema) { SchemaOptions.Schema = schema; }
    std::string GetTableName() const { return TableOptions.TableName; }
    void SetTableName(const std::string& table) { TableOptions.TableName = table; }

    TDBTableStruct& TableStruct() { return tableStruct_; }
    const TDBTableStruct& TableStruct() const { return tableStruct_; }

    // The "DestFields" text, and reading it back (fails with
    // "TTableDestOptions.LoadFromFile, Parse Fields Error." for an entry of
    // fewer than three elements).
    std::string FieldsText() const;
    void SetFieldsText(const std::string& text);

    // "To Table: schema.table" style description for the log.
    std::string GetOneLineDescription() const;
    std::string GetDescription() const override;

    void SaveToFile(TIniFile& ini, const std::string& section) const override;
    void LoadFromFile(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;

private:
    TDBTableStruct tableStruct_;
    std::unique_ptr<TDataWriter> dbWriter_;
    std::unique_ptr<TDataWriter> sqlFileWriter_;
    TDataWriter* writer_ = nullptr;
};

}  // namespace kalverin
