#pragma once
// The grid model of a SQL window: the columns and the rows fetched so far of
// a forward-only result set. When the view scrolls to the end it asks for
// more (canFetchMore/fetchMore), which the window passes to its runner; the
// rows arrive later through AppendRows. Edited rows keep their original
// values until they are written back or the edits are dropped.

#include <QAbstractTableModel>
#include <map>
#include <set>
#include <vector>

#include "ui/ResultRows.h"

namespace kalverin {

class TResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int FetchBlockRows = 1000;

    explicit TResultModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void Reset(TColumnList columns);
    void Clear();
    void AppendRows(const TRowBlock& rows, bool atEnd);
    bool AtEnd() const { return atEnd_; }
    void SetEditable(bool editable) { editable_ = editable; }

    const std::vector<TResultColumn>& Columns() const { return columns_; }
    const TResultRow& Row(int row) const { return rows_[row]; }
    bool IsMemoColumn(int column) const;

    // Edited rows with their values before the first edit.
    const std::map<int, TResultRow>& EditedRows() const { return originals_; }
    // After a successful write the edits become the rows' values.
    void AcceptEdits() { originals_.clear(); }
    // Puts the original values back.
    void RevertEdits();

    // Bytes the fetched rows take (for the benchmark).
    size_t MemoryUse() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    void fetchRequested(int rows);

private:
    std::vector<TResultColumn> columns_;
    std::vector<TResultRow> rows_;
    std::map<int, TResultRow> originals_;
    bool atEnd_ = true;
    bool fetching_ = false;
    bool editable_ = false;
};

}  // namespace kalverin
