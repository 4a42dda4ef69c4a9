#pragma once
// The wizard page that chooses one source table or view and shows its
// sample rows; commands go to its TTableSourceController.

#include <functional>
#include <string>

#include "ui/wizard/TableSourceController.h"
#include "ui/wizard/WizardPageWidget.h"

namespace kalverin {

class TOpenTablePage : public TWizardPageWidget {
    Q_OBJECT
public:
    TOpenTablePage(TTableSourceController& controller, QWidget* parent = nullptr);
    void ShowView() override;
    void PullView() override;
    // Asked for "View Table Data" of the chosen table.
    std::function<void(const std::string& schema, const std::string& table)> OnShowTableData;

private:
    TTableSourceController& controller_;
    QLabel* lblSourceSchema_;
    QComboBox* cbbSourceSchema_;
    QCheckBox* chkShowViews_;
    QComboBox* cbbSourceTable_;
    QTableWidget* grdData_;
};

}  // namespace kalverin
