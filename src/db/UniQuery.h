#pragma once
// TUniQuery: a SQL statement on a connection, run with Execute or opened as a
// forward-only result set that is fetched FetchRows rows per round trip.
// TUniField gives one column of the current row.

#include <memory>
#include <string>
#include <vector>

#include "base/NameValueList.h"
#include "db/UniDriver.h"

namespace kalverin {

class TUniConnection;
class TUniQuery;

class TUniField {
public:
    TUniField(TUniQuery* query, size_t index, TUniFieldDef def) : query_(query), index_(index), def_(std::move(def)) {}
    const std::string& FieldName() const { return def_.Name; }
    TFieldType DataType() const { return def_.DataType; }
    int Size() const { return def_.Size; }
    int Precision() const { return def_.Precision; }
    int Scale() const { return def_.Scale; }
    size_t Index() const { return index_; }

    bool IsNull() const;
    // The value's own text; empty for NULL. Binary values are upper-case hex.
    std::string AsString() const;
    void GetText(std::string& out) const;
    // The value as a typed cell (TUniDriverCursor::GetCell; fixed-length
    // strings trimmed as GetText trims them).
    void GetCell(TCell& out) const;
    // Raw bytes of a binary value.
    std::string AsBytes() const;
    TSQLTimeStamp AsSQLTimeStamp() const;
    // Days since 1899-12-30 with the time of day as the fraction.
    double AsDateTime() const;
    bool AsBoolean() const;
    long long AsLargeInt() const;

private:
    TUniQuery* query_;
    size_t index_;
    TUniFieldDef def_;
};

class TUniQuery {
public:
    explicit TUniQuery(TUniConnection* connection = nullptr);
    ~TUniQuery();
    TUniQuery(const TUniQuery&) = delete;
    TUniQuery& operator=(const TUniQuery&) = delete;

    void SetConnection(TUniConnection* connection);
    TUniConnection* Connection() const { return connection_; }

    std::string SQL;
    void AddSQLLine(const std::string& line);

    bool QueryRecCount = false;  // count the rows with a count query when opened
    bool TrimFixedChar = false;  // trailing blanks of fixed-length strings removed
    int FetchRows = 25;

    // Named parameters (":name" in the SQL text).
    void SetParam(const std::string& name, TVirtualValue value);
    void ClearParams() { params_.clear(); }
    const TUniParams& Params() const { return params_; }

    // Opens the result set; raises when the statement returns none.
    void Open();
    // Runs a statement that returns no result set.
    void Execute();
    // Runs the statement and keeps its result set when it returns one.
    void ExecuteOrOpen();
    void Close();
    bool Active() const { return cursor_ != nullptr; }
    long long RowsAffected() const { return rowsAffected_; }

    size_t FieldCount() const { return fields_.size(); }
    TUniField& Field(size_t index) { return fields_.at(index); }
    // Field(c).GetCell(row[c]) for every field of the current row.
    void GetRowCells(TCell* row) const;
    TUniField* FindField(const std::string& name);
    TUniField& FieldByName(const std::string& name);
    std::vector<std::string> FieldNames() const;

    bool Eof() const { return eof_; }
    void Next();
    long long RecNo() const { return recNo_; }
    // The rows of the result set; needs QueryRecCount, else raises.
    long long RecordCount() const;

    const TUniDriverCursor& Cursor() const;

private:
    TUniConnection* connection_;
    TUniParams params_;
    std::unique_ptr<TUniDriverCursor> cursor_;
    std::vector<TUniField> fields_;
    bool eof_ = true;
    long long recNo_ = 0;
    long long recordCount_ = -1;
    std::string recordCountError_;
    long long rowsAffected_ = -1;
};

}  // namespace kalverin
