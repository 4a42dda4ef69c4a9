/*
 * Provides the MS SQL logon form and a helper that lists a server's databases. The constructor
 * builds three tabs: server and account, encryption and driver, and SSH tunnel. It links their
 * controls so fields that do not apply are disabled. OptionToControls and ControlsToOption copy
 * between the widgets and the side's TMsSqlDBLogonOption, filling defaults for empty values. The
 * database combo fetches its list only when it opens: FetchDatabases validates the input, writes
 * the controls to the option, then calls ListServerDatabases, which opens a connection, through an
 * SSH tunnel when asked, without a database.
 */
#include "ui/MsSqlLogonForm.h"

#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "db/DBObjectFactory.h"
#include "db/UniConnection.h"
#include "db/logon/DBLogon.h"
#include "db/logon/LogonHistory.h"
#include "db/logon/MsSqlDBLogonOption.h"
#include "db/logon/SSHConnection.h"
#include "ui/UiMessages.h"

namespace kalverin {

namespace {

// A combo box that asks for its items just before its list opens.
class TFetchingComboBox : public QComboBox {
public:
    // Called, when set, right before the list is shown, so its items can be replaced first.
    std::function<void()> BeforePopup;
    void showPopup() override {
        if (BeforePopup) BeforePopup();
        QComboBox::showPopup();
    }
};

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string LocalHostName() {
    // The buffer starts zeroed and only size-1 bytes go to gethostname, so the last byte always
    // stays a terminator even when the name is cut short.
    char name[256] = {};
    // On failure the loopback address is used instead of a host name.
    if (gethostname(name, sizeof name - 1) != 0) return "127.0.0.1";
    return name;
}

}  // namespace

std::vector<std::string> ListServerDatabases(const TMsSqlDBLogonOption& option,
                                             const std::function<bool(const std::string&)>& confirmHostKey) {
    auto connection = TDBObjectFactory::CreateConnection("MsSql");
    TSSHConnection tunnel;
    tunnel.SetHostKeyConfirm(confirmHostKey);
    option.ApplyToConnectionAndTunnel(*connection, tunnel);
    // The database is cleared so the connection goes to the server's default database; a typed
    // name that does not exist yet cannot make the listing fail.
    connection->Database.clear();
    // The tunnel is opened only for SSH logons; confirmHostKey answers the tunnel's host-key
    // question and returning false refuses the key.
    if (option.UseSSH) OpenTunnelFor(*connection, tunnel);
    connection->Connect();
    std::vector<std::string> names;
    // If listing fails, the connection is closed before the exception goes on to the caller.
    try {
        names = TDBObjectFactory::CreateDBDictionary(connection.get())->GetDatabaseNames();
    } catch (...) {
        connection->Disconnect();
        throw;
    }
    connection->Disconnect();
    tunnel.Close();
    return names;
}

TMsSqlLogonForm::TMsSqlLogonForm(TDBLogon& logon, QWidget* parent) : TDBLogonForm(logon, parent) {
    auto* tabs = new QTabWidget;
    auto* general = new QWidget;
    auto* form = new QFormLayout(general);
    // The defaults shown before any option is loaded are the loopback address, port 1433 and
    // database "master".
    server_ = new QLineEdit("127.0.0.1");
    server_->setObjectName("edServer");
    form->addRow(tr("Server:"), server_);
    port_ = new QLineEdit("1433");
    port_->setObjectName("edtPort");
    form->addRow(tr("Port:"), port_);
    authentication_ = new QComboBox;
    authentication_->setObjectName("cbbAuthentication");
    authentication_->addItems({WindowsAuthentication, ServerAuthentication});
    form->addRow(tr("Authentication:"), authentication_);
    username_ = new QLineEdit;
    username_->setObjectName("edUsername");
    form->addRow(tr("User Name:"), username_);
    password_ = new QLineEdit;
    password_->setObjectName("edPassword");
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Password:"), password_);
    savePassword_ = new QCheckBox(tr("Save Password"));
    savePassword_->setObjectName("chkSavePassword");
    form->addRow(QString(), savePassword_);
    auto* database = new TFetchingComboBox;
    // Opening the list runs FetchDatabases, so the server is queried only when the user asks for
    // the list.
    database->BeforePopup = [this] { FetchDatabases(); };
    database_ = database;
    database_->setObjectName("cbbDatabase");
    database_->setEditable(true);
    database_->setEditText("master");
    form->addRow(tr("Database:"), database_);
    tabs->addTab(general, tr("General"));

    auto* security = new QWidget;
    auto* securityForm = new QFormLayout(security);
    encryption_ = new QComboBox;
    encryption_->setObjectName("cbbEncryption");
    // Each item carries its encryption value as item data. ValidateInput, OptionToControls and
    // ControlsToOption read and find by that data, not by the caption.
    encryption_->addItem(tr("On (when the server offers it)"), EncryptionOn);
    encryption_->addItem(tr("Required"), EncryptionRequired);
    encryption_->addItem(tr("Off"), EncryptionOff);
    securityForm->addRow(tr("Encryption:"), encryption_);
    trustCertificate_ = new QCheckBox(tr("Trust the server certificate without checking it"));
    trustCertificate_->setObjectName("chkTrustServerCertificate");
    // Checked by default, so the CA file and certificate host fields start disabled.
    trustCertificate_->setChecked(true);
    securityForm->addRow(QString(), trustCertificate_);
    caFile_ = new QLineEdit;
    caFile_->setObjectName("edCAFile");
    caFile_->setPlaceholderText(tr("empty: the system's certificates"));
    securityForm->addRow(tr("CA File:"), caFile_);
    certificateHost_ = new QLineEdit;
    certificateHost_->setObjectName("edHostNameInCertificate");
    certificateHost_->setPlaceholderText(tr("empty: the server name"));
    securityForm->addRow(tr("Host Name in Certificate:"), certificateHost_);
    driver_ = new QLineEdit;
    driver_->setObjectName("edDriver");
    driver_->setPlaceholderText("FreeTDS");
    securityForm->addRow(tr("ODBC Driver:"), driver_);
    dsn_ = new QLineEdit;
    dsn_->setObjectName("edDSN");
    securityForm->addRow(tr("Data Source (DSN):"), dsn_);
    tabs->addTab(security, tr("Encryption"));

    auto* ssh = new QWidget;
    auto* sshForm = new QFormLayout(ssh);
    useSSH_ = new QCheckBox(tr("Use SSH Tunnel"));
    useSSH_->setObjectName("chkUseSSH");
    sshForm->addRow(QString(), useSSH_);
    sshHost_ = new QLineEdit;
    sshHost_->setObjectName("edSSHHost");
    sshForm->addRow(tr("SSH Host:"), sshHost_);
    sshPort_ = new QSpinBox;
    sshPort_->setObjectName("edSSHPort");
    // The spin box keeps the SSH port between 1 and 65535; OptionToControls shows 22 for a stored
    // port of 0 or less.
    sshPort_->setRange(1, 65535);
    sshPort_->setValue(22);
    sshForm->addRow(tr("SSH Port:"), sshPort_);
    sshUser_ = new QLineEdit;
    sshUser_->setObjectName("edSSHUserName");
    sshForm->addRow(tr("SSH User Name:"), sshUser_);
    sshPassword_ = new QLineEdit;
    sshPassword_->setObjectName("edSSHPassword");
    sshPassword_->setEchoMode(QLineEdit::Password);
    sshForm->addRow(tr("SSH Password:"), sshPassword_);
    sshSavePassword_ = new QCheckBox(tr("Save SSH Password"));
    sshSavePassword_->setObjectName("chkSSHSavePassword");
    sshForm->addRow(QString(), sshSavePassword_);
    tabs->addTab(ssh, tr("SSH Tunnel"));
    Body()->addWidget(tabs);

    // A database chosen from the list after connecting is used at once.
    connect(database_, &QComboBox::activated, this, [this] {
        // Picking a database while connected reconnects at once if the fields now differ; nothing
        // happens while unconnected.
        if (IsConnected()) ConnectIfChanged();
    });
    connect(authentication_, &QComboBox::currentTextChanged, this, [this] { UpdateAuthenticationState(); });
    connect(useSSH_, &QCheckBox::toggled, this, [this] { UpdateSSHState(); });
    connect(trustCertificate_, &QCheckBox::toggled, this, [this] { UpdateCertificateState(); });
    // Run once here so the enabled states match the default values before any option is loaded.
    UpdateAuthenticationState();
    UpdateSSHState();
    UpdateCertificateState();
}

TMsSqlDBLogonOption& TMsSqlLogonForm::MsSqlOption() const { return static_cast<TMsSqlDBLogonOption&>(Option()); }

void TMsSqlLogonForm::UpdateAuthenticationState() {
    // User name, password and save-password are enabled only under server authentication; Windows
    // authentication disables them.
    const bool server = authentication_->currentText() == ServerAuthentication;
    username_->setEnabled(server);
    password_->setEnabled(server);
    savePassword_->setEnabled(server);
}

void TMsSqlLogonForm::UpdateSSHState() {
    for (QWidget* w : std::initializer_list<QWidget*>{sshHost_, sshPort_, sshUser_, sshPassword_, sshSavePassword_})
        w->setEnabled(useSSH_->isChecked());
}

void TMsSqlLogonForm::UpdateCertificateState() {
    // The CA file and the host name matter only when the certificate is checked.
    caFile_->setEnabled(!trustCertificate_->isChecked());
    certificateHost_->setEnabled(!trustCertificate_->isChecked());
}

void TMsSqlLogonForm::ProposeDefaults() {
    auto& option = MsSqlOption();
    if (option.Server.empty()) option.Server = LocalHostName();
}

bool TMsSqlLogonForm::ValidateInput(std::string& message) {
    if (server_->text().trimmed().isEmpty()) {
        message = "Please input Server.";
        server_->setFocus();
        return false;
    }
    // A throwaway option holds just the encryption, trust, driver and DSN fields, so SecurityError
    // can judge that combination without touching the side's real option.
    TMsSqlDBLogonOption check;
    check.Encryption = encryption_->currentData().toString().toStdString();
    check.TrustServerCertificate = trustCertificate_->isChecked();
    check.Driver = driver_->text().trimmed().toStdString();
    check.DSN = dsn_->text().trimmed().toStdString();
    message = check.SecurityError();
    if (!message.empty()) {
        // A non-empty SecurityError text fails validation, and focus moves to the encryption
        // combo.
        encryption_->setFocus();
        return false;
    }
    return true;
}

void TMsSqlLogonForm::OptionToControls() {
    const auto& option = MsSqlOption();
    server_->setText(Q(option.Server));
    // An empty stored port shows as 1433 and an empty database as "master".
    port_->setText(Q(option.Port.empty() ? "1433" : option.Port));
    const bool server = option.UsesServerAuthentication();
    authentication_->setCurrentText(server ? ServerAuthentication : WindowsAuthentication);
    username_->setText(Q(option.Username));
    password_->setText(Q(option.Password));
    savePassword_->setChecked(option.SavePassword);
    database_->setEditText(Q(option.Database.empty() ? "master" : option.Database));
    const int level = encryption_->findData(Q(option.Encryption));
    // An encryption value that matches no item falls back to index 0, "On (when the server offers
    // it)".
    encryption_->setCurrentIndex(level >= 0 ? level : 0);
    trustCertificate_->setChecked(option.TrustServerCertificate);
    caFile_->setText(Q(option.CAFile));
    certificateHost_->setText(Q(option.HostNameInCertificate));
    driver_->setText(Q(option.Driver));
    dsn_->setText(Q(option.DSN));
    useSSH_->setChecked(option.UseSSH);
    sshHost_->setText(Q(option.SSH().SSHHost));
    sshPort_->setValue(option.SSH().SSHPort > 0 ? option.SSH().SSHPort : 22);
    sshUser_->setText(Q(option.SSH().SSHUserName));
    sshPassword_->setText(Q(option.SSH().SSHPassword));
    sshSavePassword_->setChecked(option.SSH().SSHSavePassword);
    // The enabled states are updated again because setting the values above may not fire the
    // linked signals, for example when a value is unchanged.
    UpdateAuthenticationState();
    UpdateSSHState();
    UpdateCertificateState();
}

void TMsSqlLogonForm::ControlsToOption() {
    auto& option = MsSqlOption();
    option.Server = server_->text().trimmed().toStdString();
    option.Port = port_->text().trimmed().toStdString();
    // The authentication is stored as the combo's visible text.
    option.Authentication = authentication_->currentText().toStdString();
    // User names and passwords are stored untrimmed, since spaces may belong to them; the other
    // text fields are trimmed.
    option.Username = username_->text().toStdString();
    option.Password = password_->text().toStdString();
    option.SavePassword = savePassword_->isChecked();
    option.Database = database_->currentText().trimmed().toStdString();
    option.Encryption = encryption_->currentData().toString().toStdString();
    option.TrustServerCertificate = trustCertificate_->isChecked();
    option.CAFile = caFile_->text().trimmed().toStdString();
    option.HostNameInCertificate = certificateHost_->text().trimmed().toStdString();
    option.Driver = driver_->text().trimmed().toStdString();
    option.DSN = dsn_->text().trimmed().toStdString();
    option.UseSSH = useSSH_->isChecked();
    option.SSH().SSHHost = sshHost_->text().trimmed().toStdString();
    option.SSH().SSHPort = sshPort_->value();
    option.SSH().SSHUserName = sshUser_->text().toStdString();
    option.SSH().SSHPassword = sshPassword_->text().toStdString();
    option.SSH().SSHSavePassword = sshSavePassword_->isChecked();
}

void TMsSqlLogonForm::FetchDatabases() {
    // A second opening with the same combo text as after the last fetch reuses the list; changing
    // the text forces a new query.
    if (fetched_ && database_->currentText() == textAtFetch_) return;
    std::string message;
    if (!ValidateInput(message)) {
        ShowError(this, message);
        return;
    }
    // The option is updated from the controls before listing, so it holds the current fields even
    // when the listing then fails.
    ControlsToOption();
    const QString typed = database_->currentText();
    std::vector<std::string> names;
    try {
        names = ListServerDatabases(
            MsSqlOption(), [this](const std::string& question) { return AskOkCancel(this, question, "SSH Host Key"); });
    } catch (const std::exception& e) {
        ShowError(this, e.what());
        return;
    }
    database_->clear();
    for (const auto& name : names) database_->addItem(Q(name));
    const int index = database_->findText(typed);
    // The typed name stays selected if the server has it. For example, typing "Sales" with names
    // "master" and "Sales" selects index 1; an unknown name selects the first database.
    database_->setCurrentIndex(index >= 0 ? index : 0);
    fetched_ = true;
    // The text actually shown after selection is remembered, so the cache check at the top
    // compares against what the user sees.
    textAtFetch_ = database_->currentText();
}

}  // namespace kalverin
