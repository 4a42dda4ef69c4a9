#pragma once
// The "Task Scheduler" window: every scheduled task of the user with the
// columns "Name", "Schedule", "Next Run Time", "Last Run Time", "Status",
// "Creator", and the commands "New Task", "Run", "Delete", "Properties" and
// "Refresh" as buttons and as the list's popup menu (run, delete and
// properties over a selected task, new and refresh elsewhere). It works on a
// scheduler it does not own. Main thread only;
// ShowScheduledTasks opens the system's scheduler and reports
// "Task Scheduler service is not running." when there is none.

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;

namespace kalverin {

class TTaskScheduler;

class TTaskListForm : public QDialog {
    Q_OBJECT
public:
    explicit TTaskListForm(TTaskScheduler& scheduler, QWidget* parent = nullptr);

    void Refresh();
    // The commands; each works on the selected tasks.
    void NewTask(const std::string& application = {});
    void RunSelected();
    void DeleteSelected();
    void ShowProperties();

    QTreeWidget* List() const { return list_; }
    // The popup menu for a right click at `pos` (in the list's viewport).
    std::unique_ptr<QMenu> PopupMenu(const QPoint& pos);

private:
    void UpdateActions();
    std::vector<std::string> SelectedNames() const;

    TTaskScheduler& scheduler_;
    QTreeWidget* list_ = nullptr;
    QLabel* linger_ = nullptr;
    QPushButton* run_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* properties_ = nullptr;
    QAction* newTaskAction_ = nullptr;
    QAction* runAction_ = nullptr;
    QAction* deleteAction_ = nullptr;
    QAction* propertiesAction_ = nullptr;
    QAction* refreshAction_ = nullptr;
};

// The task list of the system's scheduler; with a batch script, the new-task
// wizard for it comes first.
void ShowScheduledTasks(QWidget* parent, const std::string& batchFile = {});

}  // namespace kalverin
