#include "ui/wizard/QuerySourceController.h"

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

void TQuerySourceController::Attach(TConvertSession& session) {
    model_ = &dynamic_cast<TQuerySourceOptions&>(session.SourceSet().Current());
}

void TQuerySourceController::ShowData() {
    View.Data = {};
    const bool changed = NormalizeLineBreaks(Trim(View.Sql)) != NormalizeLineBreaks(Trim(model_->Sql));
    model_->Sql = View.Sql;
    if (changed) model_->ClearSelection();
    model_->PrepareConvert();
    View.Data = SampleGridOf(*model_, false);
}

void TQuerySourceController::Validate() {
    if (Trim(View.Sql).empty()) throw EWizardCheck("Please input query.", "edtSql");
}

void TQuerySourceController::DoLoad() {
    View = {};
    View.Sql = model_->Sql;
    if (!Trim(View.Sql).empty()) {
        model_->PrepareConvert();
        View.Data = SampleGridOf(*model_, false);
    }
}

void TQuerySourceController::DoSave() { model_->Sql = View.Sql; }

}  // namespace kalverin
