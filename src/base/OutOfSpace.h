#pragma once
// A write that failed because the disk is out of space (a full file system,
// an exhausted quota, a file past the system's size limit) is told with one
// fixed text in front, whatever layers add around its message: no row or
// value is at fault, and the run cannot go on. Pure functions.

#include <string>

namespace kalverin {

constexpr const char* kOutOfSpaceText = "Out of space: ";
// Whether the system error `code` is one of those (ENOSPC, EDQUOT, EFBIG).
bool IsOutOfSpaceError(int code);
// The out-of-space sentence inside `message` (from kOutOfSpaceText to the end
// of its line), or an empty text when the message tells of something else.
std::string OutOfSpaceSentence(const std::string& message);

}  // namespace kalverin
