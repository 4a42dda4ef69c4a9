/*
 * Builds the task properties dialog from one TTaskItem and writes it back through the scheduler on
 * OK, together with free helpers that turn run times, exit statuses and duration choices into
 * text. The constructor copies the task into task_, fills three tabs from it, and ties the trigger
 * list to a TTriggerPanel. When the selected row changes, the panel's edits go back into
 * task_.Triggers before the next trigger is loaded. SaveTask gathers every widget into a copy of
 * task_ and hands it to the scheduler, and task_ takes the copy only when the save succeeds.
 */
#include "ui/TaskPropsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cctype>

#include "base/TextUtil.h"
#include "tasks/TaskScheduler.h"
#include "ui/TriggerPanel.h"
#include "ui/UiMessages.h"

namespace kalverin {

namespace {

// Choice lists for the three duration boxes; each entry is read back through DurationOfChoice, and
// the leading empty entry stands for no duration.
const QStringList kRestartChoices = {"", "1 minute", "5 minutes", "10 minutes", "15 minutes", "30 minutes", "1 hour"};
const QStringList kTimeLimitChoices = {"", "1 hour", "2 hours", "4 hours", "8 hours", "12 hours", "1 day", "3 days"};
const QStringList kDeleteAfterChoices = {"", "Immediately", "30 days", "90 days", "180 days", "365 days"};

// The object name lets findChild locate the edit.
QLineEdit* AddEdit(QFormLayout* form, const char* name, const QString& caption, const std::string& text) {
    auto* edit = new QLineEdit(QString::fromStdString(text));
    edit->setObjectName(name);
    form->addRow(caption, edit);
    return edit;
}

// Selects the entry whose DurationOfChoice equals the stored duration, so a stored "PT4H" selects
// "4 hours". A stored duration that matches no entry leaves index 0, the empty entry, selected, so
// saving without touching the box writes an empty duration.
QComboBox* AddChoices(QFormLayout* form, const char* name, const QString& caption, const QStringList& choices,
                      const std::string& duration) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->addItems(choices);
    for (int i = 0; i < choices.size(); ++i)
        if (DurationOfChoice(choices[i].toStdString()) == duration) box->setCurrentIndex(i);
    form->addRow(caption, box);
    return box;
}

}  // namespace

QString RunTimeText(const std::optional<long long>& seconds) {
    if (!seconds) return "Never";
    return QDateTime::fromSecsSinceEpoch(*seconds).toString("yyyy-MM-dd hh:mm");
}

// Idle, battery and network conditions are listed for every kind. Waking and catching up on missed
// runs are added for any kind other than "systemd", which matches the two boxes the constructor
// shows only for systemd. For example, "cron" gives "Not available with cron on Linux: …, starting
// a missed run later."
std::string UnavailableSettingsText(const std::string& schedulerKind) {
    std::string text =
        "Not available with " + std::string(schedulerKind == "systemd" ? "systemd timers" : "cron") +
        " on Linux: starting only when the computer is idle (and stopping or restarting with it), stopping when the "
        "computer switches to battery power, starting only when a network connection is available";
    if (schedulerKind != "systemd") text += ", waking the computer to run the task, starting a missed run later";
    return text + ".";
}

// Zero is success; any other value, negative included, is reported as its exit status, so 2 gives
// "Failed (exit status 2)".
QString RunResultText(const std::optional<int>& status) {
    if (!status) return {};
    if (*status == 0) return "Succeeded";
    return QString("Failed (exit status %1)").arg(*status);
}

// After trimming, "Immediately" means a zero duration. Any other text must be exactly two
// space-separated words, a count copied as written and a unit chosen by its first letter,
// case-insensitive: d for days, h for hours, anything else minutes. "1 day" gives "P1D" and "5
// minutes" gives "PT5M"; an empty or one-word choice gives an empty string.
std::string DurationOfChoice(const std::string& choice) {
    if (Trim(choice) == "Immediately") return "PT0S";
    const auto words = Split(Trim(choice), ' ');
    if (words.size() != 2 || words[1].empty()) return {};
    const char unit = static_cast<char>(std::tolower(static_cast<unsigned char>(words[1][0])));
    if (unit == 'd') return "P" + words[0] + "D";
    if (unit == 'h') return "PT" + words[0] + "H";
    return "PT" + words[0] + "M";
}

TTaskPropsDlg::TTaskPropsDlg(TTaskScheduler& scheduler, const TTaskItem& task, QWidget* parent)
    : QDialog(parent), scheduler_(scheduler), task_(task) {
    setWindowTitle(QString::fromStdString(task.Name + " Properties"));
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget;
    layout->addWidget(tabs);

    auto* taskTab = new QWidget;
    auto* taskForm = new QFormLayout(taskTab);
    taskForm->addRow(new QLabel(QString::fromStdString(task.Name)));
    application_ = AddEdit(taskForm, "edApplication", tr("&Application:"), task.Application);
    parameters_ = AddEdit(taskForm, "edParameters", tr("&Parameters:"), task.Parameters);
    workDir_ = AddEdit(taskForm, "edWorkDir", tr("&Work Dir:"), task.WorkingDirectory);
    creator_ = AddEdit(taskForm, "edCreator", tr("&Creator:"), task.Creator);
    comments_ = new QPlainTextEdit(QString::fromStdString(task.Comment));
    comments_->setObjectName("memComments");
    taskForm->addRow(tr("Comments:"), comments_);
    enabled_ = new QCheckBox(tr("Enabled"));
    enabled_->setObjectName("chkEnabled");
    enabled_->setChecked(task.Settings.Enabled);
    taskForm->addRow(enabled_);
    tabs->addTab(taskTab, tr("Task"));

    auto* scheduleTab = new QWidget;
    auto* scheduleLayout = new QVBoxLayout(scheduleTab);
    scheduleLayout->addWidget(new QLabel(tr("&Schedule:")));
    schedule_ = new QListWidget;
    schedule_->setObjectName("lbSchedule");
    // Rows follow task.Triggers one to one, so a row index is also a trigger index.
    for (const auto& trigger : task.Triggers) schedule_->addItem(QString::fromStdString(trigger.Text()));
    scheduleLayout->addWidget(schedule_);
    panel_ = new TTriggerPanel;
    scheduleLayout->addWidget(panel_);
    auto* runs = new QFormLayout;
    runs->addRow(tr("Next Run Time:"), new QLabel(RunTimeText(task.NextRun)));
    runs->addRow(tr("Last Run Time:"), new QLabel(RunTimeText(task.LastRun)));
    // The result row is left out when no run has finished.
    if (task.LastResult) runs->addRow(tr("Last Result:"), new QLabel(RunResultText(task.LastResult)));
    scheduleLayout->addLayout(runs);
    tabs->addTab(scheduleTab, tr("Schedule"));
    // This is connected before the first row is selected, so setCurrentRow(0) loads the first
    // trigger into the panel. Each change first stores the panel into the previously selected
    // trigger, which does nothing while selected_ is -1. It then remembers the new row and shows
    // its trigger unless the row is -1.
    connect(schedule_, &QListWidget::currentRowChanged, this, [this](int row) {
        StoreSelectedTrigger();
        selected_ = row;
        if (row >= 0) panel_->SetTrigger(task_.Triggers[static_cast<size_t>(row)]);
    });
    if (!task.Triggers.empty()) schedule_->setCurrentRow(0);

    auto* settingsTab = new QWidget;
    auto* settingsForm = new QFormLayout(settingsTab);
    // Wake and start-as-soon-as-possible are shown only for systemd; when hidden, SaveTask still
    // reads their checked state and so keeps the loaded values.
    const bool systemd = scheduler.Kind() == "systemd";
    wake_ = new QCheckBox(tr("Wake the computer to run task"));
    wake_->setObjectName("chkWakeToRun");
    wake_->setChecked(task.Settings.WakeToRun);
    wake_->setVisible(systemd);
    asap_ = new QCheckBox(tr("Start as soon as possible"));
    asap_->setObjectName("chkStartWhenAvailable");
    asap_->setChecked(task.Settings.StartWhenAvailable);
    asap_->setVisible(systemd);
    acPower_ = new QCheckBox(tr("Start if the computer is on AC power"));
    acPower_->setObjectName("chkACPower");
    acPower_->setChecked(task.Settings.StartOnlyOnACPower);
    hidden_ = new QCheckBox(tr("Hiden"));
    hidden_->setObjectName("chkHidden");
    hidden_->setChecked(task.Settings.Hidden);
    settingsForm->addRow(wake_);
    settingsForm->addRow(asap_);
    settingsForm->addRow(acPower_);
    settingsForm->addRow(hidden_);
    timeLimit_ = AddChoices(settingsForm, "cbTimeLimit", tr("Stop the task, if it runs longer than"), kTimeLimitChoices,
                            task.Settings.TimeLimit);
    restart_ = AddChoices(settingsForm, "cbRestartInterval", tr("If task fails, restart every"), kRestartChoices,
                          task.Settings.RestartInterval);
    restartCount_ = new QSpinBox;
    restartCount_->setObjectName("edRestartCount");
    restartCount_->setRange(0, 999);
    restartCount_->setValue(task.Settings.RestartCount);
    settingsForm->addRow(tr("Attempt to restart up to"), restartCount_);
    deleteAfter_ = AddChoices(settingsForm, "cbDeleteAfter", tr("If the task not scheduled to run again, delete after"),
                              kDeleteAfterChoices, task.Settings.DeleteAfter);
    auto* unavailable = new QLabel(QString::fromStdString(UnavailableSettingsText(scheduler.Kind())));
    unavailable->setObjectName("lblUnavailable");
    unavailable->setWordWrap(true);
    settingsForm->addRow(unavailable);
    tabs->addTab(settingsTab, tr("Settings"));

    // OK does not close the dialog by itself: accept() runs only after SaveTask succeeds.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (SaveTask()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The bounds check skips the write when no trigger is selected.
void TTaskPropsDlg::StoreSelectedTrigger() {
    if (selected_ >= 0 && selected_ < static_cast<int>(task_.Triggers.size())) {
        task_.Triggers[static_cast<size_t>(selected_)] = panel_->Trigger();
        schedule_->item(selected_)->setText(
            QString::fromStdString(task_.Triggers[static_cast<size_t>(selected_)].Text()));
    }
}

bool TTaskPropsDlg::SaveTask() {
    // This runs first so that edits to the trigger still shown in the panel are saved, since they
    // never triggered a row change.
    StoreSelectedTrigger();
    // Working on a copy means a failed save leaves task_'s other fields as loaded; its triggers
    // were already updated above.
    TTaskItem task = task_;
    task.Application = application_->text().toStdString();
    task.Parameters = parameters_->text().toStdString();
    task.WorkingDirectory = workDir_->text().toStdString();
    task.Creator = creator_->text().toStdString();
    task.Comment = comments_->toPlainText().toStdString();
    task.Settings.Enabled = enabled_->isChecked();
    task.Settings.WakeToRun = wake_->isChecked();
    task.Settings.StartWhenAvailable = asap_->isChecked();
    task.Settings.TimeLimit = DurationOfChoice(timeLimit_->currentText().toStdString());
    task.Settings.RestartInterval = DurationOfChoice(restart_->currentText().toStdString());
    task.Settings.RestartCount = restartCount_->value();
    task.Settings.StartOnlyOnACPower = acPower_->isChecked();
    task.Settings.Hidden = hidden_->isChecked();
    task.Settings.DeleteAfter = DurationOfChoice(deleteAfter_->currentText().toStdString());
    // Only std::exception is caught; its message is shown and false keeps the dialog open.
    try {
        scheduler_.Save(task);
    } catch (const std::exception& e) {
        ShowError(this, e.what());
        return false;
    }
    task_ = task;
    return true;
}

}  // namespace kalverin
