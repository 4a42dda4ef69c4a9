#pragma once
// Set-up shared by the fuzz targets of the DBF store: index files on, the
// store's warnings (an index rebuilt from its table) kept quiet.

#include <string>

#include "dbf/formats/DBFWarnings.h"
#include "dbf/index/DBFIndexTableHooks.h"

namespace kalverin::fuzz {

inline void PrepareStore() {
    static const bool ready = [] {
        RegisterDBFIndexFiles();
        SetDBFWarningHandler([](const std::string&) {});
        return true;
    }();
    (void)ready;
}

}  // namespace kalverin::fuzz
