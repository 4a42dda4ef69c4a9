#include "ui/wizard/ControllerLists.h"

#include <algorithm>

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
#include "session/SourceOptions.h"
#include "ui/wizard/WizardCheck.h"
#include "values/DateFormatMatcher.h"
#include "values/TableInfo.h"
#include "values/TableInfoMapper.h"
#include "values/TableStruct.h"

namespace kalverin {

bool ListHasName(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, name); });
}

std::string ListedName(const std::vector<std::string>& names, const std::string& name) {
    for (const auto& n : names) {
        if (SameText(n, name)) return n;
    }
    return {};
}

std::vector<std::string> SchemasOf(TDBDictionary& dictionary) {
    return dictionary.HasSchemas() ? dictionary.GetSchemaNames() : std::vector<std::string>{};
}

TSampleGrid SampleGridOf(const TSourceOptions& source, bool selectedOnly) {
    TSampleGrid grid;
    if (selectedOnly) {
        grid.Columns = source.SelectedColumnNames();
        grid.Rows = source.SelectedSampleRows();
    } else {
        grid.Columns = source.OriginColumns;
        grid.Rows = source.SampleRows;
    }
    return grid;
}

}  // namespace kalverin
