/*
 * Maps free-form database kind or provider texts onto a small set of kind names, and builds
 * qualified class names from them. NormalizeDBType is the common first step: MakeKindClassName and
 * ProviderClassName both pass their input through it before composing a name. Matching is done on
 * the lower-cased text.
 */
#include "base/DBKind.h"

#include "base/TextUtil.h"

namespace kalverin {

std::string NormalizeDBType(const std::string& kindOrProvider) {
    const std::string lower = LowerAscii(kindOrProvider);
    static const std::pair<const char*, const char*> rules[] = {
        {"postgres", "Postgres"}, {"sql server", "MsSql"}, {"mysql", "Mysql"}, {"sqlite", "Sqlite"}, {"dbf", "DBF"}};
    // The first rule whose needle occurs anywhere in the text wins, so "PostgreSQL" (lower
    // "postgresql") contains "postgres" and gives "Postgres".
    for (const auto& [needle, kind] : rules) {
        if (lower.find(needle) != std::string::npos) return kind;
    }
    // The input is returned with its original casing, so "PG" stays "PG" here;
    // ExpandDBTypeAbbreviation is the separate step for such short forms.
    return kindOrProvider;
}

std::string ExpandDBTypeAbbreviation(const std::string& kind) {
    if (kind == "My") return "Mysql";
    if (kind == "Ora") return "Oracle";
    if (kind == "PG") return "Postgres";
    if (kind == "Sql") return "MsSql";
    if (kind == "Mdb") return "Access";
    return kind;
}

std::string DBTypeToProviderName(const std::string& kind) {
    if (kind == "MsSql") return "SQL Server";
    if (kind == "Mysql") return "MySQL";
    if (kind == "Postgres") return "PostgreSQL";
    if (kind == "Sqlite") return "SQLite";
    return kind;
}

std::string MakeKindClassName(const std::string& kindOrProvider, const std::string& role) {
    const std::string k = NormalizeDBType(kindOrProvider);
    // For example, ("PostgreSQL", "Loader") normalises to "Postgres" and gives
    // "UPostgresLoader.TPostgresLoader".
    return "U" + k + role + ".T" + k + role;
}

std::string ProviderClassName(const std::string& kindOrProvider) {
    std::string k = NormalizeDBType(kindOrProvider);
    if (k == "Postgres") k = "PostgreSQL";
    else if (k == "Mysql") k = "MySQL";
    else if (k == "MsSql") k = "SQLServer";
    else if (k == "Sqlite") k = "SQLite";
    else if (k == "Dbf") k = "DBF";
    // For example, "postgres" becomes "Postgres", then "PostgreSQL", giving
    // "PostgreSQLUniProvider.TPostgreSQLUniProvider".
    return k + "UniProvider.T" + k + "UniProvider";
}

}  // namespace kalverin
