#pragma once
// ALTER TABLE: adds, drops or changes one field of a table by rebuilding it
// into new files beside the old ones, which replace them only when complete.
// Returns what storing the rows again changed (values cut to a narrower
// field, characters the code page cannot hold), counted as inserts count it.

#include <string>

#include "dbf/formats/DBFFormat.h"
#include "dbf/codec/DBFValueChanges.h"

namespace kalverin {

class TDBFDirectCommand;

TDBFValueChanges AlterTable(const std::string& folder, const std::string& fileName, TDBFFormat format, int codePage,
                            const TDBFDirectCommand& command);

}  // namespace kalverin
