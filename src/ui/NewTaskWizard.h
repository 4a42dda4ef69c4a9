#pragma once
// The "Scheduled task wizard": "Custom Data" (program, parameters, working
// folder, creator, comment), "Task Name" (name and kind of trigger),
// "Trigger Details" (skipped for event kinds) and "Finish", which saves the
// task through the scheduler (not owned). A name that exists is replaced only
// after the user says Yes. Tasks run as the user who makes them, so there is
// no account page. Main thread only; save errors are shown and the wizard
// stays open.

#include <QDialog>
#include <string>
#include <vector>

#include "tasks/TaskItem.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace kalverin {

class TTaskScheduler;
class TTriggerPanel;

class TNewTaskWizard : public QDialog {
    Q_OBJECT
public:
    // `application` is the program the task starts; empty: Kalverin itself.
    TNewTaskWizard(TTaskScheduler& scheduler, const std::string& application = {}, QWidget* parent = nullptr);

    enum TPage { pgCustomData, pgTaskName, pgTriggerDetails, pgFinish };
    int CurrentPage() const;
    // "&Next >" / "&Finish": moves on when the page allows it.
    void Next();
    void Back();
    // The task as it stands (saved once the wizard is accepted).
    const TTaskItem& Task() const { return task_; }

private:
    void UpdateButtons();
    // The kinds of trigger this scheduler can run, in the list's order.
    std::vector<TTriggerType> offered_;
    bool MakeTask();

    TTaskScheduler& scheduler_;
    TTaskItem task_;
    int hour_ = 0, minute_ = 0;
    QStackedWidget* pages_ = nullptr;
    QLineEdit* application_ = nullptr;
    QLineEdit* parameters_ = nullptr;
    QLineEdit* workDir_ = nullptr;
    QLineEdit* creator_ = nullptr;
    QPlainTextEdit* comments_ = nullptr;
    QLineEdit* name_ = nullptr;
    QListWidget* triggers_ = nullptr;
    TTriggerPanel* panel_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
};

}  // namespace kalverin
