#pragma once
// Writing a whole file so that a crash never leaves half of it: the content
// goes to a temporary file beside the target, which is then renamed into
// place. The content is on the disk before the rename, and the rename is
// on the disk before it returns. Fails with "Cannot write \"path\"" and
// the system's reason.

#include <string>
#include <sys/types.h>

namespace kalverin {

void WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode);
// Brings a file, or a folder's entries, to the disk: 0, or the errno of the
// failure. Interrupted calls are retried; a file system that cannot sync a
// folder (EINVAL) counts as done.
int SyncToDisk(const std::string& path);

}  // namespace kalverin
