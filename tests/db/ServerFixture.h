#pragma once
// The data-access tests' fixture scripts, and connections to the test server
// (TestServerConnection.h).

#include <string>

#include "TestServerConnection.h"
#include "TestSupport.h"
#include "db/DBClassInit.h"

namespace kalverin::test {

inline std::string DBFixture(const std::string& name) { return SourceDir() + "/tests/db/fixtures/" + name; }

}  // namespace kalverin::test
