/*
 * Holds the wizard pages' shared helpers: constructors that give buttons, lists, grids and grid
 * items their object names, flags and sizes, and routines that fill lists and the source schema
 * rows without emitting signals.
 */
#include "ui/wizard/PageControls.h"

#include <QHeaderView>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "session/NToNItemMapOptions.h"
#include "ui/CreateTableDlg.h"
#include "ui/UiMessages.h"
#include "ui/wizard/FieldMapGrid.h"
#include "ui/wizard/MapFieldsDlg.h"

namespace kalverin {

const QString WatermarkNote =
    "Watermark: the first run converts every row; later runs read only the rows whose "
    "watermark is above the highest one converted and upsert them by the key. Rows "
    "deleted at the source are not tracked: they stay in the table.";

QString Q(const std::string& text) { return QString::fromStdString(text); }

QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    return Named(new QPushButton(caption, parent), name);
}

void FillCombo(QComboBox& combo, const std::vector<std::string>& items, const std::string& current) {
    // Signals stay blocked for the whole refill, so clearing, adding and selecting raise no index
    // or text signals into page handlers; the blocker restores them on return.
    const QSignalBlocker block(&combo);
    combo.clear();
    for (const auto& item : items) combo.addItem(Q(item));
    // A `current` that is not among `items` gives index -1 and leaves nothing selected. An
    // editable list still shows it as edit text, such as a table name typed by hand.
    combo.setCurrentIndex(combo.findText(Q(current)));
    if (combo.isEditable()) combo.setEditText(Q(current));
}

QTableWidgetItem* ReadOnly(const std::string& text) {
    auto* item = new QTableWidgetItem(Q(text));
    // Without Qt::ItemIsEditable the cell can be selected but not edited.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

QTableWidgetItem* Check(bool checked) {
    auto* item = new QTableWidgetItem;
    // The box is drawn from the check state, and readers compare checkState() with Qt::Checked.
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

QTableWidget* Grid(QWidget* parent, const char* name, const QStringList& headers) {
    auto* grid = Named(new QTableWidget(parent), name);
    // An empty header list gives a grid with no columns, as the sample grids get.
    grid->setColumnCount(static_cast<int>(headers.size()));
    grid->setHorizontalHeaderLabels(headers);
    grid->verticalHeader()->setVisible(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

QComboBox* Combo(QWidget* parent, const char* name, bool editable) {
    auto* combo = Named(new QComboBox(parent), name);
    combo->setEditable(editable);
    combo->setMinimumWidth(220);
    return combo;
}

std::pair<QPushButton*, QPushButton*> AddSelectButtons(QWidget* parent, QVBoxLayout* layout) {
    auto* buttons = new QHBoxLayout;
    auto* all = Button(parent, "btnSelectAll", "Select All");
    auto* none = Button(parent, "btnSelectNone", "Select None");
    buttons->addWidget(all);
    buttons->addWidget(none);
    buttons->addStretch();
    layout->addLayout(buttons);
    return {all, none};
}

void AddSourceSchemaRows(QWidget* parent, QFormLayout* form, bool editable, QLabel*& label, QComboBox*& schema,
                         QCheckBox*& showViews) {
    // The widgets come back through the reference parameters so that each page keeps its own
    // pointers to them.
    label = Named(new QLabel("Schema", parent), "lblSourceSchema");
    schema = Combo(parent, "cbbSourceSchema", editable);
    form->addRow(label, schema);
    showViews = Named(new QCheckBox("Show Views", parent), "chkShowViews");
    form->addRow(QString(), showViews);
}

void ShowSourceSchemaRows(QLabel& label, QComboBox& schema, QCheckBox& showViews, bool hasSchemas,
                          const std::vector<std::string>& schemas, const std::string& current, bool views) {
    // Without schemas the label and list are hidden but still filled, so their text still follows
    // `current`.
    label.setVisible(hasSchemas);
    schema.setVisible(hasSchemas);
    FillCombo(schema, schemas, current);
    // Blocking here keeps the checkbox from emitting toggled and calling the page's SetShowViews
    // handler while the view is only being shown.
    const QSignalBlocker block(&showViews);
    showViews.setChecked(views);
}

}  // namespace kalverin
