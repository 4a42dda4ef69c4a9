#pragma once
// Writes a whole file so that readers see either the old or the new content,
// never a part: the bytes go to a temporary file beside it, are flushed to
// disk, and the temporary file is renamed into place. Failures raise
// EKalverinError "Cannot write \"<path>\": <reason>" and leave the old file.

#include <sys/types.h>

#include <string>

namespace kalverin {

void WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode = 0644);

}  // namespace kalverin
