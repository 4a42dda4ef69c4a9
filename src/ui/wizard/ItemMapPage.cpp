/*
 * Shows the controller's table pairs in a grid with an include box, the source name with a view
 * button, a destination list, a "Fields" button and an editable watermark for each pair. Each
 * command first calls PullView so the controller sees the grid's current values, then acts on the
 * controller, and ShowView then rebuilds every row from controller_.Rows. "Fields" opens the Map
 * Fields dialog for that row's pair and stores the dialog's rows only when the dialog is accepted.
 */
#include "ui/wizard/ItemMapPage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/NToNItemMapOptions.h"
#include "ui/CreateTableDlg.h"
#include "ui/UiMessages.h"
#include "ui/wizard/FieldMapGrid.h"
#include "ui/wizard/MapFieldsDlg.h"
#include "ui/wizard/PageControls.h"

namespace kalverin {

namespace {
// These are column indexes, and their order must match the header list given to Grid in the
// constructor.
enum ItemColumn { ItemInclude, ItemSource, ItemDest, ItemFields, ItemWatermark };
}

TItemMapPage::TItemMapPage(TItemMapController& controller, QWidget* parent)
    : TWizardPageWidget(parent), controller_(controller) {
    setObjectName("TItemMapDlg");
    auto* layout = new QVBoxLayout(this);
    grdTables_ = Grid(this, "grdTables", {"Include", "Source Item", "Destination Item", "Fields", "Watermark"});
    grdTables_->setColumnWidth(ItemSource, 200);
    grdTables_->setColumnWidth(ItemDest, 200);
    grdTables_->horizontalHeaderItem(ItemWatermark)
        ->setToolTip("A column of the source table whose value grows with every insert and change");
    layout->addWidget(grdTables_, 1);
    auto* note = Named(new QLabel(WatermarkNote, this), "lblWatermarkNote");
    note->setWordWrap(true);
    layout->addWidget(note);
    // Both buttons pull the grid first, so typed destinations and watermarks survive the ShowView
    // that rebuilds the rows.
    auto [all, none] = AddSelectButtons(this, layout);
    connect(all, &QPushButton::clicked, this, [this] {
        PullView();
        controller_.SelectAll(true);
        ShowView();
    });
    connect(none, &QPushButton::clicked, this, [this] {
        PullView();
        controller_.SelectAll(false);
        ShowView();
    });
}

void TItemMapPage::ShowView() {
    const auto& rows = controller_.Rows;
    // Every row's cells are recreated on each call; setCellWidget deletes the widget it replaces.
    grdTables_->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < grdTables_->rowCount(); ++i) {
        grdTables_->setItem(i, ItemInclude, Check(rows[i].Include));
        auto* source = new QWidget;
        auto* sourceLayout = new QHBoxLayout(source);
        sourceLayout->setContentsMargins(2, 0, 0, 0);
        sourceLayout->addWidget(new QLabel(Q(rows[i].Source)), 1);
        auto* view = Named(new QPushButton("...", source), "btnViewSource");
        view->setMaximumWidth(28);
        sourceLayout->addWidget(view);
        grdTables_->setCellWidget(i, ItemSource, source);
        // The empty read-only item under the source widget keeps the source cell from being edited
        // as text.
        grdTables_->setItem(i, ItemSource, ReadOnly(""));
        // The row index is checked against the current Rows when clicked, because Rows may have
        // changed since this button was made.
        connect(view, &QPushButton::clicked, this, [this, i] {
            if (OnViewSource && i < static_cast<int>(controller_.Rows.size())) OnViewSource(controller_.Rows[i].Source);
        });
        auto* dest = new QComboBox;
        for (const auto& choice : controller_.DestChoices) dest->addItem(Q(choice));
        // A stored destination that is not among the choices is added, so it still shows and
        // PullView reads it back unchanged.
        if (dest->findText(Q(rows[i].Dest)) < 0) dest->addItem(Q(rows[i].Dest));
        dest->setCurrentText(Q(rows[i].Dest));
        grdTables_->setCellWidget(i, ItemDest, dest);
        auto* fields = new QPushButton("Fields");
        grdTables_->setCellWidget(i, ItemFields, fields);
        connect(fields, &QPushButton::clicked, this, [this, i] { ConfigFields(i); });
        auto* watermark = new QTableWidgetItem(Q(rows[i].Watermark));
        watermark->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        grdTables_->setItem(i, ItemWatermark, watermark);
    }
}

void TItemMapPage::PullView() {
    auto& rows = controller_.Rows;
    // Only rows present in both the grid and Rows are read, so neither is indexed past its end.
    for (int i = 0; i < grdTables_->rowCount() && i < static_cast<int>(rows.size()); ++i) {
        rows[i].Include = grdTables_->item(i, ItemInclude)->checkState() == Qt::Checked;
        if (auto* dest = qobject_cast<QComboBox*>(grdTables_->cellWidget(i, ItemDest))) {
            rows[i].Dest = dest->currentText().toStdString();
        }
        if (const QTableWidgetItem* watermark = grdTables_->item(i, ItemWatermark))
            rows[i].Watermark = watermark->text().trimmed().toStdString();
    }
}

void TItemMapPage::ConfigFields(int row) {
    // Pulling first lets FieldsOf see the destination chosen in the grid rather than the one last
    // stored.
    PullView();
    std::vector<std::string> destFields;
    TFieldMapRows rows;
    // When Try returns false, as when FieldsOf refuses a row whose destination is "To Be Created",
    // no dialog opens.
    if (!Try([&] { rows = controller_.FieldsOf(static_cast<size_t>(row), &destFields); })) return;
    const auto& pair = controller_.Rows[row];
    TMapFieldsDlg dialog("Map Fields: " + pair.Source + " -> " + pair.Dest, rows, destFields, controller_.FieldChoices,
                         this);
    // When RunMapFields is set it answers in place of the modal run, and its result decides
    // whether the rows are stored.
    const bool ok = RunMapFields ? RunMapFields(dialog) : dialog.exec() == QDialog::Accepted;
    // FieldChoices still belongs to this row from the FieldsOf call above, so StoreFields checks
    // formats against this pair's destination.
    if (ok) Try([&] { controller_.StoreFields(static_cast<size_t>(row), dialog.Rows()); });
}

}  // namespace kalverin
