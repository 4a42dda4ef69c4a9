#pragma once
// ALTER TABLE: adds, drops or changes one field of a table by rebuilding it
// into new files beside the old ones, which replace them only when complete.

#include <string>

#include "dbf/DBFFormat.h"

namespace kalverin {

class TDBFDirectCommand;

void AlterTable(const std::string& folder, const std::string& fileName, TDBFFormat format, int codePage,
                const TDBFDirectCommand& command);

}  // namespace kalverin
