#pragma once
// Switches the process locale for one test and back to "C" afterwards.

#include <clocale>
#include <string>

#include <gtest/gtest.h>

namespace kalverin::test {

class LocaleGuard {
public:
    explicit LocaleGuard(const char* name) { ok_ = std::setlocale(LC_ALL, name) != nullptr; }
    ~LocaleGuard() { std::setlocale(LC_ALL, "C"); }
    bool Ok() const { return ok_; }

private:
    bool ok_ = false;
};

}  // namespace kalverin::test

// Skips the test when the machine lacks the locale (scripts/install-deps generates it).
#define KALVERIN_REQUIRE_LOCALE(guard, name) \
    if (!(guard).Ok()) GTEST_SKIP() << "locale " << (name) << " is not installed"
