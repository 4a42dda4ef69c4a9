#pragma once
// The rows of one table of one database side, read a block at a time for a
// window that shows them: every column of the table, named with its schema
// so that a table outside the login's default schema is found. The rows are
// counted first where the side's dialect can count the statement; a failed
// count only leaves the count unknown. Opening raises the statement's error.
// The result set stays open until every row is read or Close is called (the
// caller holds the connection meanwhile). One thread at a time; the factory
// is not owned.

#include <memory>
#include <string>
#include <vector>

#include "session/ResultRow.h"

namespace kalverin {

class TDBObjectFactory;
class TUniQuery;

class TTableRowsReader {
public:
    TTableRowsReader(TDBObjectFactory& side, const std::string& schema, const std::string& table);
    ~TTableRowsReader();
    TTableRowsReader(const TTableRowsReader&) = delete;
    TTableRowsReader& operator=(const TTableRowsReader&) = delete;

    // The statement that reads the rows.
    const std::string& Sql() const { return sql_; }
    // Runs the statement, fetching `fetchRows` rows at a time from the server.
    void Open(int fetchRows);
    // The counted rows, or -1 when they were not counted.
    long long RecordCount() const { return recordCount_; }
    std::vector<TResultColumn> Columns() const;
    // Up to `rows` more rows; `atEnd` tells that none is left, and the
    // result set is closed then.
    std::vector<TResultRow> Read(int rows, bool& atEnd);
    // Closes the result set; reading then gives no rows.
    void Close();

private:
    TDBObjectFactory& side_;
    std::string sql_;
    long long recordCount_ = -1;
    std::unique_ptr<TUniQuery> query_;
};

}  // namespace kalverin
