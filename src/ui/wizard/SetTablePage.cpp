/*
 * Builds the destination table page of the wizard and keeps its widgets and the table controller's
 * View in step. ShowView copies the controller's view and field map into the widgets. PullView
 * copies the widgets back and calls ChooseTable when the typed table differs. Handlers that change
 * the table first pull the view, then call the controller inside Try, then show the view again, so
 * user edits survive and controller errors are reported. Signal blockers keep the update-key combo
 * and its field list from feeding changes back into each other.
 */
#include "ui/wizard/SetTablePage.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "db/DBObjectFactory.h"
#include "db/creators/TableCreator.h"
#include "session/ConvertContext.h"
#include "session/NToNItemMapOptions.h"
#include "ui/ConnectionGuard.h"
#include "ui/CreateTableDlg.h"
#include "ui/UiMessages.h"
#include "ui/wizard/FieldMapGrid.h"
#include "ui/wizard/MapFieldsDlg.h"
#include "ui/wizard/PageControls.h"
#include "ui/wizard/WizardCheck.h"
#include "values/TableStruct.h"

namespace kalverin {

// The controller is held by reference and must outlive the page.
TSetTablePage::TSetTablePage(TTableDestController& controller, QWidget* parent)
    : TWizardPageWidget(parent), controller_(controller) {
    setObjectName("TSetTableDlg");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    lblDestSchema_ = Named(new QLabel("Schema", this), "lblDestSchema");
    cbbDestSchema_ = Combo(this, "cbbDestSchema", false);
    form->addRow(lblDestSchema_, cbbDestSchema_);
    cbbDestTable_ = Combo(this, "cbbDestTable", true);
    auto* tableRow = new QHBoxLayout;
    tableRow->addWidget(cbbDestTable_, 1);
    auto* newTable = Button(this, "btnNewTable", "New Table");
    auto* refresh = Button(this, "btnRefreshTables", "Refresh");
    auto* showData = Button(this, "btnShowTableData", "View Data");
    auto* showCount = Button(this, "btnShowTableCount", "Count");
    for (QPushButton* b : {newTable, refresh, showData, showCount}) tableRow->addWidget(b);
    form->addRow("Table", tableRow);
    lblNoTables_ = Named(new QLabel("The folder holds no tables yet: \"New Table\" makes one from the source.", this),
                         "lblNoTables");
    lblNoTables_->setWordWrap(true);
    lblNoTables_->hide();
    form->addRow(QString(), lblNoTables_);
    cbbLoadType_ = Combo(this, "cbbLoadType", false);
    for (const char* type : {"Append", "Replace", "Update", "Upsert"}) cbbLoadType_->addItem(type);
    form->addRow("Load Type ", cbbLoadType_);
    lblUpdateKey_ = Named(new QLabel("Update Key", this), "lblUpdateKey");
    cbbUpdateKey_ = Combo(this, "cbbUpdateKey", true);
    cbbUpdateKey_->setToolTip("One field, or several joined by +");
    lstUpdateKeyFields_ = Named(new QListWidget(this), "lstUpdateKeyFields");
    lstUpdateKeyFields_->setMaximumHeight(90);
    lstUpdateKeyFields_->setToolTip("Check every field of the key");
    auto* keyColumn = new QVBoxLayout;
    keyColumn->addWidget(cbbUpdateKey_);
    keyColumn->addWidget(lstUpdateKeyFields_);
    form->addRow(lblUpdateKey_, keyColumn);
    cbbWatermark_ = Combo(this, "cbbWatermark", false);
    cbbWatermark_->setToolTip("A source column whose value grows with every insert and change");
    lblWatermark_ = Named(new QLabel("Watermark", this), "lblWatermark");
    form->addRow(lblWatermark_, cbbWatermark_);
    lblWatermarkNote_ = Named(new QLabel(WatermarkNote, this), "lblWatermarkNote");
    lblWatermarkNote_->setWordWrap(true);
    form->addRow(QString(), lblWatermarkNote_);
    layout->addLayout(form);
    layout->addWidget(new QLabel("Columns Map", this));
    grdFields_ = new TFieldMapGrid(this);
    // When the field map has no FormatChoices function, the grid gets an empty list of choices.
    grdFields_->FormatChoicesOf = [this](const std::string& field) {
        return controller_.FieldMap().FormatChoices ? controller_.FieldMap().FormatChoices(field)
                                                    : std::vector<std::string>{};
    };
    layout->addWidget(grdFields_, 1);
    auto [all, none] = AddSelectButtons(this, layout);

    connect(cbbDestSchema_, &QComboBox::textActivated, this, [this](const QString& schema) {
        Try([&] { controller_.ChooseSchema(schema.toStdString()); });
        ShowView();
    });
    connect(cbbDestTable_, &QComboBox::textActivated, this, [this](const QString& table) {
        // PullView runs first so the user's load type, key, watermark and field rows reach the
        // controller before the table change uses them.
        PullView();
        Try([&] { controller_.ChooseTable(table.toStdString()); });
        ShowView();
    });
    connect(cbbLoadType_, &QComboBox::textActivated, this, [this](const QString& type) {
        controller_.ChooseLoadType(type.toStdString());
        ShowKey();
    });
    // The combo's typed text is taken first, because SetKeyField builds on View.UpdateKey. The
    // combo is then refilled with signals blocked, so editTextChanged does not rebuild the list
    // being edited.
    connect(lstUpdateKeyFields_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        controller_.View.UpdateKey = cbbUpdateKey_->currentText().trimmed().toStdString();
        controller_.SetKeyField(item->text().toStdString(), item->checkState() == Qt::Checked);
        const QSignalBlocker block(cbbUpdateKey_);
        cbbUpdateKey_->setEditText(Q(controller_.View.UpdateKey));
    });
    // Typing a key re-checks the field list, whose own signals ShowKeyFields blocks.
    connect(cbbUpdateKey_, &QComboBox::editTextChanged, this, [this](const QString& key) {
        controller_.View.UpdateKey = key.trimmed().toStdString();
        ShowKeyFields();
    });
    connect(cbbWatermark_, &QComboBox::textActivated, this, [this](const QString& column) {
        controller_.View.Watermark = column.toStdString();
        // The empty first entry means no watermark, so the note is shown only for a chosen column.
        lblWatermarkNote_->setVisible(!column.isEmpty());
    });
    connect(newTable, &QPushButton::clicked, this, [this] { NewTable(); });
    connect(refresh, &QPushButton::clicked, this, [this] {
        PullView();
        Try([&] { controller_.FillLists(); });
        ShowView();
    });
    connect(showData, &QPushButton::clicked, this, [this] {
        // Does nothing when no table is chosen or no OnShowTable handler is set; the last argument
        // asks for a count instead of data.
        if (OnShowTable && !controller_.View.Table.empty())
            OnShowTable(controller_.View.Schema, controller_.View.Table, false);
    });
    connect(showCount, &QPushButton::clicked, this, [this] {
        if (OnShowTable && !controller_.View.Table.empty())
            OnShowTable(controller_.View.Schema, controller_.View.Table, true);
    });
    connect(all, &QPushButton::clicked, this, [this] { grdFields_->SetAllIncluded(true); });
    connect(none, &QPushButton::clicked, this, [this] { grdFields_->SetAllIncluded(false); });
}

// Any throw inside Try, including the missing-destination error, ends the attempt; ShowView still
// runs afterwards.
void TSetTablePage::NewTable() {
    PullView();
    Try([&] {
        TDBObjectFactory* dest = CurrentConvertContext().DestDB;
        if (!dest) throw EKalverinError("There is no destination database; please log on first.");
        std::vector<std::string> types;
        auto creator = SideTableCreator(*dest, types);
        TNewTableProposal proposal = controller_.ProposeNewTable(*creator);
        TCreateTableDlg dialog(this);
        dialog.SetTableCreator(creator.get(), types);
        dialog.SetSchemaList(DestDictionary(), controller_.View.Schema);
        // The proposal gives either an existing table description to copy or a name and a list of
        // column types.
        if (proposal.Table) {
            dialog.FillFromTableInfo(*proposal.Table);
        } else {
            dialog.SetTableName(proposal.TableName);
            dialog.FillFromTypeList(proposal.Columns);
        }
        bool created = false;
        {
            // The dialog's statements run on the destination's connection.
            TConnectionUse use(dest->GetConnection());
            // When set, RunCreateTable replaces the modal dialog. Otherwise the comma runs exec
            // and then yields Created.
            created = RunCreateTable ? RunCreateTable(dialog) : (dialog.exec(), dialog.Created());
        }
        // The name typed in the dialog passes through the creator's CleanTableName before the
        // controller records it.
        if (created) controller_.TableCreated(creator->CleanTableName(dialog.TableName()));
    });
    ShowView();
}

void TSetTablePage::ShowKey() {
    const auto& view = controller_.View;
    lblUpdateKey_->setVisible(view.KeyVisible());
    cbbUpdateKey_->setVisible(view.KeyVisible());
    lstUpdateKeyFields_->setVisible(view.KeyVisible());
}

// Signals stay blocked while check states are set, so itemChanged does not call SetKeyField and
// rewrite the key being shown.
void TSetTablePage::ShowKeyFields() {
    const QSignalBlocker block(lstUpdateKeyFields_);
    const std::vector<std::string> key = SplitUpdateKey(controller_.View.UpdateKey);
    const std::vector<std::string>& fields = controller_.FieldMap().DestFields;
    // The list is rebuilt only when the field count changes; otherwise the items are renamed in
    // place.
    if (lstUpdateKeyFields_->count() != static_cast<int>(fields.size())) {
        lstUpdateKeyFields_->clear();
        for (const std::string& field : fields) lstUpdateKeyFields_->addItem(Q(field));
    }
    for (int i = 0; i < lstUpdateKeyFields_->count(); ++i) {
        QListWidgetItem* item = lstUpdateKeyFields_->item(i);
        if (item->text() != Q(fields[static_cast<size_t>(i)])) item->setText(Q(fields[static_cast<size_t>(i)]));
        // Fields are matched against the split key with SameText. A key that splits into Id and
        // Code checks those two items and unchecks the others.
        const bool inKey = std::any_of(key.begin(), key.end(),
                                       [&](const auto& k) { return SameText(k, fields[static_cast<size_t>(i)]); });
        // Flags are set again on each pass, so every item, including renamed ones, stays
        // user-checkable.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(inKey ? Qt::Checked : Qt::Unchecked);
    }
}

void TSetTablePage::ShowView() {
    const auto& view = controller_.View;
    lblDestSchema_->setVisible(view.HasSchemas);
    cbbDestSchema_->setVisible(view.HasSchemas);
    FillCombo(*cbbDestSchema_, view.Schemas, view.Schema);
    FillCombo(*cbbDestTable_, view.Tables, view.Table);
    lblNoTables_->setVisible(view.Tables.empty());
    {
        // The load type is set with signals blocked, so listeners get no signal for a change the
        // user did not make.
        const QSignalBlocker block(cbbLoadType_);
        cbbLoadType_->setCurrentText(Q(view.LoadType));
    }
    FillCombo(*cbbUpdateKey_, view.KeyCandidates, view.UpdateKey);
    ShowKeyFields();
    ShowKey();
    // The leading empty entry lets the user choose no watermark.
    std::vector<std::string> watermarks{""};
    watermarks.insert(watermarks.end(), view.WatermarkChoices.begin(), view.WatermarkChoices.end());
    FillCombo(*cbbWatermark_, watermarks, view.Watermark);
    // The watermark row is hidden when the controller offers no column for it.
    lblWatermark_->setVisible(!view.WatermarkChoices.empty());
    cbbWatermark_->setVisible(!view.WatermarkChoices.empty());
    lblWatermarkNote_->setVisible(!view.Watermark.empty());
    grdFields_->ShowRows(controller_.FieldMap().Rows, controller_.FieldMap().DestFields);
}

// The view's fields are read before any table change, so ChooseTable sees the user's current key
// and field rows.
void TSetTablePage::PullView() {
    auto& view = controller_.View;
    view.Schema = cbbDestSchema_->currentText().toStdString();
    view.LoadType = cbbLoadType_->currentText().toStdString();
    view.UpdateKey = cbbUpdateKey_->currentText().trimmed().toStdString();
    view.Watermark = cbbWatermark_->currentText().trimmed().toStdString();
    controller_.FieldMap().Rows = grdFields_->Rows();
    const std::string table = cbbDestTable_->currentText().trimmed().toStdString();
    // Only a changed table text calls ChooseTable; the grid and key widgets are then refilled,
    // since ChooseTable may replace the field map and key candidates.
    if (table != view.Table) {
        Try([&] { controller_.ChooseTable(table); });
        grdFields_->ShowRows(controller_.FieldMap().Rows, controller_.FieldMap().DestFields);
        FillCombo(*cbbUpdateKey_, view.KeyCandidates, view.UpdateKey);
        ShowKeyFields();
    }
}

}  // namespace kalverin
