#pragma once
// "Map Fields": the columns map of one source table and its destination
// table in a many-to-many session, with "OK" and "Cancel". Main thread only.

#include <QDialog>

#include "ui/wizard/FieldMap.h"

namespace kalverin {

class TFieldMapGrid;

class TMapFieldsDlg : public QDialog {
    Q_OBJECT
public:
    TMapFieldsDlg(const std::string& caption, const TFieldMapRows& rows, const std::vector<std::string>& destFields,
                  TFormatChoicesOf choices, QWidget* parent = nullptr);
    TFieldMapGrid* Grid() const { return grid_; }
    TFieldMapRows Rows() const;

private:
    TFieldMapGrid* grid_;
};

}  // namespace kalverin
