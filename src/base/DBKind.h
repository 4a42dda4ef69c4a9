#pragma once
// Database kind texts and the class names built from a kind and a role.

#include <string>

namespace kalverin {

// Kind of a kind text or data-access provider name: "postgres" -> "Postgres",
// "sql server" -> "MsSql", "mysql" -> "Mysql", "sqlite" -> "Sqlite",
// "dbf" -> "DBF" (tested in that order on the lower-cased text); else unchanged.
std::string NormalizeDBType(const std::string& kindOrProvider);
// The application's abbreviation table: "My", "Ora", "PG", "Sql", "Mdb".
std::string ExpandDBTypeAbbreviation(const std::string& kind);
// "MsSql" -> "SQL Server", "Mysql" -> "MySQL", "Postgres" -> "PostgreSQL",
// "Sqlite" -> "SQLite"; anything else unchanged.
std::string DBTypeToProviderName(const std::string& kind);
// "U" + K + role + ".T" + K + role with K the normalised kind.
std::string MakeKindClassName(const std::string& kindOrProvider, const std::string& role);
// Qualified class name of the data-access provider of a kind, for example
// "SQLServerUniProvider.TSQLServerUniProvider".
std::string ProviderClassName(const std::string& kindOrProvider);

}  // namespace kalverin
