/*
 * Lays out the source schema list, the Show Views box, an editable table list with "View Data",
 * and a sample grid, all shown from controller_.View. Choosing a schema, toggling views or
 * choosing a table goes to the controller under Try, and the page is then redrawn with ShowView.
 * PullView reads the schema and views box back and loads a typed table name through ChooseTable.
 */
#include "ui/wizard/OpenTablePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/CreateTableDlg.h"
#include "ui/UiMessages.h"
#include "ui/wizard/FieldMapGrid.h"
#include "ui/wizard/MapFieldsDlg.h"
#include "ui/wizard/PageControls.h"

namespace kalverin {

TOpenTablePage::TOpenTablePage(TTableSourceController& controller, QWidget* parent)
    : TWizardPageWidget(parent), controller_(controller) {
    setObjectName("TOpenTableDlg");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    AddSourceSchemaRows(this, form, true, lblSourceSchema_, cbbSourceSchema_, chkShowViews_);
    cbbSourceTable_ = Combo(this, "cbbSourceTable", true);
    auto* tableRow = new QHBoxLayout;
    tableRow->addWidget(cbbSourceTable_, 1);
    auto* show = Button(this, "btnShowSourceTableData", "View Data");
    tableRow->addWidget(show);
    form->addRow(Named(new QLabel("Table", this), "lblSourceTable"), tableRow);
    layout->addLayout(form);
    layout->addWidget(new QLabel("Max show 10 records in this grid", this));
    grdData_ = Grid(this, "grdData", {});
    layout->addWidget(grdData_, 1);

    // textActivated fires only on a user's choice, and FillCombo blocks signals while ShowView
    // refills the lists, so redrawing does not loop back into these handlers.
    connect(cbbSourceSchema_, &QComboBox::textActivated, this, [this](const QString& schema) {
        Try([&] { controller_.ChooseSchema(schema.toStdString()); });
        ShowView();
    });
    connect(chkShowViews_, &QCheckBox::toggled, this, [this](bool on) {
        Try([&] { controller_.SetShowViews(on); });
        ShowView();
    });
    connect(cbbSourceTable_, &QComboBox::textActivated, this, [this](const QString& table) {
        Try([&] { controller_.ChooseTable(table.toStdString()); });
        ShowView();
    });
    connect(show, &QPushButton::clicked, this, [this] {
        PullView();
        // Nothing is asked when OnShowTableData is unset or no table is chosen.
        if (OnShowTableData && !controller_.View.Table.empty()) {
            OnShowTableData(controller_.View.Schema, controller_.View.Table);
        }
    });
}

void TOpenTablePage::ShowView() {
    const auto& view = controller_.View;
    ShowSourceSchemaRows(*lblSourceSchema_, *cbbSourceSchema_, *chkShowViews_, view.HasSchemas, view.Schemas,
                         view.Schema, view.ShowViews);
    FillCombo(*cbbSourceTable_, view.Tables, view.Table);
    ShowSampleGrid(*grdData_, view.Data);
}

void TOpenTablePage::PullView() {
    auto& view = controller_.View;
    view.Schema = cbbSourceSchema_->currentText().trimmed().toStdString();
    view.ShowViews = chkShowViews_->isChecked();
    const std::string table = cbbSourceTable_->currentText().trimmed().toStdString();
    // A table typed rather than chosen is read now.
    if (table != view.Table) Try([&] { controller_.ChooseTable(table); });
}

}  // namespace kalverin
