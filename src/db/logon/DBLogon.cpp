/*
 * Builds and runs one side's logon. The constructor creates the provider, the connection, the
 * tunnel and the option from the kind name. Each logon method loads the option, applies it to the
 * connection and the tunnel, opens the tunnel when asked, and connects between the option's
 * BeforeConnect and AfterConnect hooks. A failed logon is rethrown with a message that names the
 * database. EnsureConnected checks the link with the kind's keep-alive statement and reconnects
 * when it is gone; it reports a failure through the notifier or standard error instead of
 * throwing.
 */
#include "db/logon/DBLogon.h"

#include <iostream>

#include "base/DBKind.h"
#include "base/Error.h"
#include "base/IniFile.h"
#include "base/RttiUtil.h"
#include "db/DBHelper.h"
#include "db/DBObjectFactory.h"
#include "db/UniConnection.h"
#include "db/UniQuery.h"
#include "db/logon/DBFDBLogonOption.h"
#include "db/logon/LogonHistory.h"
#include "db/logon/MsSqlDBLogonOption.h"
#include "db/logon/SSHConnection.h"
#include "log/Log.h"

namespace kalverin {

namespace {

TLogger* Logger() { return TLog::GetLogger(); }

}  // namespace

// The constructor creates the option object by class name through the type registry, so these
// registrations are how the two kinds' option classes can be found.
void RegisterLogonOptionClasses() {
    TRttiUtil::RegisterType<TMsSqlDBLogonOption>();
    TRttiUtil::RegisterType<TDBFDBLogonOption>();
}

TDBLogon::TDBLogon(const std::string& kind) : kind_(kind) {
    provider_ = TRttiUtil::CreateComponent(ProviderClassName(kind), nullptr);
    connection_ = TDBObjectFactory::CreateConnection(kind);
    tunnel_ = std::make_unique<TSSHConnection>();
    // The option class name is built from the kind plus "DBLogonOption"; the option then takes the
    // new connection's defaults.
    option_ = TRttiUtil::CreateObjectAs<TDBLogonOption>(MakeKindClassName(kind, "DBLogonOption"));
    option_->ReadFromConnection(*connection_);
}

// The option goes first. The connection is disconnected while the tunnel still exists, and only
// then are the tunnel, the provider and the connection released. A throwing Disconnect is logged
// as a warning, because a destructor must not let it escape.
TDBLogon::~TDBLogon() {
    option_.reset();
    try {
        // Closing flushes the tables: a disk out of space fails it again.
        if (connection_) connection_->Disconnect();
    } catch (...) {
        LogCaughtException(TLogLevel::Warn, "TDBLogon: the connection could not be closed");
    }
    tunnel_.reset();
    provider_.reset();
    connection_.reset();
}

void TDBLogon::OpenTunnel() { OpenTunnelFor(*connection_, *tunnel_); }

bool TDBLogon::LogonFromIni(const std::string& fileName, const std::string& section) {
    const std::string prefix = "Can not via ini login database ";
    Logger()->Debug("TDBLogon.LogonFromIni [" + section + "] of " + fileName);
    try {
        option_->LoadFromIni(fileName, section);
    } catch (const std::exception& e) {
        // A load failure is reported with the section's Database value read straight from the
        // file, since the connection has not been given the loaded values yet.
        RaiseWithContext(prefix + TIniFile(fileName, false).ReadString(section, "Database") + ". ", e);
    }
    // The environment password is filled in after loading and before the masked batch text is
    // logged, so the log shows the final values with the passwords hidden.
    option_->FillPasswordsFromEnvironment();
    Logger()->Debug("TDBLogon.LogonFromIni" + option_->GetMaskedBatchText());
    // The old connection and tunnel are closed first, so that the new values take effect on the
    // next connect.
    connection_->Disconnect();
    tunnel_->Close();
    option_->ApplyToConnectionAndTunnel(*connection_, *tunnel_);
    // The tunnel opens only after the option has been applied: OpenTunnel takes its destination
    // from the connection's applied port and then points the connection at the tunnel's local end.
    if (option_->UseSSH) {
        try {
            OpenTunnel();
        } catch (const std::exception& e) {
            RaiseWithContext(prefix + connection_->Database + ". At SSH connect: ", e);
        }
    }
    try {
        option_->BeforeConnect(*connection_);
        connection_->Connect();
    } catch (const std::exception& e) {
        // Closing the tunnel here means a failed connect leaves no tunnel open.
        tunnel_->Close();
        RaiseWithContext(prefix + connection_->Database + ". ", e);
    }
    option_->AfterConnect(*connection_);
    return connection_->Connected();
}

bool TDBLogon::LogonFromParams(const TNameValueList& params) {
    // The parameters are loaded and applied as in LogonFromIni; only the connect step is wrapped,
    // with "Can not via cmd login database" and the database name in front.
    option_->LoadFromParams(params);
    option_->FillPasswordsFromEnvironment();
    Logger()->Debug("TDBLogon.LogonFromParams" + option_->GetMaskedBatchText());
    connection_->Disconnect();
    tunnel_->Close();
    option_->ApplyToConnectionAndTunnel(*connection_, *tunnel_);
    try {
        option_->BeforeConnect(*connection_);
        connection_->Connect();
    } catch (const std::exception& e) {
        RaiseWithContext("Can not via cmd login database " + connection_->Database + ". ", e);
    }
    option_->AfterConnect(*connection_);
    return connection_->Connected();
}

bool TDBLogon::EnsureConnected() {
    bool alive = false;
    // The kind's keep-alive statement, or none when the connected state can be trusted.
    const std::string statement = TDBObjectFactory::CreateDBHelper(kind_)->GetKeepAliveSQL();
    if (statement.empty()) {
        alive = connection_->Connected();
    } else if (connection_->Connected()) {
        try {
            TUniQuery query(connection_.get());
            query.SQL = statement;
            query.Open();
            query.Close();
            alive = true;
        } catch (const std::exception& e) {
            Logger()->Debug("TDBLogon.EnsureConnected keep-alive failed: " + std::string(e.what()));
        }
    }
    if (alive) return true;

    try {
        // With SSH the option is applied again before the tunnel reopens, because OpenTunnelFor
        // reads the connection's port as the tunnel's destination and then replaces the server and
        // port with the local end.
        connection_->Disconnect();
        // A connection through the tunnel needs the tunnel back first.
        if (option_->UseSSH) {
            tunnel_->Close();
            option_->ApplyToConnectionAndTunnel(*connection_, *tunnel_);
            OpenTunnel();
        }
        connection_->Connect();
    } catch (const std::exception& e) {
        // A reconnect failure is reported rather than thrown; the caller sees it as a false
        // return.
        Notify(e.what());
    }
    return connection_->Connected();
}

void TDBLogon::Disconnect() {
    connection_->Disconnect();
    tunnel_->Close();
}

std::string TDBLogon::GetConnectionDescription() const { return option_->GetConnectionDescription(*connection_); }

void TDBLogon::Notify(const std::string& message) const {
    // The message is always logged as an error; the notifier gets it when one is set, standard
    // error otherwise.
    Logger()->Error(message);
    if (notifier_) notifier_(message);
    else std::cerr << message << std::endl;
}

}  // namespace kalverin
