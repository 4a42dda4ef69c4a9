#pragma once
// The test server on the engine's fixture, shared by a test suite, and
// connections to it and to DBF folders.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestServerConnection.h"
#include "TestSupport.h"
#include "db/DBClassInit.h"
#include "db/UniConnection.h"

namespace kalverin::test {

inline std::string EngineFixture(const std::string& name) { return SourceDir() + "/tests/engine/fixtures/" + name; }

// A DBF connection on `folder`; `format` is the format CREATE TABLE gives new tables.
inline std::unique_ptr<TUniConnection> ConnectFolder(const std::string& folder, const std::string& format = "dfdBaseVII") {
    auto c = std::make_unique<TUniConnection>();
    c->SetProviderName("DBF");
    c->Database = folder;
    c->SpecificOptions().SetValue("DBFFormat", format);
    c->SpecificOptions().SetValue("Direct", "True");
    c->Connect();
    return c;
}

// A suite whose tests share one test server on the engine's fixture.
class EngineServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterDBClasses();
        server_ = new TestServerProcess({EngineFixture("engine.sql")});
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { source_ = ConnectTestServer(*server_); }

    static inline TestServerProcess* server_ = nullptr;
    std::unique_ptr<TUniConnection> source_;
};

}  // namespace kalverin::test
