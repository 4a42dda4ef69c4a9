/*
 * Creates a destination table through the creator built for the destination factory, either from a
 * source table's catalogue description or from a list of column names and types. Both routes keep
 * the table description and record which created field each source column became, in fieldMap_.
 * CreateIndexes works only after a create call has set the description. A DBF creator changes
 * three things: the table name, the mapper's format and how field names are made.
 */
#include "db/creators/CreateDestTableCommand.h"

#include "base/Error.h"
#include "db/creators/DBFTableCreator.h"
#include "db/DBObjectFactory.h"
#include "db/catalogue/DBTableStruct.h"
#include "db/creators/DestTableCreator.h"
#include "db/UniConnection.h"
#include "dbf/codec/DBFCodePage.h"
#include "dbf/formats/DBFFieldNames.h"

namespace kalverin {

TCreateDestTableCommand::TCreateDestTableCommand(TDBObjectFactory& destFactory)
    : destFactory_(destFactory), creator_(CreateDestTableCreator(destFactory)) {}

TCreateDestTableCommand::~TCreateDestTableCommand() = default;

std::string TCreateDestTableCommand::DestTableName(const std::string& name) const {
    // Only a DBF creator gets the DBF-safe form of the name. Other creators use the name as given.
    return dynamic_cast<TDBFTableCreator*>(creator_.get()) ? SafeDBFTableName(name) : name;
}

void TCreateDestTableCommand::FillFieldMap(const std::vector<std::string>& sourceColumns) {
    fieldMap_.Clear();
    // Pairs the i-th source column with the creator's i-th created field, so it depends on the
    // creator keeping the order of the columns.
    for (size_t i = 0; i < sourceColumns.size(); ++i) fieldMap_.Add(sourceColumns[i], creator_->CreatedFieldName(i));
}

std::string TCreateDestTableCommand::CreateFromTable(TDBObjectFactory& sourceFactory, const std::string& sourceSchema,
                                                     const std::string& sourceTable, const std::string& destSchema,
                                                     const std::string& destTable) {
    TTableInfoMapper mapper;
    if (auto* dbf = dynamic_cast<TDBFTableCreator*>(creator_.get())) mapper.SetDBFFormat(dbf->DBFFormat());
    tableInfo_ = MapSourceTable(mapper, sourceFactory, sourceSchema, sourceTable, destFactory_.GetDBType(), destSchema,
                                DestTableName(destTable));
    creator_->SetTableInfo(tableInfo_.get());
    // Only the table is created here. Indexes come from a later CreateIndexes call, and the error
    // text uses destTable as given, not the DBF-safe name.
    if (!creator_->CreateTable()) throw EKalverinError("Table " + destTable + " could not be created");
    // The mapped description's field list serves as the source column list.
    FillFieldMap(tableInfo_->Fields);
    return tableInfo_->TableName;
}

std::string TCreateDestTableCommand::CreateFromColumns(const TNameValueList& columns, const std::string& destSchema,
                                                       const std::string& destTable) {
    tableInfo_ = std::make_unique<TTableInfo>();
    tableInfo_->Schema = destSchema;
    tableInfo_->TableName = DestTableName(destTable);
    std::vector<std::string> sourceColumns;
    for (const auto& [name, type] : columns.Entries()) {
        sourceColumns.push_back(name);
        // Fields are stored under cleaned names, while the field map below keys the original
        // names.
        tableInfo_->AddField(creator_->CleanFieldName(name), type);
    }
    creator_->SetTableInfo(tableInfo_.get());
    // Unlike CreateFromTable, this route creates the indexes together with the table.
    if (!creator_->CreateTableAndIndexes()) throw EKalverinError("Table " + destTable + " could not be created");
    FillFieldMap(sourceColumns);
    return tableInfo_->TableName;
}

std::vector<std::string> TCreateDestTableCommand::CreatedFieldNames(const std::vector<std::string>& columns,
                                                                    bool cleaned) const {
    std::vector<std::string> names;
    // For a creator that is not DBF the result is the input, cleaned or not, in the same order.
    for (const std::string& column : columns) names.push_back(cleaned ? creator_->CleanFieldName(column) : column);
    auto* dbf = dynamic_cast<TDBFTableCreator*>(creator_.get());
    if (!dbf) return names;
    // The folder's code page decides how many characters fit the name's bytes.
    int codePage = kDefaultDBFCodePage;
    std::string error;
    if (TUniConnection* connection = destFactory_.GetConnection())
        if (!TryParseDBFCodePage(connection->SpecificOptions().Value("CodePage"), codePage, error) || codePage <= 0)
            codePage = kDefaultDBFCodePage;
    return MakeDBFFieldNames(names, dbf->DBFFormat(), codePage);
}

void TCreateDestTableCommand::CreateIndexes() {
    // Does nothing until one of the create calls has set tableInfo_.
    if (tableInfo_) creator_->CreateIndexes();
}

}  // namespace kalverin
