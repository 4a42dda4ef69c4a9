/*
 * Edits a table design in two grids, columns and indexes, that can be swapped for a read-only view
 * of the SQL a table creator builds from them. ToTableInfo turns the grids into a TTableInfo,
 * which ViewSQL and ConfirmAndCreate lend to the creator for one call only before clearing the
 * pointer again. The caller sets the creator through SetTableCreator before filling, since
 * filling, the type lists and creation all use it. SetViewOnly, called before FillFromTableInfo,
 * hides the editing buttons and makes that fill lock every cell. ConfirmAndCreate checks the
 * design first and, on a problem, points at the offending cell.
 */
#include "ui/CreateTableDlg.h"

#include <Qsci/qsciscintilla.h>

#include <algorithm>

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/TextUtil.h"
#include "db/catalogue/DBDictionary.h"
#include "db/creators/DestTableCreator.h"
#include "db/creators/TableCreator.h"
#include "db/creators/TableDesignCheck.h"
#include "ui/SqlEditor.h"
#include "ui/UiMessages.h"
#include "values/TableInfo.h"

namespace kalverin {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Lenient boolean of the description's flags: "-1", another non-zero number or "true".
bool FlagOn(const TNameValueList& list, const std::string& name) { return list.BoolValue(name); }

// Checkable but not editable, so a click toggles the box without opening a text editor on the
// cell.
QTableWidgetItem* CheckItem(bool checked) {
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

}  // namespace

// Returns the creator made for the side and fills typeNames with the types it accepts, for the
// type combo boxes.
std::unique_ptr<TTableCreator> SideTableCreator(TDBObjectFactory& side, std::vector<std::string>& typeNames) {
    auto creator = CreateDestTableCreator(side);
    typeNames = creator->AcceptedTypeNames();
    return creator;
}

TCreateTableDlg::TCreateTableDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Create Table");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    schemaLabel_ = new QLabel(tr("Schema"));
    top->addWidget(schemaLabel_);
    schemas_ = new QComboBox;
    schemas_->setObjectName("cbbSchema");
    schemas_->setEditable(false);
    top->addWidget(schemas_, 1);
    top->addWidget(new QLabel(tr("Table Name")));
    tableName_ = new QLineEdit;
    tableName_->setObjectName("edtTableName");
    top->addWidget(tableName_, 2);
    layout->addLayout(top);

    views_ = new QStackedWidget;
    tabs_ = new QTabWidget;
    // `grid` is a reference to the member pointer, so the new table lands in columns_ or indexes_;
    // the buttons capture a copy of the pointer, and `what` names the row kind in the delete
    // message.
    auto makeGridPage = [this](QTableWidget*& grid, const QStringList& headers, const char* name, const char* what) {
        auto* page = new QWidget;
        auto* row = new QHBoxLayout(page);
        grid = new QTableWidget(0, headers.size());
        grid->setObjectName(name);
        grid->setHorizontalHeaderLabels(headers);
        grid->setSelectionBehavior(QAbstractItemView::SelectItems);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->horizontalHeader()->setStretchLastSection(true);
        row->addWidget(grid, 1);
        auto* buttons = new QVBoxLayout;
        auto* insert = new QToolButton;
        insert->setText("+");
        insert->setToolTip(tr("Insert Column"));
        auto* remove = new QToolButton;
        remove->setText("-");
        remove->setToolTip(tr("Delete Column"));
        buttons->addWidget(insert);
        buttons->addWidget(remove);
        buttons->addStretch();
        row->addLayout(buttons);
        // Kept so SetViewOnly can hide every row button.
        editButtons_.push_back(insert);
        editButtons_.push_back(remove);
        QTableWidget* target = grid;
        connect(insert, &QToolButton::clicked, this, [this, target] { InsertRow(target); });
        connect(remove, &QToolButton::clicked, this, [this, target, what] { DeleteRow(target, what); });
        return page;
    };
    // The header order must match the colName to colAutoInc indices; the Indexes tab is tab 1,
    // which SetTableCreator shows or hides.
    tabs_->addTab(
        makeGridPage(columns_, {"Field Name", "Data Type", "Default ", "Not Null", "Primary Key", "Auto Increament"},
                     "grdColumns", "COLUMN"),
        tr("Columns"));
    tabs_->addTab(makeGridPage(indexes_, {"Index Name", "Columns", "Index Type"}, "grdIndexes", "INDEX"),
                  tr("Indexes"));
    columns_->setColumnWidth(colName, 150);
    columns_->setColumnWidth(colType, 170);
    FitColumnsToHeaders();
    // Page 0 holds the grids and page 1 the SQL; SqlShown and the two view switches depend on this
    // order.
    views_->addWidget(tabs_);
    sqlView_ = MakeSqlEditor("Courier New", true);
    sqlView_->setObjectName("edtSql");
    views_->addWidget(sqlView_);
    layout->addWidget(views_, 1);

    auto* bottom = new QHBoxLayout;
    viewButton_ = new QToolButton;
    viewButton_->setObjectName("btnView");
    viewButton_->setText(tr("View Form"));
    viewButton_->setPopupMode(QToolButton::MenuButtonPopup);
    auto* viewMenu = new QMenu(viewButton_);
    viewMenu->addAction(tr("View SQL"), this, &TCreateTableDlg::ViewSQL);
    viewMenu->addAction(tr("View Form"), this, &TCreateTableDlg::ViewForm);
    viewButton_->setMenu(viewMenu);
    // A click on the button itself switches to whichever view is not shown; the menu picks one
    // directly.
    connect(viewButton_, &QToolButton::clicked, this, [this] { SqlShown() ? ViewForm() : ViewSQL(); });
    bottom->addWidget(viewButton_);
    bottom->addStretch();
    auto* ok = new QPushButton(tr("OK"));
    ok->setObjectName("btnOK");
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName("btnCancel");
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    layout->addLayout(bottom);
    connect(ok, &QPushButton::clicked, this, [this] { ConfirmAndCreate(); });
    connect(cancel, &QPushButton::clicked, this, [this] {
        created_ = false;
        reject();
    });
    // Lets ColumnChanged clear the key and identity boxes when Not Null is unchecked.
    connect(columns_, &QTableWidget::cellChanged, this, &TCreateTableDlg::ColumnChanged);
    resize(760, 480);
}

// Must run before FillFromTableInfo, which locks the cells only when viewOnly_ is already set.
void TCreateTableDlg::SetViewOnly() {
    viewOnly_ = true;
    for (QWidget* button : editButtons_) button->hide();
    // Nothing here changes the table: no OK, and the caption says what is shown.
    setWindowTitle("Table Structure (read only)");
    // Found by the object names given in the constructor.
    findChild<QPushButton*>("btnOK")->hide();
    auto* close = findChild<QPushButton*>("btnCancel");
    close->setText(tr("Close"));
    close->setDefault(true);
    tableName_->setReadOnly(true);
    schemas_->setEnabled(false);
}

void TCreateTableDlg::LockCells() {
    for (QTableWidget* grid : {columns_, indexes_}) {
        // Items lose their edit and check flags and cell widgets such as the type combos are
        // disabled, so neither text nor boxes can change.
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        for (int row = 0; row < grid->rowCount(); ++row)
            for (int column = 0; column < grid->columnCount(); ++column) {
                if (QWidget* widget = grid->cellWidget(row, column)) widget->setEnabled(false);
                if (QTableWidgetItem* item = grid->item(row, column))
                    item->setFlags(item->flags() & ~(Qt::ItemIsEditable | Qt::ItemIsUserCheckable));
            }
    }
}

void TCreateTableDlg::showEvent(QShowEvent* event) {
    FitColumnsToHeaders();
    // The width the grid needs: its row header, both frames, room for a vertical scroll bar and
    // every visible column.
    int columns = columns_->verticalHeader()->width() + 2 * columns_->frameWidth() +
                  columns_->verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < columns_->columnCount(); ++column)
        if (!columns_->isColumnHidden(column)) columns += columns_->columnWidth(column);
    // What lies beside the grid in the dialog: the margins and the row buttons.
    const int around = width() - columns_->width();
    // Example: columns 700 with a dialog of 760 around a grid of 720 give around 40 and wanted
    // 740, so nothing changes; the dialog only grows, and never past the screen's available width.
    int wanted = columns + std::max(around, 0);
    if (const QScreen* shown = screen()) wanted = std::min(wanted, shown->availableGeometry().width());
    if (width() < wanted) resize(wanted, height());
    QDialog::showEvent(event);
}

void TCreateTableDlg::FitColumnsToHeaders() {
    for (QTableWidget* grid : {columns_, indexes_}) {
        QHeaderView* header = grid->horizontalHeader();
        const QFontMetrics metrics(header->font());
        for (int column = 0; column < grid->columnCount(); ++column) {
            const QTableWidgetItem* title = grid->horizontalHeaderItem(column);
            if (!title) continue;
            // The title, the sort mark's room and the section's margins.
            const int needed = metrics.horizontalAdvance(title->text()) + 2 * metrics.averageCharWidth() + 16;
            // Only widens, so the name and type widths set in the constructor stay when larger;
            // e.g. a title 80 px wide with 7 px average characters needs 80 + 14 + 16 = 110.
            if (grid->columnWidth(column) < needed) grid->setColumnWidth(column, needed);
        }
    }
}

void TCreateTableDlg::SetTableCreator(TTableCreator* creator, const std::vector<std::string>& typeNames) {
    creator_ = creator;
    typeNames_ = typeNames;
    // Columns the creator cannot express are hidden rather than removed, so the column indices
    // stay fixed.
    columns_->setColumnHidden(colDefault, !creator_->SupportsDefaultValue());
    columns_->setColumnHidden(colNotNull, !creator_->SupportsNotNull());
    columns_->setColumnHidden(colAutoInc, !creator_->SupportsAutoInc());
    tabs_->setTabVisible(1, creator_->SupportsIndexes());
    for (int row = 0; row < columns_->rowCount(); ++row) {
        // Rows already filled get the new type list; setEditText keeps the type each showed, even
        // one not in the list.
        if (auto* combo = qobject_cast<QComboBox*>(columns_->cellWidget(row, colType))) {
            const QString current = combo->currentText();
            combo->clear();
            for (const auto& type : typeNames_) combo->addItem(Q(type));
            combo->setEditText(current);
        }
    }
}

void TCreateTableDlg::SetSchemaList(TDBDictionary& dictionary, const std::string& current) {
    const bool shown = dictionary.HasSchemas();
    schemaLabel_->setVisible(shown);
    schemas_->setVisible(shown);
    schemas_->clear();
    // Without schemas the combo stays empty and hidden, and ToTableInfo then gives an empty
    // schema.
    if (!shown) return;
    for (const auto& name : dictionary.GetSchemaNames()) schemas_->addItem(Q(name));
    // An empty current picks the dictionary's default schema; a name not in the list gives index
    // -1, no selection.
    const int index = schemas_->findText(Q(current.empty() ? dictionary.GetDefaultSchema() : current));
    schemas_->setCurrentIndex(index);
}

void TCreateTableDlg::SetTableName(const std::string& name) {
    // Cleaned by the creator when one is set, else taken as given.
    tableName_->setText(Q(creator_ ? creator_->CleanTableName(name) : name));
}

std::string TCreateTableDlg::TableName() const { return tableName_->text().toStdString(); }

void TCreateTableDlg::SetColumnRow(int row, const std::string& name, const std::string& type,
                                   const std::string& defaultValue, bool notNull, bool primaryKey, bool autoInc) {
    // Signals are blocked so that building the row does not reach ColumnChanged, which reads the
    // key and identity items of the same row.
    const QSignalBlocker blocker(columns_);
    columns_->setItem(row, colName, new QTableWidgetItem(Q(name)));
    auto* combo = new QComboBox;
    // Editable so that a type outside the creator's list can be typed.
    combo->setEditable(true);
    for (const auto& t : typeNames_) combo->addItem(Q(t));
    combo->setEditText(Q(type));
    columns_->setCellWidget(row, colType, combo);
    columns_->setItem(row, colDefault, new QTableWidgetItem(Q(defaultValue)));
    columns_->setItem(row, colNotNull, CheckItem(notNull));
    columns_->setItem(row, colPrimaryKey, CheckItem(primaryKey));
    columns_->setItem(row, colAutoInc, CheckItem(autoInc));
}

void TCreateTableDlg::FillFromTypeList(const TNameValueList& nameTypes) {
    columns_->setRowCount(0);
    indexes_->setRowCount(0);
    for (const auto& [name, type] : nameTypes.Entries()) {
        // The type is looked up under the cleaned name; when nothing is stored there, the
        // creator's default type is used.
        const std::string cleaned = creator_->CleanFieldName(name);
        const std::string stored = nameTypes.Value(cleaned);
        const int row = columns_->rowCount();
        columns_->insertRow(row);
        SetColumnRow(row, cleaned, stored.empty() ? creator_->DefaultType() : stored, {}, false, false, false);
    }
}

void TCreateTableDlg::FillFromTableInfo(const TTableInfo& info) {
    // A schema not in the list clears the selection.
    schemas_->setCurrentIndex(schemas_->findText(Q(info.Schema)));
    SetTableName(info.TableName);
    columns_->setRowCount(0);
    indexes_->setRowCount(0);
    for (const auto& field : info.Fields) {
        // The flags are looked up under the catalogue's own name, so that a
        // column whose name cleaning changes keeps its type and flags.
        const std::string cleaned = creator_->CleanFieldName(field);
        const std::string type = info.FieldTypes.Value(field);
        const int row = columns_->rowCount();
        columns_->insertRow(row);
        SetColumnRow(row, cleaned, type.empty() ? creator_->DefaultType() : type, info.DefaultValues.Value(field),
                     FlagOn(info.NotNulls, field), FlagOn(info.PrimaryKeys, field), FlagOn(info.Identities, field));
    }
    for (const auto& [name, columnsText] : info.Indexes.Entries()) {
        const int row = indexes_->rowCount();
        indexes_->insertRow(row);
        indexes_->setItem(row, idxName, new QTableWidgetItem(Q(name)));
        // The index's column text goes through the creator's AdjustName; its type combo is not
        // editable, and an unknown type leaves it unselected.
        indexes_->setItem(row, idxColumns, new QTableWidgetItem(Q(creator_->AdjustName(columnsText))));
        auto* type = new QComboBox;
        type->addItems({"UNIQUE", "NON_UNIQUE"});
        type->setCurrentIndex(type->findText(Q(info.IndexTypes.Value(name))));
        indexes_->setCellWidget(row, idxType, type);
    }
    if (viewOnly_) LockCells();
}

std::string TCreateTableDlg::CellText(QTableWidget* grid, int row, int column) const {
    // A cell widget's current text wins over the item, which is how the type and index type combos
    // are read; a cell with neither gives empty text.
    if (auto* combo = qobject_cast<QComboBox*>(grid->cellWidget(row, column)))
        return combo->currentText().toStdString();
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text().toStdString() : std::string();
}

bool TCreateTableDlg::Checked(int row, int column) const {
    // Reads the columns grid only; a missing item counts as unchecked.
    const QTableWidgetItem* item = columns_->item(row, column);
    return item && item->checkState() == Qt::Checked;
}

TTableInfo TCreateTableDlg::ToTableInfo() const {
    TTableInfo info;
    info.Schema = schemas_->currentText().toStdString();
    info.TableName = Trim(TableName());
    for (int row = 0; row < columns_->rowCount(); ++row) {
        const std::string name = Trim(CellText(columns_, row, colName));
        info.Fields.push_back(name);
        info.FieldTypes.SetValue(name, Trim(CellText(columns_, row, colType)));
        info.DefaultValues.SetValue(name, Trim(CellText(columns_, row, colDefault)));
        // Flags are written as "-1" or "0", the form FlagOn reads back.
        info.NotNulls.SetValue(name, Checked(row, colNotNull) ? "-1" : "0");
        info.PrimaryKeys.SetValue(name, Checked(row, colPrimaryKey) ? "-1" : "0");
        info.Identities.SetValue(name, Checked(row, colAutoInc) ? "-1" : "0");
    }
    for (int row = 0; row < indexes_->rowCount(); ++row) {
        const std::string name = Trim(CellText(indexes_, row, idxName));
        info.Indexes.SetValue(name, Trim(CellText(indexes_, row, idxColumns)));
        // Anything but exactly UNIQUE, including a row without its combo, is stored as NON_UNIQUE.
        info.IndexTypes.SetValue(name, CellText(indexes_, row, idxType) == "UNIQUE" ? "UNIQUE" : "NON_UNIQUE");
    }
    return info;
}

void TCreateTableDlg::InsertRow(QTableWidget* grid) {
    int current = grid->currentRow();
    if (current >= grid->rowCount()) current = grid->rowCount() - 1;
    // The new row goes below the current one, or at the top when there is none; e.g. with three
    // rows and row 1 current it becomes row 2.
    const int row = grid->rowCount() == 0 ? 0 : (current < 0 ? 0 : current + 1);
    grid->insertRow(row);
    if (grid == columns_) {
        // Without a creator the type starts empty.
        SetColumnRow(row, {}, creator_ ? creator_->DefaultType() : std::string(), {}, false, false, false);
    } else {
        auto* type = new QComboBox;
        type->addItems({"UNIQUE", "NON_UNIQUE"});
        // A new index starts as NON_UNIQUE.
        type->setCurrentIndex(1);
        grid->setCellWidget(row, idxType, type);
    }
    grid->setCurrentCell(row, 0);
}

void TCreateTableDlg::DeleteRow(QTableWidget* grid, const char* what) {
    // An empty grid is left alone silently; with rows but none current, the user is asked to pick
    // one.
    if (grid->rowCount() == 0) return;
    int current = grid->currentRow();
    if (current >= grid->rowCount()) current = grid->rowCount() - 1;
    if (current < 0) {
        ShowInformation(this, std::string("Please select the ") + what + " you want to delete.");
        return;
    }
    grid->removeRow(current);
}

void TCreateTableDlg::InsertColumnRow() { InsertRow(columns_); }
void TCreateTableDlg::DeleteColumnRow() { DeleteRow(columns_, "COLUMN"); }
void TCreateTableDlg::InsertIndexRow() { InsertRow(indexes_); }
void TCreateTableDlg::DeleteIndexRow() { DeleteRow(indexes_, "INDEX"); }

void TCreateTableDlg::ColumnChanged(int row, int column) {
    // Only unchecking Not Null acts; checking it or editing any other cell changes nothing.
    if (column != colNotNull || Checked(row, colNotNull)) return;
    // A column that may be NULL is neither key nor identity.
    const QSignalBlocker blocker(columns_);
    columns_->item(row, colPrimaryKey)->setCheckState(Qt::Unchecked);
    columns_->item(row, colAutoInc)->setCheckState(Qt::Unchecked);
}

bool TCreateTableDlg::SqlShown() const { return views_->currentIndex() == 1; }

void TCreateTableDlg::ViewSQL() {
    viewButton_->setText(tr("View SQL"));
    views_->setCurrentIndex(1);
    // The page switches even without a creator, leaving the SQL text as it was.
    if (!creator_) return;
    TTableInfo info = ToTableInfo();
    // The creator gets a pointer to the local info only for this build; a build failure shows as
    // one SQL comment line starting with "-- ".
    creator_->SetTableInfo(&info);
    try {
        creator_->BuildSQL();
        sqlView_->setText(Q(creator_->GetSQLText()));
    } catch (const std::exception& e) {
        sqlView_->setText(Q(std::string("-- ") + e.what()));
    }
    creator_->SetTableInfo(nullptr);
}

void TCreateTableDlg::ViewForm() {
    viewButton_->setText(tr("View Form"));
    views_->setCurrentIndex(0);
}

bool TCreateTableDlg::Refuse(const TDesignProblem& problem) {
    using TPlace = TDesignProblem::TPlace;
    using TCell = TDesignProblem::TCell;
    if (problem.Place == TPlace::TableName) {
        tableName_->setFocus();
    } else {
        QTableWidget* grid = problem.Place == TPlace::Columns ? columns_ : indexes_;
        // The name column is the fallback when the problem names no specific cell.
        int column = problem.Place == TPlace::Columns ? int(colName) : int(idxName);
        if (problem.Cell == TCell::Type) column = colType;
        else if (problem.Cell == TCell::PrimaryKey) column = colPrimaryKey;
        else if (problem.Cell == TCell::IndexColumns) column = idxColumns;
        // The form view is shown first so the grid and its tab are visible before the cell is
        // chosen; a negative row selects no cell.
        ViewForm();
        tabs_->setCurrentWidget(grid->parentWidget());
        if (problem.Row >= 0) grid->setCurrentCell(problem.Row, column);
        grid->setFocus();
    }
    ShowError(this, problem.Message);
    // Returns false so that ConfirmAndCreate can return the result directly.
    return false;
}

bool TCreateTableDlg::ConfirmAndCreate() {
    // A view-only dialog just closes, with OK counted as success.
    if (viewOnly_) {
        accept();
        return true;
    }
    created_ = false;
    std::vector<TDesignColumn> columns;
    for (int row = 0; row < columns_->rowCount(); ++row)
        columns.push_back(
            {CellText(columns_, row, colName), CellText(columns_, row, colType), Checked(row, colPrimaryKey)});
    std::vector<TDesignIndex> indexes;
    for (int row = 0; row < indexes_->rowCount(); ++row)
        indexes.push_back({CellText(indexes_, row, idxName), CellText(indexes_, row, idxColumns)});
    // The check sees the raw, untrimmed cell texts and reports one problem; nothing is created
    // then.
    if (const auto problem = CheckTableDesign(*creator_, TableName(), columns, indexes)) return Refuse(*problem);
    TTableInfo info = ToTableInfo();
    creator_->SetTableInfo(&info);
    bool created = false;
    try {
        created = creator_->CreateTableAndIndexes();
    } catch (const std::exception& e) {
        // The pointer is cleared on the failure path too, so the creator never keeps the local
        // info.
        creator_->SetTableInfo(nullptr);
        ShowError(this, e.what());
        return false;
    }
    std::string report = created ? "Table created." : "Table create failed.";
    for (const auto& warning : creator_->Warnings()) report += "\n" + warning;
    // The report with warnings and SQL is shown whether or not the table was made; only success
    // closes the dialog.
    ShowText(this, "Sql Message", report + "\n\n" + creator_->GetSQLText());
    creator_->SetTableInfo(nullptr);
    created_ = created;
    if (created) accept();
    return created;
}

}  // namespace kalverin
