/*
 * Recognises out-of-space system error codes and extracts the out-of-space sentence from a
 * message.
 */
#include "base/OutOfSpace.h"

#include <cerrno>

namespace kalverin {

bool IsOutOfSpaceError(int code) { return code == ENOSPC || code == EDQUOT || code == EFBIG; }

std::string OutOfSpaceSentence(const std::string& message) {
    const size_t at = message.find(kOutOfSpaceText);
    if (at == std::string::npos) return {};
    // For example, "Copy failed: Out of space: disk full\nat row 3" gives "Out of space: disk
    // full".
    const size_t end = message.find_first_of("\r\n", at);
    return message.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace kalverin
