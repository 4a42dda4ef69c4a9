// The table descriptions (TTableInfo) read by the catalogue readers.

#include "base/Error.h"
#include "db/DBDictionary.h"

namespace kalverin {

// Each of the three catalogue readers here raises an error naming its own class instead of
// returning table details, so any caller that asks any of them for a TTableInfo gets an exception.
std::unique_ptr<TTableInfo> TDBDictionary::GetTableInfo(const std::string& schema, const std::string& table) {
    throw EKalverinError("Class: " + ClassName() + " GetTableInfo is not available");
}

std::unique_ptr<TTableInfo> TMsSqlDBDictionary::GetTableInfo(const std::string& schema, const std::string& table) {
    throw EKalverinError("Class: " + ClassName() + " GetTableInfo is not available");
}

std::unique_ptr<TTableInfo> TDBFDBDictionary::GetTableInfo(const std::string& schema, const std::string& table) {
    throw EKalverinError("Class: " + ClassName() + " GetTableInfo is not available");
}

// The DBF reader adds no constraints: `info` is returned exactly as it came in.
void TDBFDBDictionary::GetConstraints(const std::string& schema, const std::string& table, TTableInfo& info) {}

}  // namespace kalverin
