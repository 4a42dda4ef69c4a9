#pragma once
// What a session kind keeps about its files: the remembered-list name, the
// file dialog's filter, the default extension and the section of the
// conversion settings. The session object factory registers one per kind;
// every session carries the one of its kind.

#include <string>

namespace kalverin {

struct TSessionFileSetting {
    std::string RecentListName;  // remembered-list subkey ("TableSessions")
    std::string Filter;          // file dialog filter
    std::string DefaultExt;      // without the dot ("uld")
    std::string Section;         // the section of the conversion settings ("Load")
};

}  // namespace kalverin
