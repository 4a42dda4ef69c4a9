/*
 * Builds the DBF logon controls in the base form's body layout and copies values between them and
 * the DBF logon option. The base form calls these hooks: it calls OptionToControls when it loads a
 * saved logon or proposes defaults. When connecting, it calls ValidateInput first and
 * ControlsToOption only after that passes. The format, code page and index-file values are
 * normalised on the way in and out, and the SSH switch is always cleared on the way out, since
 * this form has no SSH settings.
 */
#include "ui/DBFLogonForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <filesystem>

#include "base/TextUtil.h"
#include "db/logon/DBFDBLogonOption.h"
#include "db/logon/DBLogon.h"

namespace kalverin {

namespace {
// Shorthand for showing the option's std::string fields in Qt controls.
QString Q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

// The values set here (dBaseVII, Unicode ticked, first code page and index type) show only until
// OptionToControls overwrites them from the option.
TDBFLogonForm::TDBFLogonForm(TDBLogon& logon, QWidget* parent) : TDBLogonForm(logon, parent) {
    auto* form = new QFormLayout;
    auto* pathRow = new QHBoxLayout;
    path_ = new QLineEdit;
    path_->setObjectName("edtDbfPath");
    pathRow->addWidget(path_);
    auto* browse = new QToolButton;
    browse->setObjectName("btnDbfPath");
    browse->setText("...");
    pathRow->addWidget(browse);
    form->addRow(tr("DBF Path:"), pathRow);
    format_ = new QComboBox;
    format_->setObjectName("cbbDBFFormat");
    // Item texts are format names without their "df" prefix: ControlsToOption prepends it and
    // OptionToControls strips it, so a stored name selects an item only when its unprefixed form
    // equals one of these texts.
    format_->addItems({"dBaseIII", "dBaseIV", "dBaseV", "dBaseVII", "FoxPro2", "VisualFoxPro", "HiPerSix"});
    format_->setCurrentText("dBaseVII");
    form->addRow(tr("DBF Format:"), format_);
    codePage_ = new QComboBox;
    codePage_->setObjectName("cbbCodePage");
    // Editable so any code page can be typed; the validator only lets whole numbers from 1 to
    // 65535 through, so "28591" is accepted but "cp1252" is not.
    codePage_->setEditable(true);
    codePage_->addItems({"1252", "1250", "1251", "1253", "1254", "1257", "437", "850", "852", "866", "65001"});
    codePage_->setValidator(new QIntValidator(1, 65535, codePage_));
    form->addRow(tr("Code Page:"), codePage_);
    indexFiles_ = new QComboBox;
    indexFiles_->setObjectName("cbbIndexFiles");
    indexFiles_->addItems({"NTX", "NDX"});
    indexFiles_->setToolTip(tr("Index files of dBASE III and HiPerSix tables: one file per key"));
    form->addRow(tr("Index Files:"), indexFiles_);
    lowerCaseNames_ = new QCheckBox(tr("Lower-case file names for new tables (customers.dbf)"));
    lowerCaseNames_->setObjectName("chkLowerCaseNames");
    lowerCaseNames_->setToolTip(tr("Some programs look for memo and index files only in lower case"));
    form->addRow(QString(), lowerCaseNames_);
    useUnicode_ = new QCheckBox(tr("Use Unicode"));
    useUnicode_->setObjectName("chkUseUnicode");
    useUnicode_->setChecked(true);
    form->addRow(QString(), useUnicode_);
    username_ = new QLineEdit;
    username_->setObjectName("edtUsername");
    form->addRow(tr("User Name:"), username_);
    password_ = new QLineEdit;
    password_->setObjectName("edtPassword");
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Password:"), password_);
    savePassword_ = new QCheckBox(tr("Save Password"));
    savePassword_->setObjectName("chkSavePassword");
    form->addRow(QString(), savePassword_);
    Body()->addLayout(form);

    // The picker opens at the typed path; cancelling returns an empty string, which leaves the
    // path as it was.
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, tr("DBF Path"), path_->text());
        if (!folder.isEmpty()) path_->setText(folder);
    });
}

// The static cast relies on the logon this form was built with carrying a TDBFDBLogonOption.
TDBFDBLogonOption& TDBFLogonForm::DBFOption() const { return static_cast<TDBFDBLogonOption&>(Option()); }

// Only the trimmed path is checked. An empty path and a path that is not an existing directory
// give different messages. The error_code overload reports a failing check as "not a directory"
// instead of throwing. On either failure focus goes to the path edit.
bool TDBFLogonForm::ValidateInput(std::string& message) {
    const std::string path = path_->text().trimmed().toStdString();
    if (path.empty()) message = "Please input DBF path.";
    else if (std::error_code ec; !std::filesystem::is_directory(path, ec)) message = "Path " + path + " not exists.";
    else return true;
    path_->setFocus();
    return false;
}

void TDBFLogonForm::OptionToControls() {
    const auto& option = DBFOption();
    path_->setText(Q(option.Database));
    // For example, a stored "dfFoxPro2" is normalised, then loses "df" to give "FoxPro2", which is
    // selected. A result matching no item leaves the current selection unchanged.
    std::string format = NormalizeDBFFormatName(option.DBFFormat);
    if (format.rfind("df", 0) == 0) format = format.substr(2);
    if (format_->findText(Q(format)) >= 0) format_->setCurrentText(Q(format));
    // An empty code page shows as 1252. Any index setting other than NDX (compared
    // case-insensitively) shows NTX. Only the text "True" ticks Unicode.
    codePage_->setEditText(Q(option.CodePage.empty() ? "1252" : option.CodePage));
    indexFiles_->setCurrentText(SameText(option.IndexFiles, "NDX") ? "NDX" : "NTX");
    useUnicode_->setChecked(SameText(option.UseUnicode, "True"));
    lowerCaseNames_->setChecked(option.LowerCaseFileNames);
    username_->setText(Q(option.Username));
    password_->setText(Q(option.Password));
    savePassword_->setChecked(option.SavePassword);
}

void TDBFLogonForm::ControlsToOption() {
    auto& option = DBFOption();
    option.Database = path_->text().trimmed().toStdString();
    // Stores the prefixed form, e.g. "dfdBaseVII", which is the form OptionToControls strips
    // again.
    option.DBFFormat = "df" + format_->currentText().toStdString();
    const QString codePage = codePage_->currentText().trimmed();
    // A blank code page is saved as "1252", matching what OptionToControls shows for an empty one;
    // the path is trimmed too, but user name and password are stored as typed.
    option.CodePage = codePage.isEmpty() ? "1252" : codePage.toStdString();
    option.IndexFiles = indexFiles_->currentText().toStdString();
    option.UseUnicode = useUnicode_->isChecked() ? "True" : "False";
    option.LowerCaseFileNames = lowerCaseNames_->isChecked();
    option.Username = username_->text().toStdString();
    option.Password = password_->text().toStdString();
    option.SavePassword = savePassword_->isChecked();
    option.UseSSH = false;
}

}  // namespace kalverin
