/*
 * Builds the start dialog. For each task kind 0..3 it adds a wizard link and an open-session row
 * whose drop-down lists that kind's remembered session files. Every choice accepts the dialog and
 * then calls the matching callback with the kind.
 */
#include "ui/StartTaskDlg.h"

#include <QCheckBox>
#include <QCommandLinkButton>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/Settings.h"

namespace kalverin {

namespace {
// Both arrays are indexed by kind, so their order must match the kinds 0..3 that the callbacks
// receive.
const char* const kLabels[] = {"Import From Table", "Import From Query", "Import All Tables", "Import Similar Tables"};
const char* const kLists[] = {"TableSessions", "QuerySessions", "AllSessions", "SimilarTablesSessions"};
}  // namespace

TStartTaskDlg::TStartTaskDlg(std::function<void(int)> newWizard,
                             std::function<void(int, const std::string&)> openSession, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle("Start a task - Kalverin");
    auto* layout = new QVBoxLayout(this);
    auto* wizards = new QGroupBox(tr("Wizard"));
    auto* wizardLayout = new QVBoxLayout(wizards);
    auto* sessions = new QGroupBox(tr("Open Saved Session"));
    auto* sessionLayout = new QVBoxLayout(sessions);
    for (int kind = 0; kind < 4; ++kind) {
        auto* link = new QCommandLinkButton(tr(kLabels[kind]));
        wizardLayout->addWidget(link);
        connect(link, &QCommandLinkButton::clicked, this, [this, newWizard, kind] {
            // accept comes before the callback, so the dialog is hidden with its result set to
            // Accepted when the chosen work starts.
            accept();
            newWizard(kind);
        });
        auto* row = new QHBoxLayout;
        auto* open = new QCommandLinkButton(tr(kLabels[kind]));
        row->addWidget(open, 1);
        connect(open, &QCommandLinkButton::clicked, this, [this, openSession, kind] {
            accept();
            // An empty file name leaves the choice of file to openSession.
            openSession(kind, {});
        });
        auto* recent = new QToolButton;
        recent->setArrowType(Qt::DownArrow);
        recent->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(recent);
        // The remembered files are read once, when the dialog is built.
        for (const auto& file : TMRUList(kLists[kind]).Items()) {
            menu->addAction(QString::fromStdString(file), this, [this, openSession, kind, file] {
                accept();
                openSession(kind, file);
            });
        }
        recent->setMenu(menu);
        // Without remembered files the drop-down is disabled.
        recent->setEnabled(!menu->isEmpty());
        row->addWidget(recent);
        sessionLayout->addLayout(row);
    }
    auto* groups = new QHBoxLayout;
    groups->addWidget(wizards);
    groups->addWidget(sessions);
    layout->addLayout(groups);
    auto* bottom = new QHBoxLayout;
    doNotShow_ = new QCheckBox(tr("Do not show on start"));
    doNotShow_->setChecked(!LoadShowStartDialog());
    // clicked fires only on user clicks, and each one stores the inverse of the box at once.
    connect(doNotShow_, &QCheckBox::clicked, this, [](bool checked) { SaveShowStartDialog(!checked); });
    bottom->addWidget(doNotShow_);
    bottom->addStretch();
    auto* close = new QPushButton(tr("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(close);
    layout->addLayout(bottom);
}

}  // namespace kalverin
