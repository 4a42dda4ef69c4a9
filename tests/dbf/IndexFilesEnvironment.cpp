// The store's tests run as a connection does: with the index file formats
// registered, once for the whole test process, so that a test passes the
// same alone and among the others.

#include <gtest/gtest.h>

#include "dbf/index/DBFIndexTableHooks.h"

namespace {

class TIndexFilesEnvironment : public ::testing::Environment {
public:
    void SetUp() override { kalverin::RegisterDBFIndexFiles(); }
};

[[maybe_unused]] const auto* const indexFiles = ::testing::AddGlobalTestEnvironment(new TIndexFilesEnvironment);

}  // namespace
