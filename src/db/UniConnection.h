#pragma once
// TUniConnection: one connection of the data-access layer. The provider name
// ("SQL Server" or "DBF") selects the driver that does the work; the other
// properties and the specific options are read by that driver when it connects.

#include <memory>
#include <string>

#include "base/NameValueList.h"

namespace kalverin {

class TUniDriverSession;

class TUniConnection {
public:
    TUniConnection();
    ~TUniConnection();
    TUniConnection(const TUniConnection&) = delete;
    TUniConnection& operator=(const TUniConnection&) = delete;

    // "SQL Server" or "DBF"; changing it on an open connection closes it.
    const std::string& ProviderName() const { return providerName_; }
    void SetProviderName(const std::string& name);

    std::string Server;
    int Port = 0;  // 0 means "not set": the driver's default port
    std::string Database;
    std::string Username;
    std::string Password;
    // Never asks for a login interactively; kept for the callers that switch it off.
    bool LoginPrompt = false;

    // Provider options as name=value: "Authentication" ("auServer"/"auWindows"),
    // "Driver" (ODBC driver name, default FreeTDS), "DSN", "TDS_Version",
    // "ClientCharset" for SQL Server; "DBFFormat", "UseUnicode", "Direct" for DBF.
    TNameValueList& SpecificOptions() { return specificOptions_; }
    const TNameValueList& SpecificOptions() const { return specificOptions_; }

    // Connects; raises with the server's own message when that fails.
    void Connect();
    void Disconnect();
    void Open() { Connect(); }
    void Close() { Disconnect(); }
    bool Connected() const;

    // The server's version text ("direct access" for the DBF store).
    std::string ServerVersion() const;

    // Runs one statement without a result set; returns the rows it affected
    // (-1 when the driver cannot tell).
    long long ExecSQL(const std::string& sql);

    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;
    // Cancels the statement another thread runs on this connection (see
    // TUniDriverSession::Cancel); does nothing when the connection is closed.
    void Cancel();
    // Breaks the connection from another thread (TUniDriverSession::Abort).
    void Abort();

    // The live driver session; raises "Connection is not open" when closed.
    TUniDriverSession& Session() const;

private:
    std::string providerName_;
    TNameValueList specificOptions_;
    std::unique_ptr<TUniDriverSession> session_;
};

// Sets `to` up to log on as `from` does: provider, server, database, user,
// password and the provider's options (not connected).
void CopyLogonSettings(const TUniConnection& from, TUniConnection& to);

}  // namespace kalverin
