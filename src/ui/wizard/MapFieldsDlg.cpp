/*
 * Builds a dialog around one TFieldMapGrid filled from the given rows and destination fields, with
 * Select All, Select None, OK and Cancel buttons. Rows reads the edited rows back from the grid.
 */
#include "ui/wizard/MapFieldsDlg.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/wizard/FieldMapGrid.h"

namespace kalverin {

TMapFieldsDlg::TMapFieldsDlg(const std::string& caption, const TFieldMapRows& rows,
                             const std::vector<std::string>& destFields, TFormatChoicesOf choices, QWidget* parent)
    : QDialog(parent) {
    setObjectName("TMapFieldsDlg");
    setWindowTitle(QString::fromStdString(caption));
    auto* layout = new QVBoxLayout(this);
    grid_ = new TFieldMapGrid(this);
    // The choices reach the grid before ShowRows fills it, so they are in place for every row it
    // shows.
    grid_->FormatChoicesOf = std::move(choices);
    grid_->ShowRows(rows, destFields);
    layout->addWidget(grid_);
    auto* buttons = new QHBoxLayout;
    auto* all = new QPushButton("Select All", this);
    all->setObjectName("btnSelectAll");
    auto* none = new QPushButton("Select None", this);
    none->setObjectName("btnSelectNone");
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("btnOk");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("btnCancel");
    buttons->addWidget(all);
    buttons->addWidget(none);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(all, &QPushButton::clicked, this, [this] { grid_->SetAllIncluded(true); });
    connect(none, &QPushButton::clicked, this, [this] { grid_->SetAllIncluded(false); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(640, 420);
}

// This reads the grid whether or not the dialog was accepted, so callers check the dialog's result
// first.
TFieldMapRows TMapFieldsDlg::Rows() const { return grid_->Rows(); }

}  // namespace kalverin
