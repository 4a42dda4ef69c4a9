#pragma once
// Connections for tests and benchmarks: SQL Server connections to a running
// TestServerProcess as its login, the same logon as parameters and as
// `kalverin` arguments, and DBF connections on a folder. Header only: the test-support library does not link
// the data-access layer, so only targets that link kalverin_db include it.
// Connect() throws EKalverinError as the connection does.

#include <memory>
#include <string>

#include "TestServerProcess.h"
#include "TestSupport.h"
#include "base/NameValueList.h"
#include "db/UniConnection.h"

namespace kalverin::test {

// Points `c` at the test server's database as its login with `password`,
// with server authentication; the provider stays as it is.
inline void SetTestServerLogon(TUniConnection& c, const TestServerProcess& server, const std::string& password) {
    c.Server = server.Host();
    c.Port = server.Port();
    c.Database = server.Database();
    c.Username = server.User();
    c.Password = password;
    c.SpecificOptions().SetValue("Authentication", "auServer");
}

// A SQL Server connection to the test server with `password`, not connected
// yet (a wrong password fails only on Connect()).
inline std::unique_ptr<TUniConnection> TestServerConnection(const TestServerProcess& server,
                                                            const std::string& password) {
    auto c = std::make_unique<TUniConnection>();
    c->SetProviderName("SQL Server");
    SetTestServerLogon(*c, server, password);
    return c;
}

// Points `c` at the test server with the server's own password and connects it.
inline void ConnectTestServer(TUniConnection& c, const TestServerProcess& server) {
    SetTestServerLogon(c, server, server.Password());
    c.Connect();
}

// A SQL Server connection to the test server, connected.
inline std::unique_ptr<TUniConnection> ConnectTestServer(const TestServerProcess& server) {
    auto c = TestServerConnection(server, server.Password());
    c->Connect();
    return c;
}

// The test server's logon with `password` as the logon takes parameters
// (mssql_server ... mssql_auth); an empty password stays in the list.
inline TNameValueList TestServerLogonParams(const TestServerProcess& server, const std::string& password) {
    TNameValueList p;
    p.Add("mssql_server", server.Host());
    p.Add("mssql_port", std::to_string(server.Port()));
    p.Add("mssql_database", server.Database());
    p.Add("mssql_username", server.User());
    p.Add("mssql_password", password);
    p.Add("mssql_auth", "server");
    return p;
}

// The test server's logon as `kalverin` command-line arguments, each after a
// blank: " mssql_server=... mssql_username=...". The password is left out:
// a run takes it from KALVERIN_MSSQL_PASSWORD.
inline std::string TestServerLogonArgs(const TestServerProcess& server) {
    return " mssql_server=" + server.Host() + " mssql_port=" + std::to_string(server.Port()) +
           " mssql_database=" + ShellQuote(server.Database()) +
           " mssql_auth=server mssql_username=" + ShellQuote(server.User());
}

// A DBF connection on `folder`, connected; `format` is the format CREATE
// TABLE gives new tables.
inline std::unique_ptr<TUniConnection> ConnectFolder(const std::string& folder,
                                                     const std::string& format = "dfdBaseVII") {
    auto c = std::make_unique<TUniConnection>();
    c->SetProviderName("DBF");
    c->Database = folder;
    c->SpecificOptions().SetValue("DBFFormat", format);
    c->SpecificOptions().SetValue("Direct", "True");
    c->Connect();
    return c;
}

}  // namespace kalverin::test
