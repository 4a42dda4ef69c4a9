#pragma once
// SELECT * as SQL Server reads it: the columns a table hides from it (hidden
// period columns of a temporal table, sparse columns gathered by a column set)
// are not part of the star, though the catalogue names them and a statement
// may select them by name. Nor does an INSERT without a column list fill
// hidden columns.

#include "Catalog.h"
#include "SqlText.h"

namespace kalverin::tds {

// The statement with each select-list star (`*`, `alias.*`) over a table
// that hides columns written out as that table's other columns, in table
// order, and an INSERT without a column list into a table with hidden
// columns given the list of the columns it fills (hidden ones are not).
// Other statements come back unchanged.
TTokens ExpandSelectStars(const TTokens& statement, const TCatalog& catalog);

}  // namespace kalverin::tds
