// Catalogue answers of a DBF connection, from the DBF store's own catalogue.

#include "base/Error.h"
#include "base/TextUtil.h"
#include "db/UniConnection.h"
#include "db/catalogue/UniMetaData.h"
#include "db/dbfstore/DBFSession.h"

namespace kalverin {

TMetaTable ReadDBFMetaData(TUniConnection& connection, const std::string& kind, const TNameValueList& restrictions) {
    auto* session = dynamic_cast<TDBFSession*>(&connection.Session());
    if (!session)
        throw EKalverinError("Connection is not a DBF connection (its provider is " + connection.ProviderName() + ")");
    // DBF tables have no schema; the store takes the table and index names only.
    TNameValueList storeRestrictions;
    for (const char* name : {"TABLE_NAME", "COLUMN_NAME", "INDEX_NAME"})
        storeRestrictions.SetValue(name, restrictions.Value(name));
    TMetaTable table = session->MetaData(kind, storeRestrictions);
    const std::string type = restrictions.Value("TABLE_TYPE");
    if (SameText(kind, "Tables") && SameText(type, "VIEW")) table.Rows.clear();
    return table;
}

}  // namespace kalverin
