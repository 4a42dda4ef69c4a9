// Warnings of the store's clean-up paths reach the installed handler with
// their cause, and never raise.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "dbf/formats/DBFWarnings.h"

namespace kalverin {
namespace {

TEST(DBFWarnings, ACaughtFailureIsWarnedWithItsCause) {
    std::vector<std::string> told;
    SetDBFWarningHandler([&](const std::string& text) { told.push_back(text); });
    try {
        throw std::runtime_error("disk full");
    } catch (...) {
        DBFWarningOfCaught("The copy could not be closed");
    }
    try {
        throw 42;
    } catch (...) {
        DBFWarningOfCaught("Tables could not be closed");
    }
    DBFWarningOfCaught("Outside a catch block");
    // A handler that fails does not make the clean-up fail.
    SetDBFWarningHandler([](const std::string&) { throw std::runtime_error("handler broke"); });
    EXPECT_NO_THROW(DBFWarningOfCaught("Once more"));
    SetDBFWarningHandler({});
    EXPECT_EQ(told, (std::vector<std::string>{"The copy could not be closed: disk full",
                                              "Tables could not be closed: an unknown error",
                                              "Outside a catch block: an unknown error"}));
}

}  // namespace
}  // namespace kalverin
