/*
 * Builds the page that lists one source schema's tables, each with an Include check, and keeps it
 * in step with its TSourceSetController. Every widget action calls a controller command and then
 * ShowView redraws the schema rows and the grid from controller_.View. PullView copies the grid's
 * checks back into View.Rows, and it must run before any command that has to keep those checks.
 */
#include "ui/wizard/SourceSchemaPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/CreateTableDlg.h"
#include "ui/UiMessages.h"
#include "ui/wizard/FieldMapGrid.h"
#include "ui/wizard/MapFieldsDlg.h"
#include "ui/wizard/PageControls.h"

namespace kalverin {

TSelectSourceDBSchemaPage::TSelectSourceDBSchemaPage(TSourceSetController& controller, QWidget* parent)
    : TWizardPageWidget(parent), controller_(controller) {
    setObjectName("TSelectSourceDBSchemaDlg");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    AddSourceSchemaRows(this, form, false, lblSourceSchema_, cbbSourceSchema_, chkShowViews_);
    layout->addLayout(form);
    grdTableList_ = Grid(this, "grdTableList", {"Include", "Table"});
    layout->addWidget(grdTableList_, 1);
    auto [all, none] = AddSelectButtons(this, layout);
    // A schema choice skips PullView, because the controller rebuilds the rows for the new schema
    // with nothing checked.
    connect(cbbSourceSchema_, &QComboBox::textActivated, this, [this](const QString& schema) {
        Try([&] { controller_.ChooseSchema(schema.toStdString()); });
        ShowView();
    });
    // PullView runs before SetShowViews so the checks made in the grid reach View.Rows; the
    // controller then carries them over to the refreshed table list by name.
    connect(chkShowViews_, &QCheckBox::toggled, this, [this](bool on) {
        PullView();
        Try([&] { controller_.SetShowViews(on); });
        ShowView();
    });
    // Select all and none set View.Rows directly, and the redraw then overwrites whatever the grid
    // showed.
    connect(all, &QPushButton::clicked, this, [this] {
        controller_.SelectAll(true);
        ShowView();
    });
    connect(none, &QPushButton::clicked, this, [this] {
        controller_.SelectAll(false);
        ShowView();
    });
}

void TSelectSourceDBSchemaPage::ShowView() {
    const auto& view = controller_.View;
    ShowSourceSchemaRows(*lblSourceSchema_, *cbbSourceSchema_, *chkShowViews_, view.HasSchemas, view.Schemas,
                         view.Schema, view.ShowViews);
    grdTableList_->setRowCount(static_cast<int>(view.Rows.size()));
    for (int i = 0; i < grdTableList_->rowCount(); ++i) {
        grdTableList_->setItem(i, 0, Check(view.Rows[i].Include));
        grdTableList_->setItem(i, 1, ReadOnly(view.Rows[i].Table));
    }
}

void TSelectSourceDBSchemaPage::PullView() {
    auto& rows = controller_.View.Rows;
    // Stops at the shorter of the grid and View.Rows, so a grid not yet redrawn after the rows
    // changed is never read past the end of the view.
    for (int i = 0; i < grdTableList_->rowCount() && i < static_cast<int>(rows.size()); ++i) {
        rows[i].Include = grdTableList_->item(i, 0)->checkState() == Qt::Checked;
    }
}

}  // namespace kalverin
