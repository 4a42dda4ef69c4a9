#pragma once
// TDBTableStruct: the table structure of a database source, filled from the
// source's catalogue and from the field list of a query on it. Also the
// catalogue step of table-info mapping: reading the source table's
// description with the source's own catalogue reader.

#include <memory>
#include <string>

#include "values/TableInfo.h"
#include "values/TableInfoMapper.h"
#include "values/TableStruct.h"

namespace kalverin {

class TDBObjectFactory;

class TDBTableStruct : public TTableStruct {
public:
    // Keeps the factory and takes the date format parser of its kind.
    void SetFactory(TDBObjectFactory* factory);
    // Catalogue type texts of Schema.TableName, then the field names and
    // types of a select-all query that returns no rows.
    void FillStruct();
    // Field names and field types of the result of `sql` (no rows are read).
    void FetchFieldNamesAndTypes(const std::string& sql);

private:
    TDBObjectFactory* factory_ = nullptr;
};

// Maps a source table read through `sourceFactory`'s catalogue reader to the
// description of destination table destSchema.destTable of kind `destKind`.
std::unique_ptr<TTableInfo> MapSourceTable(const TTableInfoMapper& mapper, TDBObjectFactory& sourceFactory,
                                           const std::string& sourceSchema, const std::string& sourceTable,
                                           const std::string& destKind, const std::string& destSchema,
                                           const std::string& destTable);

}  // namespace kalverin
