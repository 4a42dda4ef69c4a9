/*
 * Builds a panel that edits one TTrigger: start time and date on top, and below them a stacked
 * page for daily, weekly or monthly details chosen by the trigger's type. SetTrigger keeps a copy
 * of the trigger and spreads its fields over the widgets. Trigger() starts from that copy and
 * reads back only the current page's fields, so it is meaningful only after SetTrigger. Changed is
 * emitted after SetTrigger and whenever a weekday or month box is toggled.
 */
#include "ui/TriggerPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace kalverin {

namespace {

const char* const kDayCaptions[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonthCaptions[] = {"&Jan", "&Feb", "&Mar", "&Apr", "Ma&y", "J&un",
                                      "Ju&l", "A&ug", "&Sep", "&Oct", "&Nov", "D&ec"};

// The constructor adds the pages of kinds_ in this order, so a TPage is used directly as the
// stacked index.
enum TPage { pgNone, pgDaily, pgWeekly, pgMonthly };

TPage PageOf(TTriggerType type) {
    switch (type) {
        case TTriggerType::ttDaily: return pgDaily;
        case TTriggerType::ttWeekly: return pgWeekly;
        case TTriggerType::ttMonthlyDate:
        case TTriggerType::ttMonthlyDOW: return pgMonthly;
        default: return pgNone;
    }
}

// Box i sets bit i in caption order, so Sunday and January are bit 0; Monday and Friday checked
// give 0x22.
unsigned Bits(const std::vector<QCheckBox*>& boxes) {
    unsigned bits = 0;
    for (size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i]->isChecked()) bits |= 1u << i;
    return bits;
}

// Bits beyond the number of boxes are ignored.
void SetBits(const std::vector<QCheckBox*>& boxes, unsigned bits) {
    for (size_t i = 0; i < boxes.size(); ++i) boxes[i]->setChecked((bits >> i) & 1u);
}

}  // namespace

TTriggerPanel::TTriggerPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Select the time and day you want this task to start.")));
    auto* form = new QFormLayout;
    time_ = new QTimeEdit;
    time_->setObjectName("edStartTime");
    time_->setDisplayFormat("HH:mm");
    date_ = new QDateEdit;
    date_->setObjectName("edStartDate");
    date_->setCalendarPopup(true);
    date_->setDisplayFormat("yyyy-MM-dd");
    form->addRow(tr("Start &time:"), time_);
    form->addRow(tr("Start &date:"), date_);
    layout->addLayout(form);

    kinds_ = new QStackedWidget;
    // Empty page 0 is for trigger types without details, where only time and date apply.
    kinds_->addWidget(new QWidget);

    auto* daily = new QWidget;
    auto* dailyRow = new QHBoxLayout(daily);
    // The two radio buttons on each page share a parent widget and so exclude each other.
    everyDay_ = new QRadioButton(tr("Every d&ay"));
    everyDay_->setObjectName("rbEveryDay");
    auto* everyN = new QRadioButton(tr("&Every"));
    everyN->setObjectName("rbEveryNDays");
    days_ = new QSpinBox;
    days_->setObjectName("edDays");
    days_->setRange(1, 365);
    dailyRow->addWidget(everyDay_);
    dailyRow->addWidget(everyN);
    dailyRow->addWidget(days_);
    dailyRow->addWidget(new QLabel(tr("days")));
    kinds_->addWidget(daily);

    auto* weekly = new QWidget;
    auto* weeklyGrid = new QGridLayout(weekly);
    weeklyGrid->addWidget(new QLabel(tr("Every")), 0, 0);
    weeks_ = new QSpinBox;
    weeks_->setObjectName("edWeeks");
    weeks_->setRange(1, 52);
    weeklyGrid->addWidget(weeks_, 0, 1);
    weeklyGrid->addWidget(new QLabel(tr("weeks")), 0, 2);
    for (int d = 0; d < 7; ++d) {
        auto* box = new QCheckBox(tr(kDayCaptions[d]));
        box->setObjectName(QString("chkWeekDay%1").arg(d));
        weekDays_.push_back(box);
        // Weekdays fill two grid rows of four; months below fill two rows of six.
        weeklyGrid->addWidget(box, 1 + d / 4, d % 4);
        connect(box, &QCheckBox::toggled, this, &TTriggerPanel::Changed);
    }
    kinds_->addWidget(weekly);

    auto* monthly = new QWidget;
    auto* monthlyGrid = new QGridLayout(monthly);
    byDay_ = new QRadioButton(tr("&Day"));
    byDay_->setObjectName("rbMonthDay");
    auto* byWeek = new QRadioButton(tr("T&he"));
    byWeek->setObjectName("rbMonthWeek");
    day_ = new QSpinBox;
    day_->setObjectName("edMonthDay");
    day_->setRange(1, 31);
    week_ = new QComboBox;
    week_->setObjectName("cbWeek");
    // Entry i stands for the week value i + 1; SetTrigger and Trigger() both rely on that offset.
    week_->addItems({"First", "Second", "Third", "Forth", "Last"});
    weekDay_ = new QComboBox;
    weekDay_->setObjectName("cbWeekDay");
    for (const char* d : kDayCaptions) weekDay_->addItem(tr(d));
    monthlyGrid->addWidget(byDay_, 0, 0);
    monthlyGrid->addWidget(day_, 0, 1);
    monthlyGrid->addWidget(byWeek, 1, 0);
    monthlyGrid->addWidget(week_, 1, 1);
    monthlyGrid->addWidget(weekDay_, 1, 2);
    for (int m = 0; m < 12; ++m) {
        auto* box = new QCheckBox(tr(kMonthCaptions[m]));
        box->setObjectName(QString("chkMonth%1").arg(m));
        months_.push_back(box);
        monthlyGrid->addWidget(box, 2 + m / 6, m % 6);
        connect(box, &QCheckBox::toggled, this, &TTriggerPanel::Changed);
    }
    kinds_->addWidget(monthly);
    layout->addWidget(kinds_);
    layout->addStretch();
}

void TTriggerPanel::SetTrigger(const TTrigger& trigger) {
    trigger_ = trigger;
    time_->setTime(QTime(trigger.Hour, trigger.Minute));
    date_->setDate(QDate(trigger.StartDate.Year, trigger.StartDate.Month, trigger.StartDate.Day));
    kinds_->setCurrentIndex(PageOf(trigger.Type));
    everyDay_->setChecked(trigger.DaysInterval <= 1);
    // The second radio button of each page has no member and is found by its object name.
    findChild<QRadioButton*>("rbEveryNDays")->setChecked(trigger.DaysInterval > 1);
    // Intervals below 1 are shown as 1, the spin box minimum.
    days_->setValue(std::max(1, trigger.DaysInterval));
    weeks_->setValue(std::max(1, trigger.WeeksInterval));
    SetBits(weekDays_, trigger.WeekDays);
    byDay_->setChecked(trigger.Type != TTriggerType::ttMonthlyDOW);
    findChild<QRadioButton*>("rbMonthWeek")->setChecked(trigger.Type == TTriggerType::ttMonthlyDOW);
    // Only the lowest set day bit is shown, and day 1 when no bit is set. For example, MonthDays
    // 0b1100 shows day 3, and Trigger() then writes back only that day.
    int day = 1;
    for (int d = 0; d < 31; ++d)
        if ((trigger.MonthDays >> d) & 1u) {
            day = d + 1;
            break;
        }
    day_->setValue(day);
    week_->setCurrentIndex(static_cast<int>(trigger.Week) - 1);
    // The modulo keeps the index within the seven weekday entries.
    weekDay_->setCurrentIndex(trigger.WeekDay % 7);
    SetBits(months_, trigger.Months);
    emit Changed();
}

TTrigger TTriggerPanel::Trigger() const {
    // Starting from the stored copy keeps the fields this panel doesn't edit, and the fields of
    // the other pages.
    TTrigger t = trigger_;
    t.Hour = time_->time().hour();
    t.Minute = time_->time().minute();
    t.StartDate = {date_->date().year(), date_->date().month(), date_->date().day()};
    switch (PageOf(t.Type)) {
        case pgDaily: t.DaysInterval = everyDay_->isChecked() ? 1 : days_->value(); break;
        case pgWeekly:
            t.WeeksInterval = weeks_->value();
            t.WeekDays = Bits(weekDays_);
            break;
        case pgMonthly:
            // The monthly page may switch the type between a date and a weekday of the month;
            // other types are never changed here.
            t.Type = byDay_->isChecked() ? TTriggerType::ttMonthlyDate : TTriggerType::ttMonthlyDOW;
            // Only one day bit is written: day 3 gives 1u << 2 = 4.
            t.MonthDays = 1u << (day_->value() - 1);
            t.Week = static_cast<TTriggerWeek>(week_->currentIndex() + 1);
            t.WeekDay = weekDay_->currentIndex();
            t.Months = Bits(months_);
            break;
        case pgNone: break;
    }
    return t;
}

}  // namespace kalverin
