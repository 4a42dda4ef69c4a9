/*
 * Builds the batch file dialog from three file fields and one read-only box per logon side, then
 * hands the entered paths to the batch-file creator. The options come from the creator each time,
 * with only the three paths taken from the fields, so the logon sides always follow the creator. A
 * single schedule handler, shared by every dialog of the process, decides whether a new script
 * also goes to the task list; without one the schedule button is disabled and the script is shown
 * as text.
 */
#include "ui/BatchFileDlg.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <fstream>
#include <sstream>

#include "db/logon/LogonOption.h"
#include "session/BatchFileCreator.h"
#include "ui/UiMessages.h"

namespace kalverin {

namespace {

// Shared by every instance; the schedule button reads it only when a dialog is built, so it has to
// be set before the dialog is made.
std::function<void(QWidget*, const std::string&)> scheduleHandler;

// Reads the whole file as bytes, for the text view after a script is written.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file name field with a "..." button that opens a file dialog.
QLineEdit* AddFileField(QFormLayout& form, QWidget* owner, const char* name, const QString& caption,
                        const QString& filter, const QString& suffix) {
    auto* row = new QHBoxLayout;
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    row->addWidget(edit);
    auto* browse = new QToolButton;
    browse->setText("...");
    row->addWidget(browse);
    form.addRow(caption, row);
    // The dialog is the connection's context, so the handler is dropped together with it.
    QObject::connect(browse, &QToolButton::clicked, owner, [owner, edit, caption, filter, suffix] {
        // Opens in save mode at the field's current text, so a file that does not exist yet can be
        // chosen; the default suffix is added when the typed name has none, and the session field
        // passes an empty one.
        QFileDialog dialog(owner, caption, edit->text(), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(suffix);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            edit->setText(dialog.selectedFiles().front());
    });
    return edit;
}

}  // namespace

void TBatchFileDlg::SetScheduleHandler(std::function<void(QWidget*, const std::string&)> handler) {
    scheduleHandler = std::move(handler);
}

TBatchFileDlg::TBatchFileDlg(TLogonBatchFileCreator& creator, QWidget* parent) : QDialog(parent), creator_(creator) {
    setWindowTitle("Create Batch File");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    session_ =
        AddFileField(*form, this, "edtSessionFile", tr("Session File"), "Session files (*.uld *.ulq *.uls *.ula)", {});
    log_ = AddFileField(*form, this, "edtLogFile", tr("Log File"), "Log files (*.log)", "log");
    batch_ = AddFileField(*form, this, "edtBatchFile", tr("Batch File"), "Batch files (*.sh)", "sh");
    layout->addLayout(form);
    // An empty session file is passed only to learn the two sides' logons; a side without an
    // option gets no box, and the source box comes first.
    const TLogonBatchOptions sides = creator_.OptionsFor({});
    for (const bool source : {true, false}) {
        const TDBLogonOption* option = source ? sides.SourceLogon : sides.DestLogon;
        if (!option) continue;
        auto* box = new QGroupBox(QString::fromStdString(TLogonBatchFileCreator::SideTitle(*option, source)));
        auto* boxLayout = new QVBoxLayout(box);
        auto* text = new QLabel(QString::fromStdString(TLogonBatchFileCreator::MaskedLogonText(*option)));
        text->setObjectName(source ? "lblSourceLogon" : "lblTargetLogon");
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        boxLayout->addWidget(text);
        layout->addWidget(box);
    }
    auto* buttons = new QDialogButtonBox;
    auto* ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("btnOK");
    schedule_ = buttons->addButton(tr("Create && Schedule Task"), QDialogButtonBox::ActionRole);
    schedule_->setObjectName("btnSchedule");
    schedule_->setEnabled(static_cast<bool>(scheduleHandler));
    auto* cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { CreateFiles(false); });
    connect(schedule_, &QPushButton::clicked, this, [this] { CreateFiles(true); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(620, 360);
}

void TBatchFileDlg::SetSessionFile(const std::string& sessionFile) {
    const TLogonBatchOptions options = creator_.OptionsFor(sessionFile);
    session_->setText(QString::fromStdString(options.SessionFile));
    log_->setText(QString::fromStdString(options.LogFile));
    batch_->setText(QString::fromStdString(options.BatchFile));
}

bool TBatchFileDlg::CreateFiles(bool schedule) {
    // The creator's options are taken afresh and only the three paths are replaced by the trimmed
    // field texts.
    TLogonBatchOptions options = creator_.OptionsFor({});
    options.SessionFile = session_->text().trimmed().toStdString();
    options.LogFile = log_->text().trimmed().toStdString();
    options.BatchFile = batch_->text().trimmed().toStdString();
    try {
        // Create reports a refusal with false and its ErrorText, other failures as exceptions;
        // either way the dialog stays open and false is returned.
        if (!creator_.Create(options)) {
            ShowError(this, options.ErrorText);
            return false;
        }
    } catch (const std::exception& e) {
        ShowError(this, e.what());
        return false;
    }
    ShowInformation(this, "File " + options.BatchFile + " Created.");
    // With schedule set but no handler, the script is shown as text just as for OK.
    if (schedule && scheduleHandler) scheduleHandler(this, options.BatchFile);
    // Shown as text inside the program: opening a script with the desktop
    // might run it instead.
    else ShowText(this, options.BatchFile, ReadText(options.BatchFile));
    // Only a written script closes the dialog.
    accept();
    return true;
}

}  // namespace kalverin
