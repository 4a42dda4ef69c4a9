#pragma once
// The wizard's last page: rows window, errors to allow, log file, items
// run at once, verification, the description and the preview; commands go
// to its TSummaryController.

#include "ui/wizard/SummaryController.h"
#include "ui/wizard/WizardPageWidget.h"

namespace kalverin {

class TSummaryPage : public TWizardPageWidget {
    Q_OBJECT
public:
    // `preview`: the preview grid of one destination table is shown.
    TSummaryPage(TSummaryController& controller, bool preview, QWidget* parent = nullptr);
    void ShowView() override;
    void PullView() override;

private:
    void ShowRowsType();
    TSummaryController& controller_;
    QPlainTextEdit* memSummary_;
    QComboBox* cbbConvertRows_;
    QLineEdit* edtConvertRows_;
    QLineEdit* edtSkipRows_;
    QLineEdit* edtErrorsToAllow_;
    QLineEdit* edtLogFile_;
    QSpinBox* spnJobs_;
    QLabel* lblJobs_;
    QComboBox* cbbVerify_;
    QTableWidget* grdPreview_ = nullptr;
};

}  // namespace kalverin
