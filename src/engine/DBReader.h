#pragma once
// TDBReader and TUniDBReader: the database reader of a conversion. It runs the
// source's SELECT (a table source's "select [cols] from [schema].[table]", or
// the user's query) on the source connection, counts its rows, and delivers
// them forward only, every value as a typed cell (and as text on request). Rows are fetched in blocks on a
// thread of the reader's own while the caller converts the rows already
// fetched; at most a few blocks are held, so memory stays bounded whatever the
// size of the source. The reader is driven by one thread; a failure of the
// source (also one in the middle of the rows) is raised from the call that
// reaches it: Open, HasNext or Next.

#include <memory>
#include <string>
#include <vector>

#include "engine/DataReader.h"

namespace kalverin {

class TUniConnection;
class TDBHelper;
class TUniDBReaderState;

class TDBReader : public TDataReader {
public:
    // "Table" or "Query".
    std::string SourceType = "Table";
    // The statement the reader runs (for a query: trimmed, one trailing ";" removed).
    std::string SQL;
    std::string SchemaName;
    std::string TableName;

    long long GetTotalRows() const override { return totalRows_; }
    int GetColumnCount() const override { return static_cast<int>(columnNames_.size()); }
    void GetSourceDesc(std::string& out) const override;
    // The documents folder's "Kalverin/" + lower-cased table name + "_bad.csv".
    void GetBadFileName(std::string& out) const override;
    virtual void SetFetchRows(int rows) { fetchRows_ = rows; }

    // Sets the source for a table: SourceType "Table", schema, table, SQL.
    void SetTableSource(const std::string& schema, const std::string& table, const std::string& sql);
    // Sets the source for a query: SourceType "Query", SQL trimmed without one trailing ";".
    void SetQuerySource(const std::string& sql);

protected:
    long long totalRows_ = 0;
    int fetchRows_ = 50;
    std::vector<std::string> columnNames_;
};

class TUniDBReader : public TDBReader {
    KALVERIN_CLASS(TUniDBReader)
public:
    TUniDBReader();
    ~TUniDBReader() override;

    // Binds the reader to the source connection (not owned) and creates the
    // dialect helper of its provider.
    virtual void SetConnection(TUniConnection* connection);
    TUniConnection* Connection() const { return connection_; }

    void Open() override;
    void Close() override;
    // A table source limited to its first `count` rows; a query opens whole.
    void OpenFirst(int count) override;
    // Fails with "Query is nil", "Query is not active" or "Query is end" when
    // asked for row 1 away from row 1; otherwise moves forward.
    void GotoIndex(long long index) override;
    bool HasNext() override;
    void Next() override;
    void GetColumnName(int index, std::string& out) const override;
    void GetValue(int index, std::string& out) const override;
    bool HasNullState() const override { return true; }
    bool IsNull(int index) const override;
    const TCell* GetCell(int index) const override;
    const TCell* GetRowCells(size_t& columns) const override;
    void SetFetchRows(int rows) override;
    // Counts the rows of SQL; -1 when the count fails (the open does not fail).
    virtual void CalcTotalRows();

    // Rows are fetched on a thread of the reader's own (default); false reads
    // them on the calling thread.
    void SetPrefetch(bool on) { prefetch_ = on; }

private:
    void OpenStatement(const std::string& sql, bool asScript);
    // The current row's cell of column `index`; raises past the end or out of range.
    const TCell& CurrentCell(int index) const;

    TUniConnection* connection_ = nullptr;
    std::unique_ptr<TDBHelper> helper_;
    std::unique_ptr<TUniDBReaderState> state_;
    bool prefetch_ = true;
};

}  // namespace kalverin
