#pragma once
// The "Columns Map" grid of the destination page and the "Map Fields"
// dialog: "Include", "File Column", "Table Field" (a list of the destination
// fields), "Date/Number Format" (the field's format choices) and "NULLIF"
// (hidden). It shows TFieldMapRows and gives them back as edited; choosing a
// field asks `OnFieldChosen` for that field's format choices. Main thread only.

#include <QTableWidget>
#include <functional>

#include "ui/wizard/FieldMap.h"

namespace kalverin {

class TFieldMapGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit TFieldMapGrid(QWidget* parent = nullptr);
    void ShowRows(const TFieldMapRows& rows, const std::vector<std::string>& destFields);
    TFieldMapRows Rows() const;
    void SetAllIncluded(bool include);
    // Sets row `row`'s destination field as a user would.
    void ChooseField(int row, const std::string& field);
    std::function<std::vector<std::string>(const std::string&)> FormatChoicesOf;

private:
    void FillFormats(int row, const std::vector<std::string>& choices, const std::string& format);
    TFieldMapRows rows_;
};

}  // namespace kalverin
