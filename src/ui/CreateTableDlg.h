#pragma once
// The "Create Table" dialog: schema, table name, a grid of columns (name,
// type, default, NOT NULL, primary key, auto-increment) and one of indexes,
// each shown as far as the side's table creator supports it; "View SQL"
// shows the statements the creator builds, "OK" checks the design, creates
// the table and reports in the "Sql Message" window. A failed check or a
// failed creation leaves the dialog open with the design unchanged. In
// view-only mode it shows an existing table and creates nothing. The creator
// is not owned. Main thread only.

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "base/NameValueList.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QsciScintilla;

namespace kalverin {

class TDBDictionary;
class TDBObjectFactory;
struct TDesignProblem;
class TTableCreator;
class TTableInfo;

// The table creator of a logged-on side and the type names the dialog offers
// for it: a DBF folder offers only the types its table format accepts.
std::unique_ptr<TTableCreator> SideTableCreator(TDBObjectFactory& side, std::vector<std::string>& typeNames);

class TCreateTableDlg : public QDialog {
    Q_OBJECT
public:
    // Column numbers of the columns grid.
    enum { colName, colType, colDefault, colNotNull, colPrimaryKey, colAutoInc };
    // Column numbers of the indexes grid.
    enum { idxName, idxColumns, idxType };

    explicit TCreateTableDlg(QWidget* parent = nullptr);

    void SetViewOnly();
    bool ViewOnly() const { return viewOnly_; }
    // Keeps the creator and offers `typeNames` in the type lists; shows the
    // columns and the "Indexes" tab the creator supports.
    void SetTableCreator(TTableCreator* creator, const std::vector<std::string>& typeNames);
    // Shows the schema list when the catalogue has schemas; selects `current`
    // or else the catalogue's default schema.
    void SetSchemaList(TDBDictionary& dictionary, const std::string& current);
    void SetTableName(const std::string& name);
    std::string TableName() const;
    void FillFromTypeList(const TNameValueList& nameTypes);
    void FillFromTableInfo(const TTableInfo& info);
    // The design as a table description.
    TTableInfo ToTableInfo() const;
    bool Created() const { return created_; }

    void InsertColumnRow();
    void DeleteColumnRow();
    void InsertIndexRow();
    void DeleteIndexRow();
    void ViewSQL();
    void ViewForm();
    // The "OK" button: checks, creates, reports; true when the dialog closed.
    bool ConfirmAndCreate();

    QTableWidget* ColumnsGrid() const { return columns_; }
    QTableWidget* IndexesGrid() const { return indexes_; }
    QTabWidget* Tabs() const { return tabs_; }
    QComboBox* SchemaList() const { return schemas_; }
    QLineEdit* TableNameEdit() const { return tableName_; }
    QsciScintilla* SqlView() const { return sqlView_; }
    bool SqlShown() const;
    QToolButton* ViewButton() const { return viewButton_; }

protected:
    // Opens wide enough to show every column of the columns grid.
    void showEvent(QShowEvent* event) override;

private:
    // View-only: no cell can be edited or ticked.
    void LockCells();
    // Widens every grid column that is narrower than its title.
    void FitColumnsToHeaders();
    void InsertRow(QTableWidget* grid);
    void DeleteRow(QTableWidget* grid, const char* what);
    void SetColumnRow(int row, const std::string& name, const std::string& type, const std::string& defaultValue,
                      bool notNull, bool primaryKey, bool autoInc);
    std::string CellText(QTableWidget* grid, int row, int column) const;
    bool Checked(int row, int column) const;
    // Shows the problem's message, marks its cell (row -1: the grid), keeps the dialog open.
    bool Refuse(const TDesignProblem& problem);
    void ColumnChanged(int row, int column);

    TTableCreator* creator_ = nullptr;
    std::vector<std::string> typeNames_;
    bool viewOnly_ = false;
    bool created_ = false;
    QLabel* schemaLabel_ = nullptr;
    QComboBox* schemas_ = nullptr;
    QLineEdit* tableName_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QTableWidget* columns_ = nullptr;
    QTableWidget* indexes_ = nullptr;
    QStackedWidget* views_ = nullptr;
    QsciScintilla* sqlView_ = nullptr;
    QToolButton* viewButton_ = nullptr;
    std::vector<QWidget*> editButtons_;
};

}  // namespace kalverin
