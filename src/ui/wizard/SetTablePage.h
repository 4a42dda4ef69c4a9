#pragma once
// The wizard page of the destination table: schema, table, load type,
// update key, watermark, the columns map and "New Table"; commands go to
// its TTableDestController.

#include <functional>
#include <string>

#include "ui/wizard/TableDestController.h"
#include "ui/wizard/WizardPageWidget.h"

namespace kalverin {

class TFieldMapGrid;

class TSetTablePage : public TWizardPageWidget {
    Q_OBJECT
public:
    TSetTablePage(TTableDestController& controller, QWidget* parent = nullptr);
    void ShowView() override;
    void PullView() override;
    // "New Table": the create-table dialog, filled from the source; a table
    // it creates becomes the destination.
    void NewTable();
    // Runs the create-table dialog and answers whether it created a table
    // (tests and the picture tool); by default it runs modally.
    std::function<bool(class TCreateTableDlg&)> RunCreateTable;
    // Asked to show the destination table's data (count = false) or row count.
    std::function<void(const std::string& schema, const std::string& table, bool count)> OnShowTable;

private:
    void ShowKey();
    // Checks the fields of the update key in the list of key fields.
    void ShowKeyFields();
    TTableDestController& controller_;
    QLabel* lblDestSchema_;
    // Says that an empty folder holds no tables yet and what makes one.
    QLabel* lblNoTables_;
    QComboBox* cbbDestSchema_;
    QComboBox* cbbDestTable_;
    QComboBox* cbbLoadType_;
    QLabel* lblUpdateKey_;
    QComboBox* cbbUpdateKey_;
    // The destination's fields, checked when they belong to the update key;
    // checking several makes a key of several fields.
    QListWidget* lstUpdateKeyFields_;
    // The watermark column (empty: none) and what a watermark does and does not see.
    QLabel* lblWatermark_;
    QComboBox* cbbWatermark_;
    QLabel* lblWatermarkNote_;
    TFieldMapGrid* grdFields_;
};

}  // namespace kalverin
