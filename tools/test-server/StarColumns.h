#pragma once
// SELECT * as SQL Server reads it: the columns a table hides from it (hidden
// period columns of a temporal table, sparse columns gathered by a column set)
// are not part of the star, though the catalogue names them and a statement
// may select them by name.

#include "Catalog.h"
#include "SqlText.h"

namespace kalverin::tds {

// The statement with each select-list star (`*`, `alias.*`) over a table
// that hides columns written out as that table's other columns, in table
// order. Stars over other tables, and statements without such a star, come
// back unchanged.
TTokens ExpandSelectStars(const TTokens& statement, const TCatalog& catalog);

}  // namespace kalverin::tds
