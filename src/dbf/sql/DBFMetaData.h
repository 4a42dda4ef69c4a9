#pragma once
// TDBFMetaData: the catalogue of a DBF connection: tables, columns, indexes
// and index columns of the registered tables, as rows of named columns.

#include <memory>
#include <string>

#include "base/NameValueList.h"
#include "dbf/sql/DBFCursor.h"

namespace kalverin {

class TDBFDatabase;

class TDBFMetaData {
public:
    explicit TDBFMetaData(TDBFDatabase& database) : database_(database) {}
    // Rows of `kind` ("Tables", "Columns", "Indexes", "IndexColumns",
    // "MetaDataKinds", "Restrictions"); restrictions compare case-insensitively.
    // Other kinds fail with "Unsupported metadata kind".
    std::unique_ptr<TDBFCursor> Get(const std::string& kind, const TNameValueList& restrictions);

private:
    TDBFDatabase& database_;
};

}  // namespace kalverin
