/*
 * Shows the scheduler's tasks in a modal list with buttons and a context menu whose actions call
 * the same slots. Tasks are identified by the text of the first column, which SelectedNames
 * collects for Run, Delete and Properties. Every change ends in Refresh, which rebuilds the list
 * from the scheduler and sets which buttons and actions are enabled. ShowScheduledTasks opens the
 * scheduler and shows the list, optionally starting the new-task wizard first.
 */
#include "ui/TaskListForm.h"

#include <QAction>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSysInfo>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/Error.h"
#include "tasks/TaskScheduler.h"
#include "ui/NewTaskWizard.h"
#include "ui/TaskPropsDlg.h"
#include "ui/UiMessages.h"

namespace kalverin {

namespace {

// Gives the button an object name, appends it to the row and returns it for the caller to connect.
QPushButton* AddButton(QHBoxLayout* row, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption);
    button->setObjectName(name);
    row->addWidget(button);
    return button;
}

}  // namespace

TTaskListForm::TTaskListForm(TTaskScheduler& scheduler, QWidget* parent) : QDialog(parent), scheduler_(scheduler) {
    setWindowTitle(tr("Task Scheduler"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString(" Scheduled tasks on %1").arg(QSysInfo::machineHostName())));
    linger_ = new QLabel(QString::fromStdString(scheduler.RunsLoggedOut()));
    linger_->setObjectName("lblLinger");
    // The logged-out notice is shown only when the scheduler returns text for it.
    linger_->setVisible(!linger_->text().isEmpty());
    layout->addWidget(linger_);
    list_ = new QTreeWidget;
    list_->setObjectName("lvTasks");
    list_->setRootIsDecorated(false);
    // Several tasks may be selected: Run and Delete act on each of them, Properties only on a
    // single one.
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setHeaderLabels({"Name", "Schedule", "Next Run Time", "Last Run Time", "Status", "Creator"});
    layout->addWidget(list_);
    auto* row = new QHBoxLayout;
    auto* add = AddButton(row, "btnNewTask", tr("New Task"));
    run_ = AddButton(row, "btnRun", tr("Run"));
    delete_ = AddButton(row, "btnDelete", tr("Delete"));
    properties_ = AddButton(row, "btnProperties", tr("Properties"));
    auto* refresh = AddButton(row, "btnRefresh", tr("Refresh"));
    layout->addLayout(row);
    connect(add, &QPushButton::clicked, this, [this] { NewTask(); });
    connect(run_, &QPushButton::clicked, this, &TTaskListForm::RunSelected);
    connect(delete_, &QPushButton::clicked, this, &TTaskListForm::DeleteSelected);
    connect(properties_, &QPushButton::clicked, this, &TTaskListForm::ShowProperties);
    connect(refresh, &QPushButton::clicked, this, &TTaskListForm::Refresh);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &TTaskListForm::UpdateActions);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { ShowProperties(); });

    // Makes a form-owned action wired to a member function or lambda; these mirror the buttons and
    // serve the popup menu.
    auto action = [this](const QString& caption, auto slot) {
        auto* a = new QAction(caption, this);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    newTaskAction_ = action(tr("New Task"), [this] { NewTask(); });
    runAction_ = action(tr("Run"), &TTaskListForm::RunSelected);
    deleteAction_ = action(tr("Delete"), &TTaskListForm::DeleteSelected);
    propertiesAction_ = action(tr("Properties"), &TTaskListForm::ShowProperties);
    refreshAction_ = action(tr("Refresh"), &TTaskListForm::Refresh);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu(pos)->exec(list_->viewport()->mapToGlobal(pos)); });
    resize(900, 400);
    Refresh();
}

void TTaskListForm::Refresh() {
    // Clearing drops every item and so the selection; UpdateActions below then disables the task
    // buttons until the user selects again.
    list_->clear();
    try {
        for (const auto& task : scheduler_.List()) {
            auto* item = new QTreeWidgetItem(list_);
            item->setText(0, QString::fromStdString(task.Name));
            item->setText(1, QString::fromStdString(task.ScheduleText()));
            item->setText(2, RunTimeText(task.NextRun));
            item->setText(3, RunTimeText(task.LastRun));
            item->setToolTip(3, RunResultText(task.LastResult));
            item->setText(4, QString::fromStdString(TaskStatusText(task.Status)));
            item->setText(5, QString::fromStdString(task.Creator));
        }
    } catch (const std::exception& e) {
        // If listing fails part way, items already added stay in the list.
        ShowError(this, e.what());
    }
    UpdateActions();
}

std::vector<std::string> TTaskListForm::SelectedNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (list_->topLevelItem(i)->isSelected()) names.push_back(list_->topLevelItem(i)->text(0).toStdString());
    return names;
}

void TTaskListForm::UpdateActions() {
    // Run and Delete need one or more selected tasks, Properties exactly one; buttons and menu
    // actions follow the same rule.
    const size_t selected = SelectedNames().size();
    run_->setEnabled(selected > 0);
    delete_->setEnabled(selected > 0);
    properties_->setEnabled(selected == 1);
    runAction_->setEnabled(selected > 0);
    deleteAction_->setEnabled(selected > 0);
    propertiesAction_->setEnabled(selected == 1);
}

std::unique_ptr<QMenu> TTaskListForm::PopupMenu(const QPoint& pos) {
    auto menu = std::make_unique<QMenu>(this);
    const QTreeWidgetItem* item = list_->itemAt(pos);
    // Right-clicking a selected task offers the task actions; anywhere else, including an
    // unselected row, offers New Task and Refresh.
    if (item && item->isSelected()) menu->addActions({runAction_, deleteAction_, propertiesAction_});
    else menu->addActions({newTaskAction_, refreshAction_});
    return menu;
}

void TTaskListForm::NewTask(const std::string& application) {
    TNewTaskWizard wizard(scheduler_, application, this);
    if (wizard.exec() == QDialog::Accepted) Refresh();
}

void TTaskListForm::RunSelected() {
    try {
        // The first task that fails to start stops the remaining ones; the list is refreshed
        // either way.
        for (const auto& name : SelectedNames()) scheduler_.Run(name);
    } catch (const std::exception& e) {
        ShowError(this, e.what());
    }
    Refresh();
}

void TTaskListForm::DeleteSelected() {
    const auto names = SelectedNames();
    if (names.empty() || !AskYesNo(this, "Are you sure you want to delete the selected task(s)?", "Warning")) return;
    // Tasks are deleted in reverse list order, one at a time, so one failure does not stop the
    // others.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        try {
            scheduler_.Delete(*it);
        } catch (const std::exception&) {
            // a task that cannot be deleted stays in the list until the next refresh
        }
    }
    Refresh();
}

void TTaskListForm::ShowProperties() {
    const auto names = SelectedNames();
    if (names.size() != 1) return;
    const auto task = scheduler_.Activate(names[0]);
    // A task the scheduler cannot activate gives an error naming it, and no dialog.
    if (!task) {
        ShowError(this, FormatMessage(kCouldNotActivate, {names[0]}));
        return;
    }
    TTaskPropsDlg dialog(scheduler_, *task, this);
    // The list is reloaded only when the properties dialog is accepted.
    if (dialog.exec() == QDialog::Accepted) Refresh();
}

void ShowScheduledTasks(QWidget* parent, const std::string& batchFile) {
    std::unique_ptr<TTaskScheduler> scheduler;
    try {
        // If the scheduler cannot be opened the error is shown and no list appears.
        scheduler = TTaskScheduler::Open();
    } catch (const std::exception& e) {
        ShowError(parent, e.what());
        return;
    }
    TTaskListForm list(*scheduler, parent);
    // A batch file given by the caller starts the new-task wizard with it before the list is shown
    // modally.
    if (!batchFile.empty()) list.NewTask(batchFile);
    list.exec();
}

}  // namespace kalverin
