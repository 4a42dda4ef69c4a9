#include "engine/SqlWriter.h"

#include "base/Error.h"
#include "base/TextUtil.h"

namespace kalverin {

TSqlWriter::TSqlWriter() : sqlCreator_(std::make_unique<TSqlCreator>()) {}
TSqlWriter::~TSqlWriter() = default;

void TSqlWriter::SetTableStruct(TTableStruct* tableStruct) {
    tableStruct_ = tableStruct;
    fieldNames_ = tableStruct ? tableStruct->ColumnNames : std::vector<std::string>{};
    if (tableStruct) {
        tableName_ = tableStruct->TableName;
        fieldTypes_ = tableStruct->FieldTypes;
    }
    sqlCreator_->SetTableStruct(tableStruct);
}

void TSqlWriter::BeforeWork() {
    if (!tableStruct_ || tableStruct_->ColumnNames.empty()) throw EKalverinError("FieldNames is not init.");
    const std::string loadType = LowerAscii(Trim(tableStruct_->WriteMode));
    if (loadType == "upsert")
        throw EKalverinError("Load type Upsert cannot be written to the SQL file \"" + fileName_ +
                             "\": the destination has no single upsert statement; choose Append, Replace or Update");
    // Built before the file is opened, so that a refused configuration leaves an existing file alone.
    statement_ = sqlCreator_->BuildSQL() + ";" + CRLF;
    OpenFile();
    if (loadType == "replace") WriteText(sqlCreator_->BuildDeleteSQL() + ";" + CRLF);
}

void TSqlWriter::SetValue(int index, const std::string& text) {
    line_ = sqlCreator_->ReplaceParamWithLiteral(line_, static_cast<size_t>(index), text);
}

}  // namespace kalverin
