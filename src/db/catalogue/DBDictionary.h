#pragma once
// The catalogue reader of one connected database: schemas, tables, views,
// columns with their type texts, unique keys and the full table description.
// TDBDictionary answers through the data-access metadata; TUniDBDictionary
// adds the generic table and view lists; TMsSqlDBDictionary asks SQL Server's
// own catalogue views; TDBFDBDictionary has no schemas or views and guesses
// the primary key.

#include <memory>
#include <string>
#include <vector>

#include "base/NameValueList.h"
#include "base/RttiUtil.h"
#include "db/DBHelper.h"

namespace kalverin {

class TUniConnection;
class TTableInfo;

class TDBDictionary : public TObject {
    KALVERIN_CLASS(TDBDictionary)
public:
    ~TDBDictionary() override;

    virtual void GetConstraints(const std::string& schema, const std::string& table, TTableInfo& info) {}
    virtual std::string AdjustName(const std::string& name) const { return name; }
    virtual std::string GetConnectionDescription() const;
    virtual std::vector<std::string> GetSchemaNames();
    virtual std::string GetDefaultSchema() const { return {}; }
    virtual std::vector<std::string> GetTableNames(const std::string& schema);
    virtual std::vector<std::string> GetViewNames(const std::string& schema);
    virtual TNameValueList GetDBFieldTypes(const std::string& schema, const std::string& table);
    virtual std::unique_ptr<TTableInfo> GetTableInfo(const std::string& schema, const std::string& table);
    virtual std::vector<std::string> GetUniqueIndexFields(const std::string& schema, const std::string& table);
    virtual std::vector<std::string> GetDatabaseNames();

    // Binds the connection and makes the dialect helper of its provider.
    void SetConnection(TUniConnection* connection);
    TUniConnection* GetConnection() const { return connection_; }
    TDBHelper& Helper() const;
    std::string GetProviderName() const;
    std::string GetDatabaseName() const;
    bool HasSchemas() const;
    std::string GetQualifiedName(const std::string& schema, const std::string& table) const;
    // The statement that reads every column of a table a conversion can map.
    virtual std::string GetSelectAllSQL(const std::string& schema, const std::string& table) const;
    std::string GetCountSQL(const std::string& schema, const std::string& table) const;
    // The column names of a table in order; errors give the names found so far.
    std::vector<std::string> GetFieldNames(const std::string& schema, const std::string& table);
    // Why the last GetFieldNames could not read its table (empty when it could).
    const std::string& FieldNamesFailure() const { return fieldNamesFailure_; }

protected:
    TUniConnection& Connection() const;
    // The generic steps of GetTableInfo over the metadata.
    void ReadColumnsFromMetaData(const std::string& schema, const std::string& table, TTableInfo& info);
    void ReadIndexesFromMetaData(const std::string& schema, const std::string& table, TTableInfo& info);
    std::vector<std::string> ReadTableList(const std::string& schema, const std::string& tableType);

    TUniConnection* connection_ = nullptr;
    std::unique_ptr<TDBHelper> helper_;
    std::string fieldNamesFailure_;
};

class TUniDBDictionary : public TDBDictionary {
    KALVERIN_CLASS(TUniDBDictionary)
};

class TMsSqlDBDictionary : public TUniDBDictionary {
    KALVERIN_CLASS(TMsSqlDBDictionary)
public:
    std::vector<std::string> GetSchemaNames() override;
    std::string GetDefaultSchema() const override { return "dbo"; }
    TNameValueList GetDBFieldTypes(const std::string& schema, const std::string& table) override;
    std::unique_ptr<TTableInfo> GetTableInfo(const std::string& schema, const std::string& table) override;
    std::vector<std::string> GetDatabaseNames() override;
    // Names hidden period columns, which SELECT * leaves out, explicitly.
    std::string GetSelectAllSQL(const std::string& schema, const std::string& table) const override;

    // The columns of a table a conversion reads, in column order: every
    // column but the sparse ones of a table with a column set (the set, an
    // xml column, holds their values). `hidden`: one of them is a hidden
    // period column, which SELECT * does not give.
    struct TReadColumns {
        std::vector<std::string> Names;
        std::vector<std::string> Gathered;  // sparse columns the column set stands for
        bool Hidden = false;
    };
    TReadColumns ReadColumns(const std::string& schema, const std::string& table) const;
};

class TDBFDBDictionary : public TUniDBDictionary {
    KALVERIN_CLASS(TDBFDBDictionary)
public:
    void GetConstraints(const std::string& schema, const std::string& table, TTableInfo& info) override;
    std::vector<std::string> GetSchemaNames() override { return {}; }
    std::vector<std::string> GetViewNames(const std::string& schema) override { return {}; }
    std::unique_ptr<TTableInfo> GetTableInfo(const std::string& schema, const std::string& table) override;
    std::vector<std::string> GetUniqueIndexFields(const std::string& schema, const std::string& table) override;
};

// The SQL Server column type text: decimal(18,2), nvarchar(50), varchar(MAX),
// nchar(10), int. `wholeDecimalNames` matches "decimal"/"numeric" as whole
// names only (the field-type list) instead of as parts of the name.
std::string MsSqlTypeText(const std::string& dataType, const std::string& precision, const std::string& scale,
                          const std::string& length, bool wholeDecimalNames);

}  // namespace kalverin
