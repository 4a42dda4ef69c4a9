#pragma once
// TViewDataForm: the "View Data" window of the wizard's item map, a modal
// window with a record navigator, the row count, a grid and "Close" over
// every row of one table of one database side, as a TTableRowsReader reads
// them: 50 at a time as the grid scrolls, never all at once, with the count
// where the side can count them. The window holds the side's connection
// while its result set is open and closes the result set when it closes.
// Opening raises the statement's error. Main thread only; the factory is not
// owned.

#include <QDialog>
#include <memory>
#include <string>

class QLabel;
class QTableView;
class QToolButton;

namespace kalverin {

class TConnectionUse;
class TDBObjectFactory;
class TResultModel;
class TTableRowsReader;

class TViewDataForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int FetchRows = 50;
    static constexpr int MaxColumnWidth = 200;

    TViewDataForm(TDBObjectFactory& side, const std::string& schema, const std::string& table,
                  QWidget* parent = nullptr);
    ~TViewDataForm() override;

    // The statement the window runs.
    const std::string& Sql() const;
    // The counted rows, or -1 when they were not counted.
    long long RecordCount() const;
    // Rows read so far.
    int FetchedRows() const;
    bool AtEnd() const;
    QTableView* Grid() const { return grid_; }
    QLabel* CountLabel() const { return count_; }

    // The navigator's moves; "Last" reads the remaining rows first.
    void First();
    void Prior();
    void NextRow();
    void Last();
    int CurrentRow() const;

protected:
    void done(int result) override;

private:
    void Open();
    void Fetch();
    void CloseQuery();
    void MoveTo(int row);

    TDBObjectFactory& side_;
    std::unique_ptr<TTableRowsReader> reader_;
    std::unique_ptr<TConnectionUse> use_;
    TResultModel* model_ = nullptr;
    QTableView* grid_ = nullptr;
    QLabel* count_ = nullptr;
};

}  // namespace kalverin
