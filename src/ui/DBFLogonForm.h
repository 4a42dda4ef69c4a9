#pragma once
// The logon form of a DBF folder: the folder (with a folder picker), the
// format of the tables made in it, the code page of their text, the Unicode
// switch, and the user name and password the store accepts.

#include "ui/DBLogonForm.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace kalverin {

class TDBFDBLogonOption;

class TDBFLogonForm : public TDBLogonForm {
    Q_OBJECT
public:
    TDBFLogonForm(TDBLogon& logon, QWidget* parent = nullptr);

protected:
    bool ValidateInput(std::string& message) override;
    void OptionToControls() override;
    void ControlsToOption() override;

private:
    TDBFDBLogonOption& DBFOption() const;

    QLineEdit* path_ = nullptr;
    QComboBox* format_ = nullptr;
    QComboBox* codePage_ = nullptr;
    QComboBox* indexFiles_ = nullptr;  // NTX or NDX for dBASE III and HiPerSix tables
    QCheckBox* useUnicode_ = nullptr;
    QCheckBox* lowerCaseNames_ = nullptr;
    QLineEdit* username_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* savePassword_ = nullptr;
};

}  // namespace kalverin
