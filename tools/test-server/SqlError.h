#pragma once
// An error to be answered the way SQL Server answers it: an ERROR token with
// the server's message number, state, severity class and text.

#include <stdexcept>
#include <string>

namespace kalverin::tds {

class ESqlServerError : public std::runtime_error {
public:
    ESqlServerError(int number, std::string text, int severity = 16, int state = 1)
        : std::runtime_error(text), number_(number), severity_(severity), state_(state) {}
    int Number() const { return number_; }
    int Severity() const { return severity_; }
    int State() const { return state_; }

private:
    int number_;
    int severity_;
    int state_;
};

}  // namespace kalverin::tds
