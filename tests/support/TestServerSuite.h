#pragma once
// A GoogleTest suite whose tests share one test server: the derived suite's
// SetUpTestSuite calls StartTestServer with its fixture scripts, and the
// server stops when the suite ends. Starting fails the way
// TestServerProcess's constructor does.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestServerProcess.h"
#include "db/DBClassInit.h"

namespace kalverin::test {

class TestServerSuite : public ::testing::Test {
protected:
    static void StartTestServer(const std::vector<std::string>& scripts) {
        RegisterDBClasses();
        server_ = new TestServerProcess(scripts);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // The running suite's server; suites run one after another.
    static inline TestServerProcess* server_ = nullptr;
};

}  // namespace kalverin::test
