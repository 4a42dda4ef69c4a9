#pragma once
// The start dialog ("Start a task - Kalverin"): links that start the four
// wizards or open a saved session of each kind (with a drop-down of the
// remembered session files), and the switch "Do not show on start", stored
// at every click.

#include <QDialog>
#include <functional>
#include <string>

class QCheckBox;

namespace kalverin {

class TStartTaskDlg : public QDialog {
    Q_OBJECT
public:
    // `newWizard(kind)` and `openSession(kind, file)` run the choices; kind is
    // 0..3 for table, query, all tables and similar tables; an empty file
    // asks the user for one.
    TStartTaskDlg(std::function<void(int)> newWizard, std::function<void(int, const std::string&)> openSession,
                  QWidget* parent = nullptr);
    QCheckBox* DoNotShow() const { return doNotShow_; }

private:
    QCheckBox* doNotShow_ = nullptr;
};

}  // namespace kalverin
