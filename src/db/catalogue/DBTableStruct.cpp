/*
 * Reads a database table's structure through the factory kept by SetFactory, which must be called
 * first. FillStruct takes the catalogue type texts from the factory's dictionary, then runs a
 * select-all query that returns no rows, so that FetchFieldNamesAndTypes can read the field list.
 * MapSourceTable gives the mapper a reader for the source table's description that goes to the
 * source dictionary.
 */
#include "db/catalogue/DBTableStruct.h"

#include "base/Error.h"
#include "db/catalogue/DBDictionary.h"
#include "db/DBObjectFactory.h"
#include "db/UniQuery.h"
#include "log/Log.h"

namespace kalverin {

void TDBTableStruct::SetFactory(TDBObjectFactory* factory) {
    factory_ = factory;
    // A null factory clears the database type to an empty string instead of leaving the old one.
    SetDBType(factory ? factory->GetDBType() : std::string());
}

void TDBTableStruct::FillStruct() {
    if (!factory_) throw EKalverinError("TDBTableStruct.FillStruct: no database factory");
    TLogger* log = TLog::GetLogger();
    log->Info("TDBTableStruct.FillStruct, DBType: " + factory_->GetDBType());
    TDBDictionary* dictionary = factory_->GetDBDictionary();
    FieldDBTypes = dictionary->GetDBFieldTypes(Schema, TableName);
    log->Info("TDBTableStruct.FillStruct, GetFieldDBTypes: " + Schema + "." + TableName);
    // Appending " where 1=0" keeps the select-all statement but returns no rows, so only the field
    // list comes back.
    const std::string sql = dictionary->GetSelectAllSQL(Schema, TableName) + " where 1=0";
    FetchFieldNamesAndTypes(sql);
    log->Info("TDBTableStruct.FillStruct, FetchFieldNamesAndTypes: " + sql);
}

void TDBTableStruct::FetchFieldNamesAndTypes(const std::string& sql) {
    if (!factory_) throw EKalverinError("TDBTableStruct.FetchFieldNamesAndTypes: no database factory");
    // Clearing all three lists first means a second call replaces the earlier result instead of
    // adding to it.
    FieldNames.clear();
    ColumnNames.clear();
    FieldTypes.Clear();
    TUniQuery query(factory_->GetConnection());
    // No record count and a one-row fetch, because only the field descriptions of the result are
    // read.
    query.QueryRecCount = false;
    query.FetchRows = 1;
    query.SQL = sql;
    query.Open();
    for (size_t i = 0; i < query.FieldCount(); ++i) {
        const TUniField& field = query.Field(i);
        FieldNames.push_back(field.FieldName());
        // ColumnNames gets the same query field name as FieldNames.
        ColumnNames.push_back(field.FieldName());
        FieldTypes.Add(field.FieldName(), FieldTypeName(field.DataType()));
    }
}

std::unique_ptr<TTableInfo> MapSourceTable(const TTableInfoMapper& mapper, TDBObjectFactory& sourceFactory,
                                           const std::string& sourceSchema, const std::string& sourceTable,
                                           const std::string& destKind, const std::string& destSchema,
                                           const std::string& destTable) {
    TDBDictionary* dictionary = sourceFactory.GetDBDictionary();
    return mapper.Map(sourceFactory.GetDBType(), sourceSchema, sourceTable, destKind, destSchema, destTable,
                      [dictionary](const std::string& schema, const std::string& table) {
                          // The mapper calls this with a schema and table name to get that table's
                          // description from the source's own dictionary.
                          return dictionary->GetTableInfo(schema, table);
                      });
}

}  // namespace kalverin
