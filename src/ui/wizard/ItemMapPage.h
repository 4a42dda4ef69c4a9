#pragma once
// The wizard page of a many-to-many session's pairs of tables and their
// field maps ("Map Fields"); commands go to its TItemMapController.

#include <functional>
#include <string>

#include "ui/wizard/ItemMapController.h"
#include "ui/wizard/WizardPageWidget.h"

namespace kalverin {

class TItemMapPage : public TWizardPageWidget {
    Q_OBJECT
public:
    TItemMapPage(TItemMapController& controller, QWidget* parent = nullptr);
    void ShowView() override;
    void PullView() override;
    // "Fields" of row `row`: the "Map Fields" dialog for that pair.
    void ConfigFields(int row);
    // Asked for "View Data" on the source table of a row.
    std::function<void(const std::string& table)> OnViewSource;
    // Answers the "Map Fields" dialog (tests); by default it runs modally.
    std::function<bool(class TMapFieldsDlg&)> RunMapFields;

private:
    TItemMapController& controller_;
    QTableWidget* grdTables_;
};

}  // namespace kalverin
