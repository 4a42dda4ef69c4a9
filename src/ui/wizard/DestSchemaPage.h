#pragma once
// The wizard page of a many-to-many session's destination schema and load
// type; commands go to its TDestSetController.

#include "ui/wizard/DestSetController.h"
#include "ui/wizard/WizardPageWidget.h"

namespace kalverin {

class TSelectDestDBSchemaPage : public TWizardPageWidget {
    Q_OBJECT
public:
    TSelectDestDBSchemaPage(TDestSetController& controller, QWidget* parent = nullptr);
    void ShowView() override;
    void PullView() override;

private:
    TDestSetController& controller_;
    QLabel* lblDestSchema_;
    QComboBox* cbbDestSchema_;
    QTableWidget* grdTableList_;
    // Says that an empty folder holds no tables yet and what makes them.
    QLabel* lblNoTables_;
    QRadioButton* rbReplace_;
    QRadioButton* rbAppend_;
};

}  // namespace kalverin
