#pragma once
// The wizard page that checks the tables of one source schema for a
// many-to-many session; commands go to its TSourceSetController.

#include "ui/wizard/SourceSetController.h"
#include "ui/wizard/WizardPageWidget.h"

namespace kalverin {

class TSelectSourceDBSchemaPage : public TWizardPageWidget {
    Q_OBJECT
public:
    TSelectSourceDBSchemaPage(TSourceSetController& controller, QWidget* parent = nullptr);
    void ShowView() override;
    void PullView() override;

private:
    TSourceSetController& controller_;
    QLabel* lblSourceSchema_;
    QComboBox* cbbSourceSchema_;
    QCheckBox* chkShowViews_;
    QTableWidget* grdTableList_;
};

}  // namespace kalverin
