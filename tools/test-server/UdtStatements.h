#pragma once
// Rewrites of a T-SQL statement, before it is translated for SQLite, for the
// sql_variant and CLR types: values inserted into a sql_variant column keep
// their SQL Server type; CLR methods (col.ToString(), col.STAsText()) and
// static constructors (hierarchyid::Parse('/1/'),
// geography::STGeomFromText('POINT (1 2)', 4326)) become the store's
// functions. Used by TSqlEngine::Translate on one thread.

#include "Catalog.h"
#include "ExpressionTypes.h"
#include "SqlText.h"

namespace kalverin::tds {

// INSERT ... VALUES into a table with sql_variant columns: each value of such
// a column becomes kv_variant(value, 'its type').
void RewriteVariantInserts(TTokens& st, const TCatalog& catalog, const TExpressionTypes& types);

// value.ToString(), value.STAsText(), value.AsTextZM() of a CLR value become
// kv_clr_text(value, kind); type::Parse(text) and the spatial
// type::STxxFromText(text, srid) become the text (SRIDs other than the type's
// default, 4326 for geography and 0 for geometry, are not kept).
void RewriteClrCalls(TTokens& st, const TExpressionTypes& types);

// Whether `name` is one of the CLR methods that give a value's text.
bool IsClrTextMethod(const TToken& name);

}  // namespace kalverin::tds
