#pragma once
// The task properties dialog ("<name> Properties"): the "Task" tab (program,
// parameters, working folder, creator, comment, enabled), the "Schedule" tab
// (the triggers with the detail panel of the selected one, next and last run)
// and the "Settings" tab with what the scheduler honours (wake the computer,
// start as soon as possible, time limit, restart on failure, only on AC power,
// hidden, delete after the last run; cron offers all but the first two) and
// a line naming what it cannot honour. "OK" saves through the scheduler (not owned); an error is
// shown and the dialog stays open. Main thread only.

#include <QDialog>

#include "tasks/TaskItem.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QSpinBox;

namespace kalverin {

class TTaskScheduler;
class TTriggerPanel;

// A run time as the task windows show it: local "yyyy-MM-dd hh:mm", or "Never".
QString RunTimeText(const std::optional<long long>& secondsSinceEpoch);
// The outcome of the last run: "Succeeded", "Failed (exit status N)", or
// empty when the task has not finished a run.
QString RunResultText(const std::optional<int>& exitStatus);

// The task settings the scheduler of that kind ("systemd", "cron") cannot honour, in words.
std::string UnavailableSettingsText(const std::string& schedulerKind);

// "Immediately" -> "PT0S", "2 hours" -> "PT2H", "30 days" -> "P30D", "15 minutes" -> "PT15M"; empty stays empty.
std::string DurationOfChoice(const std::string& choice);

class TTaskPropsDlg : public QDialog {
    Q_OBJECT
public:
    TTaskPropsDlg(TTaskScheduler& scheduler, const TTaskItem& task, QWidget* parent = nullptr);

    // What "OK" does: true when the task was saved (the dialog then closes).
    bool SaveTask();
    const TTaskItem& Task() const { return task_; }

private:
    void StoreSelectedTrigger();

    TTaskScheduler& scheduler_;
    TTaskItem task_;
    int selected_ = -1;
    QLineEdit* application_ = nullptr;
    QLineEdit* parameters_ = nullptr;
    QLineEdit* workDir_ = nullptr;
    QLineEdit* creator_ = nullptr;
    QPlainTextEdit* comments_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QListWidget* schedule_ = nullptr;
    TTriggerPanel* panel_ = nullptr;
    QCheckBox* wake_ = nullptr;
    QCheckBox* asap_ = nullptr;
    QComboBox* timeLimit_ = nullptr;
    QComboBox* restart_ = nullptr;
    QSpinBox* restartCount_ = nullptr;
    QCheckBox* acPower_ = nullptr;
    QCheckBox* hidden_ = nullptr;
    QComboBox* deleteAfter_ = nullptr;
};

}  // namespace kalverin
