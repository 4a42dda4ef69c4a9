/*
 * Helpers for building error messages: raising with a context prefix, reading the message of the
 * exception being handled, and filling "%s"/"%d" templates.
 */
#include "base/Error.h"

#include <exception>

namespace kalverin {

void RaiseWithContext(const std::string& prefix, const std::exception& cause) {
    throw EKalverinError(prefix + cause.what());
}

std::string CaughtExceptionText() {
    // Outside a catch block, current_exception gives a null pointer, so control falls through to
    // the fixed text.
    if (const std::exception_ptr caught = std::current_exception()) {
        try {
            std::rethrow_exception(caught);
        } catch (const std::exception& e) {
            return e.what();
        } catch (...) {}
    }
    return "an unknown error";
}

std::string FormatMessage(const std::string& pattern, std::initializer_list<std::string> args) {
    std::string out;
    auto next = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A '%' not followed by s or d, or met after the arguments run out, is copied as it
        // stands. For example, "%s of %d%%" with {"a"} gives "a of %d%%".
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd') &&
            next != args.end()) {
            out += *next++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace kalverin
