// The three scheduled-task windows over the systemd back end writing its
// files into a temporary folder ("true" stands where systemctl would tell a
// service manager, which these machines do not run).

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>
#include <QTreeWidget>

#include "UiTestSupport.h"
#include "tasks/SystemdTaskScheduler.h"
#include "ui/NewTaskWizard.h"
#include "ui/TaskListForm.h"
#include "ui/TaskPropsDlg.h"

namespace kalverin::test {
namespace {

// Drives the new-task wizard, the task properties dialog and the task list form against a systemd
// scheduler whose task and unit files go into a per-test temporary folder, then reads those files
// back to check what each window saved. Each test builds its windows on the fixture's scheduler_,
// fills their named child widgets, and presses Next or SaveTask the way a user would. Questions
// and error boxes are caught by MessageRecorder, whose answer field picks the reply, so a test can
// decline a question and then accept the same one.
class ScheduledTasksUi : public ::testing::Test {
protected:
    // Qt widgets need an application object before any of them is created, so each test makes sure
    // one exists first.
    void SetUp() override { EnsureApplication(); }

    // Runs the wizard to the "Task Name" page with a name and a kind.
    static void ToTaskName(TNewTaskWizard& wizard, const std::string& name, const char* kind) {
        // One Next from the opening page reaches the Task Name page, where the name field and the
        // kind list live.
        wizard.Next();
        ASSERT_EQ(wizard.CurrentPage(), TNewTaskWizard::pgTaskName);
        wizard.findChild<QLineEdit*>("edTaskName")->setText(QString::fromStdString(name));
        auto* kinds = wizard.findChild<QListWidget*>("lbTriggers");
        const auto found = kinds->findItems(kind, Qt::MatchExactly);
        // Exactly one match proves the kind is offered, and its item can then be made current.
        ASSERT_EQ(found.size(), 1);
        kinds->setCurrentItem(found[0]);
    }
    static QPushButton* NextButton(TNewTaskWizard& wizard) { return wizard.findChild<QPushButton*>("btnNext"); }
    // A task that runs /bin/true once, at 07:00 on 2030-05-06.
    static TTaskItem OnceTask(const std::string& name) {
        TTaskItem task;
        task.Name = name;
        task.Application = "/bin/true";
        TTrigger once;
        once.Type = TTriggerType::ttOnce;
        once.StartDate = {2030, 5, 6};
        once.Hour = 7;
        task.Triggers = {once};
        return task;
    }

    // dir_ is declared before scheduler_, so it is built first; scheduler_ takes its paths from
    // dir_ while it is being constructed.
    TempDir dir_;
    TSystemdTaskScheduler scheduler_{dir_.File("tasks"), dir_.File("units"), "true"};
};

TEST_F(ScheduledTasksUi, WizardEnablesNextOnlyForACompletePage) {
    TNewTaskWizard wizard(scheduler_, "/bin/echo");
    EXPECT_FALSE(wizard.findChild<QPushButton*>("btnBack")->isEnabled());
    // Idle and the session events are not offered by a Linux scheduler.
    EXPECT_TRUE(wizard.findChild<QListWidget*>("lbTriggers")->findItems("Wnen Idle", Qt::MatchExactly).isEmpty());
    // An empty name keeps Next disabled, and so does a name made only of spaces.
    ToTaskName(wizard, "", "Weekly");
    EXPECT_FALSE(NextButton(wizard)->isEnabled());
    wizard.findChild<QLineEdit*>("edTaskName")->setText("   ");
    EXPECT_FALSE(NextButton(wizard)->isEnabled());
    wizard.findChild<QLineEdit*>("edTaskName")->setText("weekly orders");
    EXPECT_TRUE(NextButton(wizard)->isEnabled());
    wizard.Next();
    ASSERT_EQ(wizard.CurrentPage(), TNewTaskWizard::pgTriggerDetails);
    // Clearing all seven weekday boxes leaves a weekly trigger with no day, which is incomplete.
    for (int d = 0; d < 7; ++d) wizard.findChild<QCheckBox*>(QString("chkWeekDay%1").arg(d))->setChecked(false);
    EXPECT_FALSE(NextButton(wizard)->isEnabled());
    // Next on an incomplete page does nothing, so the wizard stays on the details page.
    wizard.Next();
    EXPECT_EQ(wizard.CurrentPage(), TNewTaskWizard::pgTriggerDetails);
    wizard.findChild<QCheckBox*>("chkWeekDay4")->setChecked(true);
    EXPECT_TRUE(NextButton(wizard)->isEnabled());
    wizard.Next();
    ASSERT_EQ(wizard.CurrentPage(), TNewTaskWizard::pgFinish);
    EXPECT_EQ(NextButton(wizard)->text(), "&Finish");
    // On the last page Next acts as Finish, accepts the dialog and saves the task.
    wizard.Next();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);

    const auto saved = scheduler_.Activate("weekly orders");
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->Triggers.size(), 1u);
    // Only chkWeekDay4 stayed checked, so the saved mask is 1 << 4 = 16.
    EXPECT_EQ(saved->Triggers[0].WeekDays, 1u << 4);
    // A batch script keeps its parameters as they are.
    EXPECT_EQ(saved->Application, "/bin/echo");
    EXPECT_EQ(saved->Parameters, "");
}

TEST_F(ScheduledTasksUi, AnExistingNameAnsweredNoLeavesTheTaskUntouched) {
    TTaskItem existing;
    existing.Name = "orders";
    existing.Application = "/bin/true";
    existing.Parameters = "keep these";
    TTrigger daily;
    daily.Type = TTriggerType::ttDaily;
    daily.StartDate = LocalToday();
    daily.Hour = 1;
    existing.Triggers = {daily};
    scheduler_.Save(existing);
    // The file is saved as text now, so the later check can prove that declining the question left
    // it byte for byte the same.
    const std::string before = ReadFile(scheduler_.TaskFilePath("orders"));

    MessageRecorder messages;
    messages.answer = false;
    TNewTaskWizard wizard(scheduler_, "/bin/echo");
    ToTaskName(wizard, "orders", "When I log on");
    // Next with a name that is already taken asks before replacing the task; after No the wizard
    // stays on Task Name.
    wizard.Next();
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].Text, "A task with the name orders already exists.  Do you want to replace it?");
    EXPECT_EQ(wizard.CurrentPage(), TNewTaskWizard::pgTaskName);
    EXPECT_EQ(ReadFile(scheduler_.TaskFilePath("orders")), before);

    // Yes replaces its triggers by the new one; an event kind skips the details.
    messages.answer = true;
    wizard.Next();
    ASSERT_EQ(wizard.CurrentPage(), TNewTaskWizard::pgFinish);
    wizard.Next();
    const auto replaced = scheduler_.Activate("orders");
    ASSERT_TRUE(replaced);
    ASSERT_EQ(replaced->Triggers.size(), 1u);
    EXPECT_EQ(replaced->Triggers[0].Type, TTriggerType::ttAtLogon);
}

TEST_F(ScheduledTasksUi, PropertiesEditedAndSaved) {
    TNewTaskWizard wizard(scheduler_, "/bin/echo");
    ToTaskName(wizard, "nightly", "Daily");
    // Three Nexts go from Task Name through the daily details, which start out valid, to Finish
    // and then save.
    wizard.Next();
    wizard.Next();
    wizard.Next();
    ASSERT_TRUE(scheduler_.Exists("nightly"));

    TTaskPropsDlg dialog(scheduler_, *scheduler_.Activate("nightly"));
    EXPECT_EQ(dialog.windowTitle(), "nightly Properties");
    // The quotes are there to keep the path with its space together as one argument.
    dialog.findChild<QLineEdit*>("edParameters")->setText("session=\"/data/x y.uld\"");
    dialog.findChild<QTimeEdit*>("edStartTime")->setTime(QTime(23, 45));
    dialog.findChild<QComboBox*>("cbTimeLimit")->setCurrentText("2 hours");
    dialog.findChild<QCheckBox*>("chkWakeToRun")->setChecked(true);
    ASSERT_TRUE(dialog.SaveTask());

    const auto saved = scheduler_.Activate("nightly");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Parameters, "session=\"/data/x y.uld\"");
    EXPECT_EQ(saved->Triggers[0].Hour, 23);
    EXPECT_EQ(saved->Triggers[0].Minute, 45);
    // The combo's "2 hours" is stored as the ISO 8601 duration PT2H.
    EXPECT_EQ(saved->Settings.TimeLimit, "PT2H");
    EXPECT_TRUE(saved->Settings.WakeToRun);
    const std::string service = ReadFile(dir_.File("units/" + SystemdUnitName("nightly", ".service")));
    // The parameter text is split into arguments: the inner quotes go away and the whole argument,
    // space included, is written quoted in the service unit.
    EXPECT_NE(service.find("\"session=/data/x y.uld\""), std::string::npos) << service;
    EXPECT_NE(ReadFile(dir_.File("units/" + SystemdUnitName("nightly", ".timer"))).find("23:45:00"), std::string::npos);

    // A parameter text that cannot be split is refused and shown; nothing changes.
    MessageRecorder messages;
    // An unclosed quote cannot be split into arguments.
    dialog.findChild<QLineEdit*>("edParameters")->setText("session=\"open");
    EXPECT_FALSE(dialog.SaveTask());
    EXPECT_FALSE(messages.messages.empty());
    // The refused save leaves the stored parameters as they were at the earlier successful save.
    EXPECT_EQ(scheduler_.Activate("nightly")->Parameters, "session=\"/data/x y.uld\"");
    EXPECT_EQ(DurationOfChoice("30 days"), "P30D");
    // Minutes need the T separator of the time part (PT15M), while days come before it (P30D).
    EXPECT_EQ(DurationOfChoice("15 minutes"), "PT15M");
}

TEST_F(ScheduledTasksUi, TheListShowsTasksAndDeletesAfterTheQuestion) {
    for (const char* name : {"alpha", "beta"}) {
        TTaskItem task = OnceTask(name);
        task.Creator = "tester";
        scheduler_.Save(task);
    }
    TTaskListForm list(scheduler_);
    QTreeWidget* view = list.List();
    ASSERT_EQ(view->topLevelItemCount(), 2);
    EXPECT_EQ(view->topLevelItem(0)->text(0), "alpha");
    // Column 1 builds the schedule text from the once trigger's hour, default minute and start
    // date.
    EXPECT_EQ(view->topLevelItem(0)->text(1), "At 07:00 on 2030-05-06");
    EXPECT_EQ(view->topLevelItem(0)->text(3), "Never");
    EXPECT_EQ(view->topLevelItem(0)->text(5), "tester");
    // With nothing selected, Delete is disabled.
    EXPECT_FALSE(list.findChild<QPushButton*>("btnDelete")->isEnabled());

    view->topLevelItem(1)->setSelected(true);
    EXPECT_TRUE(list.findChild<QPushButton*>("btnProperties")->isEnabled());
    MessageRecorder messages;
    messages.answer = false;
    // Answering No keeps beta in the scheduler.
    list.DeleteSelected();
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].Text, "Are you sure you want to delete the selected task(s)?");
    EXPECT_TRUE(scheduler_.Exists("beta"));
    messages.answer = true;
    // The row is selected again, so the second delete does not depend on whether the declined
    // question kept the selection.
    view->topLevelItem(1)->setSelected(true);
    list.DeleteSelected();
    EXPECT_FALSE(scheduler_.Exists("beta"));
    ASSERT_EQ(view->topLevelItemCount(), 1);
    EXPECT_EQ(view->topLevelItem(0)->text(0), "alpha");
}

TEST_F(ScheduledTasksUi, PopupMenuOffersTheCommandsOfWhatIsUnderTheMouse) {
    for (const char* name : {"alpha", "beta"}) scheduler_.Save(OnceTask(name));
    TTaskListForm list(scheduler_);
    // The size gives the rows a layout and leaves empty space under them for belowAll to land on.
    list.resize(900, 400);
    QTreeWidget* view = list.List();
    auto captions = [&](const QPoint& pos) {
        QStringList texts;
        for (const QAction* action : list.PopupMenu(pos)->actions())
            texts << action->text() + (action->isEnabled() ? "" : " (disabled)");
        return texts;
    };
    const QPoint overBeta = view->visualItemRect(view->topLevelItem(1)).center();
    // 40 pixels below the second row's bottom edge, on no item.
    const QPoint belowAll = view->visualItemRect(view->topLevelItem(1)).bottomLeft() + QPoint(5, 40);
    // Over a task that is not selected, and below the tasks: new and refresh.
    EXPECT_EQ(captions(overBeta), (QStringList{"New Task", "Refresh"}));
    view->topLevelItem(1)->setSelected(true);
    // Over a selected task, the menu turns to the commands for the selection.
    EXPECT_EQ(captions(overBeta), (QStringList{"Run", "Delete", "Properties"}));
    EXPECT_EQ(captions(belowAll), (QStringList{"New Task", "Refresh"}));
    // Properties needs exactly one task.
    view->topLevelItem(0)->setSelected(true);
    // With both rows selected, Properties stays in the menu but is disabled.
    EXPECT_EQ(captions(overBeta), (QStringList{"Run", "Delete", "Properties (disabled)"}));

    // The menu's Delete is the list's Delete.
    MessageRecorder messages;
    messages.answer = true;
    // Action 1 is Delete; one question covers both selected tasks, and both are removed from the
    // scheduler and from the view.
    list.PopupMenu(overBeta)->actions()[1]->trigger();
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_FALSE(scheduler_.Exists("alpha"));
    EXPECT_FALSE(scheduler_.Exists("beta"));
    EXPECT_EQ(view->topLevelItemCount(), 0);
}

TEST_F(ScheduledTasksUi, SettingsTabSavesWhatTheSchedulerHonoursAndNamesTheRest) {
    TTaskItem task = OnceTask("once");
    // A zero duration, PT0S, is shown as "Immediately".
    task.Settings.DeleteAfter = "PT0S";
    scheduler_.Save(task);

    TTaskPropsDlg dialog(scheduler_, *scheduler_.Activate("once"));
    auto* deleteAfter = dialog.findChild<QComboBox*>("cbDeleteAfter");
    EXPECT_EQ(deleteAfter->currentText(), "Immediately");
    // The label names settings that the systemd scheduler does not honour, for example idle and
    // battery conditions.
    const QString unavailable = dialog.findChild<QLabel*>("lblUnavailable")->text();
    EXPECT_TRUE(unavailable.contains("idle")) << unavailable.toStdString();
    EXPECT_TRUE(unavailable.contains("battery")) << unavailable.toStdString();
    dialog.findChild<QCheckBox*>("chkACPower")->setChecked(true);
    dialog.findChild<QCheckBox*>("chkHidden")->setChecked(true);
    deleteAfter->setCurrentText("30 days");
    ASSERT_TRUE(dialog.SaveTask());

    const auto saved = scheduler_.Activate("once");
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->Settings.StartOnlyOnACPower);
    EXPECT_TRUE(saved->Settings.Hidden);
    // "30 days" is stored as P30D.
    EXPECT_EQ(saved->Settings.DeleteAfter, "P30D");
    // The task removes itself 30 days after its run: its timer starts it then.
    EXPECT_NE(ReadFile(dir_.File("units/" + SystemdUnitName("once", ".timer"))).find("OnCalendar=2030-06-05 07:00:00"),
              std::string::npos);
    // Start only on AC power is written into the service unit as a systemd condition.
    EXPECT_NE(ReadFile(dir_.File("units/" + SystemdUnitName("once", ".service"))).find("ConditionACPower=true"),
              std::string::npos);

    // cron cannot wake the computer either, and says so.
    EXPECT_NE(UnavailableSettingsText("cron").find("waking the computer"), std::string::npos);
    // The systemd text leaves out waking, since that setting is saved, as WakeToRun was in the
    // properties test.
    EXPECT_EQ(UnavailableSettingsText("systemd").find("waking the computer"), std::string::npos);
}

}  // namespace
}  // namespace kalverin::test
