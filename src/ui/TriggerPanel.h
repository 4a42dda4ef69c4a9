#pragma once
// The detail panel of one trigger, shared by the new-task wizard and the
// task properties dialog: start time and date, and by the trigger's kind
// "Every d&ay" / "&Every n days", "Every n weeks" with the weekday boxes, or
// "&Day n" / "T&he" week and weekday with the month boxes. The panel edits a
// copy of the trigger; Trigger() gives it back. Main thread only.

#include <QWidget>
#include <vector>

#include "tasks/TaskTrigger.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;

namespace kalverin {

class TTriggerPanel : public QWidget {
    Q_OBJECT
public:
    explicit TTriggerPanel(QWidget* parent = nullptr);

    void SetTrigger(const TTrigger& trigger);
    TTrigger Trigger() const;
    // A weekly trigger needs a weekday, a monthly one a month.
    bool IsComplete() const { return Trigger().IsValid(); }

signals:
    void Changed();

private:
    TTrigger trigger_;
    QTimeEdit* time_ = nullptr;
    QDateEdit* date_ = nullptr;
    QStackedWidget* kinds_ = nullptr;
    QRadioButton* everyDay_ = nullptr;
    QSpinBox* days_ = nullptr;
    QSpinBox* weeks_ = nullptr;
    std::vector<QCheckBox*> weekDays_;
    QRadioButton* byDay_ = nullptr;
    QSpinBox* day_ = nullptr;
    QComboBox* week_ = nullptr;
    QComboBox* weekDay_ = nullptr;
    std::vector<QCheckBox*> months_;
};

}  // namespace kalverin
