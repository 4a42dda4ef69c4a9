#pragma once
// One database side's logon: owns the data-access connection of a database
// kind, its logon option, its provider and an optional SSH tunnel, and offers
// the ways to log on (from a session file section or from command-line
// parameters) plus keeping the connection alive.

#include <functional>
#include <memory>
#include <string>

#include "base/NameValueList.h"

namespace kalverin {

class TUniConnection;
class TComponent;
class TDBLogonOption;
class TSSHConnection;

// Registers the logon option classes of the two kinds in the class registry
// (harmless when they are registered already).
void RegisterLogonOptionClasses();

class TDBLogon {
public:
    // Shows a reconnect failure to the user (a message box in the desktop
    // program, one line on standard error in a command-line run).
    using TErrorNotifier = std::function<void(const std::string& message)>;

    // Creates the provider, the connection, the tunnel and the logon option of
    // `kind` ("MsSql", "Dbf", or a provider name such as "SQL Server"), and
    // reads the connection's defaults into the option.
    explicit TDBLogon(const std::string& kind);
    ~TDBLogon();
    TDBLogon(const TDBLogon&) = delete;
    TDBLogon& operator=(const TDBLogon&) = delete;

    const std::string& GetDBType() const { return kind_; }
    TUniConnection* GetConnection() const { return connection_.get(); }
    TDBLogonOption* GetLogonOption() const { return option_.get(); }
    TSSHConnection* GetSSHConnection() const { return tunnel_.get(); }

    // Logs on with the values of `section` of the session file `fileName`,
    // through the SSH tunnel when the section asks for one. Returns whether
    // the connection is connected; fails with "Can not via ini login database ...".
    bool LogonFromIni(const std::string& fileName, const std::string& section);
    // Logs on with the command-line parameters (name=value pairs). Returns
    // whether the connection is connected; fails with "Can not via cmd login database ...".
    bool LogonFromParams(const TNameValueList& params);
    // Checks the connection with the kind's keep-alive statement (or its
    // connected state) and reconnects when it is gone; a failure to reconnect
    // goes to the error notifier. Returns whether the connection is connected.
    bool EnsureConnected();
    // Closes the connection, then the tunnel.
    void Disconnect();
    // The text that names this logon in the history, for example sa@db1:1433:sales.
    std::string GetConnectionDescription() const;

    void SetErrorNotifier(TErrorNotifier notifier) { notifier_ = std::move(notifier); }

private:
    // Opens the tunnel when the option asks for one and points the connection
    // at its local end.
    void OpenTunnel();
    void Notify(const std::string& message) const;

    std::string kind_;
    std::unique_ptr<TComponent> provider_;
    std::unique_ptr<TUniConnection> connection_;
    std::unique_ptr<TSSHConnection> tunnel_;
    std::unique_ptr<TDBLogonOption> option_;
    TErrorNotifier notifier_;
};

}  // namespace kalverin
