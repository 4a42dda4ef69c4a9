#pragma once
// The test server on the engine's fixture, shared by a test suite, with a
// connection to it for each test (connections: TestConnections.h).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestConnections.h"
#include "TestServerSuite.h"
#include "TestSupport.h"
#include "db/DBClassInit.h"
#include "db/UniConnection.h"

namespace kalverin::test {

inline std::string EngineFixture(const std::string& name) { return SourceDir() + "/tests/engine/fixtures/" + name; }

// A suite whose tests share one test server on the engine's fixture.
class EngineServerTest : public TestServerSuite {
protected:
    static void SetUpTestSuite() { StartTestServer({EngineFixture("engine.sql")}); }
    void SetUp() override { source_ = ConnectTestServer(*server_); }

    std::unique_ptr<TUniConnection> source_;
};

}  // namespace kalverin::test
