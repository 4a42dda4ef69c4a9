#pragma once
// A test server on the data-access fixture and a connection to it.

#include <memory>

#include "TestServerProcess.h"
#include "TestSupport.h"
#include "db/DBClassInit.h"
#include "db/UniConnection.h"

namespace kalverin::test {

inline std::string DBFixture(const std::string& name) { return SourceDir() + "/tests/db/fixtures/" + name; }

inline std::unique_ptr<TUniConnection> ConnectTo(const TestServerProcess& server, const std::string& password) {
    auto c = std::make_unique<TUniConnection>();
    c->SetProviderName("SQL Server");
    c->Server = server.Host();
    c->Port = server.Port();
    c->Database = server.Database();
    c->Username = server.User();
    c->Password = password;
    c->SpecificOptions().SetValue("Authentication", "auServer");
    return c;
}

// Points a connection at the test server and connects it.
inline void ConnectToServer(TUniConnection& c, const TestServerProcess& server) {
    c.Server = server.Host();
    c.Port = server.Port();
    c.Database = server.Database();
    c.Username = server.User();
    c.Password = server.Password();
    c.SpecificOptions().SetValue("Authentication", "auServer");
    c.Connect();
}

}  // namespace kalverin::test
