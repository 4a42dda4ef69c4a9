// Catalogue answers of a DBF connection.

#include "base/Error.h"
#include "db/UniConnection.h"
#include "db/UniMetaData.h"

namespace kalverin {

TMetaTable ReadDBFMetaData(TUniConnection& connection, const std::string& kind, const TNameValueList& restrictions) {
    throw EKalverinError("The DBF provider is not available");
}

}  // namespace kalverin
