#pragma once
// The work areas of the wizard's pages: widgets inside the wizard's window,
// not dialogs of their own. Each page's object name is the dialog class the
// session kind names for it ("TOpenTableDlg", "TItemMapDlg", ...), which the
// wizard's messages quote. A page holds the controls by the names the
// wizard's packages look for ("cbbSourceSchema", "grdFields", ...), shows its
// controller's view (ShowView) and writes the user's entries back into it
// (PullView). Commands on a page (choosing a schema or table, "Show Data",
// "Select All") go straight to the controller; its errors are shown in a
// message box.
// Main thread only.

#include <QWidget>
#include <functional>

#include "ui/wizard/WizardControllers.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QsciScintilla;

namespace kalverin {

class TFieldMapGrid;

class TWizardPageWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void ShowView() = 0;
    virtual void PullView() = 0;
    // Runs a command and shows its error, if any; true when it succeeded.
    bool Try(const std::function<void()>& command);
};

// Fills a grid with a header of column names and the sample rows, numbered
// from 1 in a first column; columns keep to about 200 pixels.
void ShowSampleGrid(QTableWidget& grid, const TSampleGrid& data);

class TOpenTablePage : public TWizardPageWidget {
    Q_OBJECT
public:
    TOpenTablePage(TTableSourceController& controller, QWidget* parent = nullptr);
    void ShowView() override;
    void PullView() override;
    // Asked for "View Table Data" of the chosen table.
    std::function<void(const std::string& schema, const std::string& table)> OnShowTableData;

private:
    TTableSourceController& controller_;
    QLabel* lblSourceSchema_;
    QComboBox* cbbSourceSchema_;
    QCheckBox* chkShowViews_;
    QComboBox* cbbSourceTable_;
    QTableWidget* grdData_;
};

class TOpenQueryPage : public TWizardPageWidget {
    Q_OBJECT
public:
    TOpenQueryPage(TQuerySourceController& controller, QWidget* parent = nullptr);
    void ShowView() override;
    void PullView() override;
    // Asked to open the query in a source SQL window.
    std::function<void(const std::string& sql)> OnRunQuery;

private:
    TQuerySourceController& controller_;
    QsciScintilla* edtSql_;
    QTableWidget* grdData_;
};

class TSelectSourceDBSchemaPage : public TWizardPageWidget {
    Q_OBJECT
public:
    TSelectSourceDBSchemaPage(TSourceSetController& controller, QWidget* parent = nullptr);
    void ShowView() override;
    void PullView() override;

private:
    TSourceSetController& controller_;
    QLabel* lblSourceSchema_;
    QComboBox* cbbSourceSchema_;
    QCheckBox* chkShowViews_;
    QTableWidget* grdTableList_;
};

class TSetTablePage : public TWizardPageWidget {
    Q_OBJECT
public:
    TSetTablePage(TTableDestController& controller, QWidget* parent = nullptr);
    void ShowView() override;
    void PullView() override;
    TFieldMapGrid* FieldGrid() const { return grdFields_; }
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

class TSelectDestDBSchemaPage : public TWizardPageWidget {
    Q_OBJECT
public:
    TSelectDestDBSchemaPage(TDestSetController& controller, QWidget* parent = nullptr);
    void ShowView() override;
    void PullView() override;

private:
    TDestSetController& controller_;
    QLabel* lblDestSchema_;
    QComboBox* cbbDestSchema_;
    QTableWidget* grdTableList_;
    // Says that an empty folder holds no tables yet and what makes them.
    QLabel* lblNoTables_;
    QRadioButton* rbReplace_;
    QRadioButton* rbAppend_;
};

class TItemMapPage : public TWizardPageWidget {
    Q_OBJECT
public:
    TItemMapPage(TItemMapController& controller, QWidget* parent = nullptr);
    void ShowView() override;
    void PullView() override;
    // "Fields" of row `row`: the "Map Fields" dialog for that pair.
    void ConfigFields(int row);
    // Asked for "View Data" on the source table of a row.
    std::function<void(const std::string& table)> OnViewSource;
    // Answers the "Map Fields" dialog (tests); by default it runs modally.
    std::function<bool(class TMapFieldsDlg&)> RunMapFields;

private:
    TItemMapController& controller_;
    QTableWidget* grdTables_;
};

class TSummaryPage : public TWizardPageWidget {
    Q_OBJECT
public:
    // `preview`: the preview grid of one destination table is shown.
    TSummaryPage(TSummaryController& controller, bool preview, QWidget* parent = nullptr);
    void ShowView() override;
    void PullView() override;

private:
    void ShowRowsType();
    TSummaryController& controller_;
    QPlainTextEdit* memSummary_;
    QComboBox* cbbConvertRows_;
    QLineEdit* edtConvertRows_;
    QLineEdit* edtSkipRows_;
    QLineEdit* edtErrorsToAllow_;
    QLineEdit* edtLogFile_;
    QSpinBox* spnJobs_;
    QLabel* lblJobs_;
    QComboBox* cbbVerify_;
    QTableWidget* grdPreview_ = nullptr;
};

}  // namespace kalverin
