#pragma once
// TUniMetaData: catalogue information of a connection as a small table that
// is read row by row. Kinds "Tables", "Columns", "Indexes", "IndexColumns";
// restrictions "TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"
// ("TABLE"/"VIEW"), "INDEX_NAME".
//
// Result columns: Tables: TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE.
// Columns: TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, POSITION,
// DATA_TYPE, DATA_LENGTH (-1 for unlimited), DATA_PRECISION, DATA_SCALE,
// NULLABLE ("0" = not null), DEFAULT_VALUE. Indexes: TABLE_CATALOG,
// TABLE_SCHEMA, TABLE_NAME, INDEX_NAME, UNIQUE ("True"/"False"). IndexColumns:
// TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, INDEX_NAME, COLUMN_NAME,
// COLUMN_POSITION, SORT_ORDER ("ASC"/"DESC").

#include <string>
#include <vector>

#include "base/NameValueList.h"

namespace kalverin {

class TUniConnection;

// The rows of one catalogue answer.
struct TMetaTable {
    std::vector<std::string> Columns;
    std::vector<std::vector<std::string>> Rows;
};

class TUniMetaData {
public:
    explicit TUniMetaData(TUniConnection* connection = nullptr) : connection_(connection) {}

    void SetConnection(TUniConnection* connection) { connection_ = connection; }
    std::string MetaDataKind;
    TNameValueList Restrictions;

    void Open();
    // Opens `kind` for one table: restricted to `table` of `schema` (an empty
    // name restricts nothing), beside any other restrictions already set.
    void OpenForTable(const std::string& kind, const std::string& schema, const std::string& table);
    void Close();
    bool Active() const { return active_; }
    bool Eof() const { return !active_ || row_ >= table_.Rows.size(); }
    void Next() {
        if (!Eof()) ++row_;
    }
    size_t RecordCount() const { return table_.Rows.size(); }
    // The current row's value of a result column; raises for an unknown column.
    std::string FieldByName(const std::string& column) const;

private:
    TUniConnection* connection_;
    TMetaTable table_;
    size_t row_ = 0;
    bool active_ = false;
};

// The catalogue answers of a SQL Server connection.
TMetaTable ReadMsSqlMetaData(TUniConnection& connection, const std::string& kind, const TNameValueList& restrictions);
// The catalogue answers of a DBF connection.
TMetaTable ReadDBFMetaData(TUniConnection& connection, const std::string& kind, const TNameValueList& restrictions);

}  // namespace kalverin
