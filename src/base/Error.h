#pragma once
// The one error type of Kalverin: an exception carrying an English message.
// Layers that catch an error and raise it again put their context in front.

#include <stdexcept>
#include <string>

namespace kalverin {

class EKalverinError : public std::runtime_error {
public:
    explicit EKalverinError(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// Raises an EKalverinError whose message is prefix + the message of `cause`.
[[noreturn]] void RaiseWithContext(const std::string& prefix, const std::exception& cause);

// The message of the exception being handled (inside a catch block), or
// "an unknown error" for one that is no std::exception or when none is.
std::string CaughtExceptionText();

// Fills a message template: each "%s" or "%d" in `pattern` is replaced by
// the next argument in turn, so a message keeps one fixed text with the
// names and numbers put in where they belong.
std::string FormatMessage(const std::string& pattern, std::initializer_list<std::string> args);

}  // namespace kalverin
