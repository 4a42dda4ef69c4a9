#include "ui/wizard/DataConvertController.h"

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
#include "ui/wizard/WizardCheck.h"
#include "values/DateFormatMatcher.h"
#include "values/TableInfo.h"
#include "values/TableInfoMapper.h"
#include "values/TableStruct.h"

namespace kalverin {

TDBDictionary& SourceDictionary() {
    TDBObjectFactory* factory = CurrentConvertContext().SourceDB;
    if (!factory) throw EKalverinError("There is no source database; please log on first.");
    return *factory->GetDBDictionary();
}

TDBDictionary& DestDictionary() {
    TDBObjectFactory* factory = CurrentConvertContext().DestDB;
    if (!factory) throw EKalverinError("There is no destination database; please log on first.");
    return *factory->GetDBDictionary();
}

void TDataConvertController::LoadSessionOptions() {
    try {
        LoadNotes.clear();
        DoLoad();
    } catch (const std::exception& e) {
        throw EKalverinError("Class: " + ClassName() + ".LoadSessionOptions, " + e.what());
    }
}

void TDataConvertController::SaveSessionOptions() {
    try {
        DoSave();
    } catch (const std::exception& e) {
        throw EKalverinError("Class: " + ClassName() + ".SaveSessionOptions, " + e.what());
    }
}

}  // namespace kalverin
