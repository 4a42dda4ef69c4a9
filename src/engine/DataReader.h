#pragma once
// TDataReader: what the row loop reads from. A reader delivers the rows of one
// source one at a time, every value as text and, where the source types its
// values, as a typed cell too; RecNo is the 1-based
// number of the current row. Database readers talk to the source connection;
// filter readers (TFilterDataReader and its subclasses) wrap another reader
// to narrow rows or columns and never own it. A reader is used by one thread
// at a time; errors of the source are raised as EKalverinError.

#include <cstddef>
#include <string>
#include <vector>

#include "base/RttiUtil.h"

namespace kalverin {

struct TCell;

class TDataReader : public TObject {
public:
    // What every reader answers. The row loop opens the reader (Open, or
    // OpenFirst for a sample of the first rows), goes to its first row with
    // GotoIndex, reads each row's values and moves on with HasNext and Next,
    // and closes it.
    virtual long long RecNo() const { return recNo_; }
    // " Row " + RecNo, used in error texts.
    virtual void GetPosition(std::string& out) const;
    // Whether the bad file writes a header line (no database reader sets it).
    virtual bool HasHeader() const { return false; }
    // "DataReader class " + class name + CR LF + " Desc: " + GetSourceDesc.
    virtual void GetDescription(std::string& out) const;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void Reopen() { Open(); }
    virtual void OpenFirst(int count) { Open(); }
    // Moves forward to row `index`; never moves back.
    virtual void GotoIndex(long long index) = 0;
    virtual bool HasNext() = 0;
    virtual void Next() = 0;
    virtual void GetColumnName(int index, std::string& out) const = 0;
    // The raw text of column `index` of the current row; empty for NULL.
    virtual void GetValue(int index, std::string& out) const = 0;
    // The text the writer receives; the raw text unless a filter changes it.
    virtual void FilteredValue(int index, std::string& out) const { GetValue(index, out); }
    // Whether the values come with a NULL state of their own (IsNull); a
    // reader of texts alone has none, and its texts "null" stand for NULL.
    virtual bool HasNullState() const { return false; }
    // Whether column `index` of the current row is NULL (its text is empty).
    virtual bool IsNull(int index) const { return false; }
    // Column `index` of the current row as the source typed it, valid until
    // the reader moves; nullptr from a reader of texts alone. Its text
    // (CellToText) is GetValue's.
    virtual const TCell* GetCell(int index) const { return nullptr; }
    // The cells of the current row, one per column in order (`columns` of
    // them), valid until the reader moves: GetCell of every column at once.
    // nullptr (and 0) from a reader that gives its cells one by one, or
    // none, or is at no row.
    virtual const TCell* GetRowCells(size_t& columns) const {
        columns = 0;
        return nullptr;
    }
    // The number of rows the reader will deliver; -1 when unknown.
    virtual long long GetTotalRows() const = 0;
    virtual int GetColumnCount() const = 0;
    // "From Table: schema.table" or "From Query: " + SQL.
    virtual void GetSourceDesc(std::string& out) const = 0;
    // Full path of the bad file of this source.
    virtual void GetBadFileName(std::string& out) const = 0;

    // Convenience forms of the out-text operations.
    std::string Position() const;
    std::string Description() const;
    std::string SourceDesc() const;
    std::string ColumnName(int index) const;
    std::string Value(int index) const;
    std::vector<std::string> ColumnNames() const;

protected:
    long long recNo_ = 0;
};

// Passes every operation to Inner (not owned) unless a subclass overrides it.
class TFilterDataReader : public TDataReader {
    KALVERIN_CLASS(TFilterDataReader)
public:
    explicit TFilterDataReader(TDataReader* inner = nullptr) : inner_(inner) {}
    TDataReader* Inner() const { return inner_; }

    long long RecNo() const override { return inner_->RecNo(); }
    void GetPosition(std::string& out) const override;
    bool HasHeader() const override { return inner_->HasHeader(); }
    // "FilterDataReader class " + class name + CR LF + " " + the inner description.
    void GetDescription(std::string& out) const override;
    void Open() override { inner_->Open(); }
    void Close() override { inner_->Close(); }
    void Reopen() override { inner_->Reopen(); }
    void OpenFirst(int count) override { inner_->OpenFirst(count); }
    void GotoIndex(long long index) override { inner_->GotoIndex(index); }
    bool HasNext() override { return inner_->HasNext(); }
    void Next() override { inner_->Next(); }
    void GetColumnName(int index, std::string& out) const override { inner_->GetColumnName(index, out); }
    void GetValue(int index, std::string& out) const override { inner_->GetValue(index, out); }
    void FilteredValue(int index, std::string& out) const override { inner_->FilteredValue(index, out); }
    bool HasNullState() const override { return inner_->HasNullState(); }
    bool IsNull(int index) const override { return inner_->IsNull(index); }
    const TCell* GetCell(int index) const override { return inner_->GetCell(index); }
    const TCell* GetRowCells(size_t& columns) const override { return inner_->GetRowCells(columns); }
    long long GetTotalRows() const override { return inner_->GetTotalRows(); }
    int GetColumnCount() const override { return inner_->GetColumnCount(); }
    void GetSourceDesc(std::string& out) const override { inner_->GetSourceDesc(out); }
    void GetBadFileName(std::string& out) const override { inner_->GetBadFileName(out); }

protected:
    TDataReader* inner_;
};

// A row window: skips the first FirstRow - 1 inner rows and delivers at most
// RowCount rows. Over an inner reader whose total is unknown (-1) it still
// delivers at most RowCount rows after the skipped ones, and reports its own
// total as unknown.
class TPartRowDataReader : public TFilterDataReader {
    KALVERIN_CLASS(TPartRowDataReader)
public:
    TPartRowDataReader(TDataReader* inner, long long firstRow, long long rowCount)
        : TFilterDataReader(inner), firstRow_(firstRow < 1 ? 1 : firstRow), rowCount_(rowCount < 0 ? 0 : rowCount) {}
    long long FirstRow() const { return firstRow_; }
    long long RowCount() const { return rowCount_; }

    long long RecNo() const override { return inner_->RecNo() - firstRow_ + 1; }
    void GetPosition(std::string& out) const override;
    void GotoIndex(long long index) override { inner_->GotoIndex(index + firstRow_ - 1); }
    // False once RowCount rows were delivered, also when the total is unknown.
    bool HasNext() override;
    long long GetTotalRows() const override;

private:
    long long firstRow_;
    long long rowCount_;
};

// A column subset: column i of this reader is inner column ColumnMap[i].
class TPartColumnDataReader : public TFilterDataReader {
    KALVERIN_CLASS(TPartColumnDataReader)
public:
    TPartColumnDataReader(TDataReader* inner, std::vector<int> columnMap)
        : TFilterDataReader(inner), columnMap_(std::move(columnMap)) {}
    const std::vector<int>& ColumnMap() const { return columnMap_; }

    void GetColumnName(int index, std::string& out) const override;
    void GetValue(int index, std::string& out) const override;
    void FilteredValue(int index, std::string& out) const override;
    bool IsNull(int index) const override;
    const TCell* GetCell(int index) const override;
    // Its columns are not the inner row's: cells come one by one.
    const TCell* GetRowCells(size_t& columns) const override {
        columns = 0;
        return nullptr;
    }
    int GetColumnCount() const override { return static_cast<int>(columnMap_.size()); }

private:
    int InnerIndex(int index) const;
    std::vector<int> columnMap_;
};

}  // namespace kalverin
