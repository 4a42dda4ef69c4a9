#pragma once
// The catalogue procedures ODBC drivers and tools call to learn what the
// database holds (sp_tables, sp_columns, sp_pkeys, sp_statistics,
// sp_special_columns, sp_server_info, sp_datatype_info_100), answered from
// the catalogue with the result columns SQL Server gives. Pure functions of
// the catalogue and the arguments; a missing or unknown argument raises the
// server's error.

#include "Catalog.h"
#include "SqlEngine.h"
#include "SqlParam.h"

#include <string>
#include <vector>

namespace kalverin::tds {

struct TProcedureResult {
    std::vector<TResultColumn> columns;
    std::vector<std::vector<TSqlValue>> rows;
};

// The procedure's name without database and owner, in lower case, when it
// is one of the catalogue procedures; empty otherwise.
std::string CatalogProcedureName(const std::string& written);

// Runs catalogue procedure `name` (as CatalogProcedureName gives it) with
// arguments by @name or by position.
TProcedureResult RunCatalogProcedure(const TCatalog& catalog, const std::string& name, const TSqlParams& args);

}  // namespace kalverin::tds
