#pragma once
// The per-user folders of Kalverin: "Kalverin" under the application-data
// folder ($XDG_CONFIG_HOME, default ~/.config) and under the documents folder
// (XDG documents folder, default ~/Documents). Created on first use.

#include <string>

namespace kalverin {

// $XDG_CONFIG_HOME or ~/.config, with a trailing "/".
std::string AppDataRoot();
// The XDG documents folder or ~/Documents, with a trailing "/".
std::string DocumentsRoot();
// AppDataRoot() + "Kalverin/", created when missing.
std::string UserAppFolder();
// DocumentsRoot() + "Kalverin/", created when missing.
std::string UserDocumentsFolder();
// Creates `folder` and its parents; fails with "Cannot create \"folder\"".
void ForceFolder(const std::string& folder);
// The login name of the process owner.
std::string CurrentUserName();
// Path of the running executable.
std::string ExecutablePath();

}  // namespace kalverin
