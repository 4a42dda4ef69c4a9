#pragma once
// The destination of a one-table item that asks for its table to be made
// (CreateTable): a table that does not exist yet is made from the source
// (a table source with the types and keys the creator maps from its
// catalogue, a query with the types of its result columns); every source
// column then goes to the field made for it. When the table exists (a rerun),
// each column goes to the field of its name or of the name the creator gives
// it. Either way the item's saved fields only lend their NULLIF texts, by
// field or column name. Reached through the current convert context;
// failures raise EKalverinError.

namespace kalverin {

class TSourceOptions;
class TTableDestOptions;

// Maps (and makes) the item's table when it asks for it; true when a table was made.
bool MapCreatedDestTable(TSourceOptions& source, TTableDestOptions& dest);

}  // namespace kalverin
