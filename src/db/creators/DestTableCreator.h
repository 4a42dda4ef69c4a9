#pragma once
// The table creator of a connected database side, ready to run: the creator
// of the side's kind with the side's SQL executor, and for a DBF folder the
// folder's table format and connection (to read created field names back).
// The create-table dialog and the unattended creation both take their creator
// from here. The factory must outlive the creator.

#include <memory>

#include "db/creators/TableCreator.h"

namespace kalverin {

class TDBObjectFactory;

std::unique_ptr<TTableCreator> CreateDestTableCreator(TDBObjectFactory& factory);

}  // namespace kalverin
