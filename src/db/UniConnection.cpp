/*
 * Fronts a connection with a driver session that is created from the provider name on the first
 * Connect. Statements and transactions are passed to that session. The session is kept across
 * Disconnect and is replaced only when the provider name changes. Session() guards calls that need
 * an open connection, while Cancel and Abort work on whatever session exists.
 */
#include "db/UniConnection.h"

#include "base/Error.h"
#include "db/UniDriver.h"
#include "log/Log.h"

namespace kalverin {

TUniConnection::TUniConnection() = default;

// A destructor must not let an exception escape, so close errors are caught and logged.
TUniConnection::~TUniConnection() {
    try {
        Disconnect();
    } catch (...) {
        // A connection that fails to close while going away can only log it.
        LogCaughtException(TLogLevel::Debug, "TUniConnection: closing the connection failed");
    }
}

void TUniConnection::SetProviderName(const std::string& name) {
    if (name == providerName_) return;
    // The old session is closed and then dropped, so the next Connect builds the new provider's
    // driver.
    Disconnect();
    session_.reset();
    providerName_ = name;
}

void TUniConnection::Connect() {
    // Calling Connect on an open connection does nothing.
    if (Connected()) return;
    // CreateDriverSession raises for an unknown provider name, and session_ then stays empty.
    if (!session_) session_ = CreateDriverSession(providerName_);
    session_->Connect(*this);
}

void TUniConnection::Disconnect() {
    if (session_) session_->Disconnect();
}

bool TUniConnection::Connected() const { return session_ && session_->Connected(); }

TUniDriverSession& TUniConnection::Session() const {
    if (!Connected())
        throw EKalverinError("Connection is not open (" + providerName_ +
                             (Database.empty() ? std::string() : ", database " + Database) + ")");
    return *session_;
}

std::string TUniConnection::ServerVersion() const { return Session().ServerVersion(); }

long long TUniConnection::ExecSQL(const std::string& sql) { return Session().Execute(sql, {}); }

void TUniConnection::StartTransaction() { Session().StartTransaction(); }
void TUniConnection::Commit() { Session().Commit(); }
void TUniConnection::Rollback() { Session().Rollback(); }
void TUniConnection::Cancel() {
    if (session_) session_->Cancel();
}

void TUniConnection::Abort() {
    if (session_) session_->Abort();
}

// Returns false on a closed connection instead of raising as Session() does.
bool TUniConnection::InTransaction() const { return Connected() && session_->InTransaction(); }

void CopyLogonSettings(const TUniConnection& from, TUniConnection& to) {
    to.SetProviderName(from.ProviderName());
    to.Server = from.Server;
    to.Port = from.Port;
    to.Database = from.Database;
    to.Username = from.Username;
    to.Password = from.Password;
    to.LoginPrompt = from.LoginPrompt;
    // SetProviderName above closes `to` when its provider differs.
    to.SpecificOptions() = from.SpecificOptions();
}

}  // namespace kalverin
