#include "ui/wizard/DestSetController.h"

#include "base/Error.h"
#include "base/NameValueList.h"
#include "base/TextUtil.h"
#include "db/catalogue/DBDictionary.h"
#include "db/creators/DBFTableCreator.h"
#include "db/DBObjectFactory.h"
#include "db/catalogue/DBTableStruct.h"
#include "db/creators/DestTableCreator.h"
#include "db/FieldType.h"
#include "db/creators/TableCreateHelper.h"
#include "db/UniQuery.h"
#include "session/ConvertContext.h"
#include "session/ConvertSession.h"
#include "session/NToNItemMapOptions.h"
#include "session/SessionValues.h"
#include "ui/wizard/ControllerLists.h"
#include "ui/wizard/DestFieldFormats.h"
#include "ui/wizard/WizardCheck.h"
#include "values/DateFormatMatcher.h"
#include "values/TableInfo.h"
#include "values/TableInfoMapper.h"
#include "values/TableStruct.h"

namespace kalverin {

void TDestSetController::Attach(TConvertSession& session) {
    model_ = &dynamic_cast<TNItemDestSetOptions&>(session.DestSet());
}

void TDestSetController::FillLists() {
    TDBDictionary& dictionary = DestDictionary();
    View.HasSchemas = dictionary.HasSchemas();
    View.Schemas = SchemasOf(dictionary);
    if (View.Schema.empty()) View.Schema = model_->Contain().SchemaOptions.Schema;
    View.Tables = dictionary.GetTableNames(View.Schema);
}

void TDestSetController::ChooseSchema(const std::string& schema) {
    View.Schema = schema;
    View.Tables = DestDictionary().GetTableNames(schema);
}

void TDestSetController::DoLoad() {
    View = {};
    View.Schema = model_->Contain().SchemaOptions.Schema;
    View.LoadType = model_->Contain().BatchOptions.LoadType == "Replace" ? "Replace" : "Append";
    FillLists();
}

void TDestSetController::DoSave() {
    model_->Contain().SchemaOptions.Schema = View.Schema;
    model_->Contain().BatchOptions.LoadType = View.LoadType;
    model_->Contain().RefreshTableNames();
}

}  // namespace kalverin
