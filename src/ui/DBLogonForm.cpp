/*
 * Base logon form shared by the provider forms. It has a "Recent" list of saved logons at the top,
 * a body layout that derived forms fill with their controls, and a status label with Help and
 * Connect buttons at the bottom. Derived forms supply ValidateInput, OptionToControls and
 * ControlsToOption, and Connect runs them around opening the connection and recording it in the
 * logon history. The filling_ flag stops programmatic changes to the Recent list from reloading an
 * entry. connectedWith_ holds the field values of the last successful connect, which
 * ConnectIfChanged compares against.
 */
#include "ui/DBLogonForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "db/UniConnection.h"
#include "db/logon/DBLogon.h"
#include "db/logon/LogonHistory.h"
#include "db/logon/LogonOption.h"
#include "db/logon/SSHConnection.h"
#include "ui/HelpPages.h"
#include "ui/UiMessages.h"

namespace kalverin {

TDBLogonForm::TDBLogonForm(TDBLogon& logon, QWidget* parent) : QWidget(parent), logon_(logon) {
    auto* layout = new QVBoxLayout(this);
    auto* recentRow = new QHBoxLayout;
    recentRow->addWidget(new QLabel(tr("Recent:")));
    recent_ = new QComboBox;
    recent_->setObjectName("cbbRecentDatabases");
    recent_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    recentRow->addWidget(recent_);
    layout->addLayout(recentRow);
    body_ = new QVBoxLayout;
    layout->addLayout(body_);
    layout->addStretch();
    auto* bottom = new QHBoxLayout;
    status_ = new QLabel;
    status_->setObjectName("lblConnect");
    bottom->addWidget(status_, 1);
    help_ = new QPushButton(tr("Help"));
    help_->setObjectName("btnHelp");
    bottom->addWidget(help_);
    connect_ = new QPushButton(tr("Connect"));
    connect_->setObjectName("btnConnect");
    bottom->addWidget(connect_);
    layout->addLayout(bottom);

    connect(connect_, &QPushButton::clicked, this, [this] { Connect(); });
    connect(help_, &QPushButton::clicked, this, [this] { OpenHelp(); });
    connect(recent_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (!filling_ && !text.isEmpty()) LoadHistoryEntry(text.toStdString());
    });
    // Host-key questions raised while connecting appear as an OK/Cancel box over this form, and
    // its answer is returned to the SSH connection.
    logon_.GetSSHConnection()->SetHostKeyConfirm(
        [this](const std::string& question) { return AskOkCancel(this, question, "SSH Host Key"); });
}

TDBLogonOption& TDBLogonForm::Option() const { return *logon_.GetLogonOption(); }

std::string TDBLogonForm::ProviderName() const { return Option().GetProviderName(); }

bool TDBLogonForm::IsConnected() const { return logon_.GetConnection()->Connected(); }

// Switch-logon mode hides the buttons and status; config mode relabels Connect as "Test
// Connection" and adds 16 pixels so the longer label fits.
void TDBLogonForm::SetUseMode(TFormUseMode mode) {
    mode_ = mode;
    const bool hidden = mode == TFormUseMode::fumSwitchLogon;
    connect_->setVisible(!hidden);
    help_->setVisible(!hidden);
    status_->setVisible(!hidden);
    if (mode == TFormUseMode::fumConfig) {
        connect_->setText(tr("Test Connection"));
        connect_->setMinimumWidth(connect_->sizeHint().width() + 16);
    } else {
        connect_->setText(tr("Connect"));
    }
    if (mode == TFormUseMode::fumSingleLogon) setWindowTitle("Logon - Kalverin");
    RefreshStatus();
}

// With no saved logon under this provider's root, defaults are proposed and shown. Otherwise the
// entry picked for side_ is selected with filling_ set and then loaded once explicitly, so the
// change signal does not load it a second time.
void TDBLogonForm::InitForm() {
    const std::string root = Option().GetRegistryRoot();
    const std::vector<std::string> entries = ListLogonHistory(root);
    filling_ = true;
    recent_->clear();
    for (const auto& entry : entries) recent_->addItem(QString::fromStdString(entry));
    filling_ = false;
    if (entries.empty()) {
        ProposeDefaults();
        OptionToControls();
    } else {
        const std::string first = InitialHistoryEntry(root, side_);
        filling_ = true;
        recent_->setCurrentText(QString::fromStdString(first));
        filling_ = false;
        LoadHistoryEntry(first);
    }
    RefreshStatus();
}

// A failed load reports the error and leaves the controls showing their previous values.
void TDBLogonForm::LoadHistoryEntry(const std::string& entry) {
    try {
        Option().LoadFromRegistry(entry);
    } catch (const std::exception& e) {
        ShowError(this, e.what());
        return;
    }
    OptionToControls();
}

void TDBLogonForm::SetStatus(const QString& text, const QColor& color) {
    status_->setText(text);
    QPalette palette = status_->palette();
    palette.setColor(QPalette::WindowText, color);
    status_->setPalette(palette);
}

// In config mode a connection reads "Successful!" and no connection shows nothing, so a test
// result is not mixed with a plain state.
void TDBLogonForm::RefreshStatus() {
    const QColor text = palette().color(QPalette::WindowText);
    if (IsConnected())
        SetStatus(mode_ == TFormUseMode::fumConfig ? tr("Successful!") : tr("Connected."), Qt::darkGreen);
    else SetStatus(mode_ == TFormUseMode::fumConfig ? QString() : tr("Not Connected."), text);
}

// The option is written from the controls only after validation passes.
bool TDBLogonForm::Connect() {
    std::string message;
    if (!ValidateInput(message)) {
        SetStatus(tr("Cannot Connect."), Qt::red);
        ShowError(this, message);
        return false;
    }
    SetStatus(tr("Connecting ..."), palette().color(QPalette::WindowText));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Repaints the "Connecting ..." status before the blocking open, without handling clicks or
    // keys meanwhile.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    try {
        ControlsToOption();
        OpenConnectionWithTunnel(Option(), *logon_.GetConnection(), *logon_.GetSSHConnection());
        const std::string description = RememberLogon(Option(), *logon_.GetConnection(), side_);
        // The history description is added at the top only if missing, then selected with filling_
        // set so the entry just saved is not reloaded over the controls.
        filling_ = true;
        if (recent_->findText(QString::fromStdString(description)) < 0)
            recent_->insertItem(0, QString::fromStdString(description));
        recent_->setCurrentText(QString::fromStdString(description));
        filling_ = false;
    } catch (const std::exception& e) {
        // The wait cursor is restored on both the failure and success paths, since the override
        // stays until restored.
        QApplication::restoreOverrideCursor();
        SetStatus(tr("Cannot Connect."), Qt::red);
        ShowError(this, e.what() + ExtraErrorText());
        return false;
    }
    QApplication::restoreOverrideCursor();
    // The snapshot is taken after a successful connect only, so a failed attempt keeps the
    // previous one.
    connectedWith_ = FieldsText();
    RefreshStatus();
    emit connected();
    // A single-logon form closes itself only when it is its own top-level window, not when
    // embedded in another.
    if (mode_ == TFormUseMode::fumSingleLogon && window() == this) close();
    return true;
}

// Returns true without reconnecting while connected with unchanged fields. Connected with changed
// fields means reconnect. Not connected returns false without trying.
bool TDBLogonForm::ConnectIfChanged() {
    if (IsConnected() && FieldsText() == connectedWith_) return true;
    return IsConnected() ? Connect() : false;
}

// Collects line-edit and combo-box texts and "1"/"0" for checkable buttons, in findChildren order,
// skipping Recent. For example, a path "/data", format "dBaseVII" and an unticked box give
// "/data\ndBaseVII\n0".
std::string TDBLogonForm::FieldsText() const {
    QStringList values;
    for (const QWidget* field : findChildren<QWidget*>()) {
        if (field == recent_) continue;
        if (const auto* edit = qobject_cast<const QLineEdit*>(field)) values << edit->text();
        else if (const auto* combo = qobject_cast<const QComboBox*>(field)) values << combo->currentText();
        else if (const auto* box = qobject_cast<const QAbstractButton*>(field); box && box->isCheckable())
            values << (box->isChecked() ? "1" : "0");
    }
    return values.join('\n').toStdString();
}

// Enter connects only while the Connect button is visible and not in config mode; every other key
// goes to QWidget.
void TDBLogonForm::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // In a settings dialog (fumConfig) Enter stays the dialog's own.
    if (!enter || !connect_->isVisible() || mode_ == TFormUseMode::fumConfig) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    Connect();
}

void TDBLogonForm::OpenHelp() { OpenHelpPage(LogonHelpPage(ProviderName())); }

}  // namespace kalverin
