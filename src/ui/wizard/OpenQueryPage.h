#pragma once
// The wizard page of one source query, with "Show Data" for its sample
// rows; commands go to its TQuerySourceController.

#include <functional>
#include <string>

#include "ui/wizard/QuerySourceController.h"
#include "ui/wizard/WizardPageWidget.h"

namespace kalverin {

class TOpenQueryPage : public TWizardPageWidget {
    Q_OBJECT
public:
    TOpenQueryPage(TQuerySourceController& controller, QWidget* parent = nullptr);
    void ShowView() override;
    void PullView() override;
    // Asked to open the query in a source SQL window.
    std::function<void(const std::string& sql)> OnRunQuery;

private:
    TQuerySourceController& controller_;
    QsciScintilla* edtSql_;
    QTableWidget* grdData_;
};

}  // namespace kalverin
