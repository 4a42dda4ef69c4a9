/*
 * Picks the driver session for a provider name by its normalised kind: SQL Server uses the ODBC
 * session and DBF uses the DBF session. An empty or unknown name raises.
 */
#include "base/DBKind.h"
#include "base/Error.h"
#include "db/UniDriver.h"
#include "db/dbfstore/DBFSession.h"
#include "db/odbc/OdbcSession.h"

namespace kalverin {

std::unique_ptr<TUniDriverSession> CreateDriverSession(const std::string& providerName) {
    const std::string kind = NormalizeDBType(providerName);
    if (kind == "MsSql") return std::make_unique<TOdbcSession>();
    if (kind == "DBF") return std::make_unique<TDBFSession>();
    // The empty-name check comes after the kind tests, so it can give a more exact error.
    if (providerName.empty()) throw EKalverinError("Provider name is not set");
    throw EKalverinError("Provider \"" + providerName + "\" is not known");
}

}  // namespace kalverin
