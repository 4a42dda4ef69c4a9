/*
 * Fills the column name = type list that a new table starts from. SetQueryFieldTypesForDBF maps
 * each query field type name to a DBF type of the given format. PrefillList returns that mapped
 * list, or else builds one from the source column names.
 */
#include "db/creators/TableCreateHelper.h"

#include "base/TextUtil.h"
#include "db/creators/TableCreator.h"
#include "values/DBFDestTypeMap.h"

namespace kalverin {

void TTableCreateHelper::SetQueryFieldTypesForDBF(const TNameValueList& fieldTypeNames, TDBFFormat format) {
    // Each call replaces the earlier mapping rather than adding to it.
    mappedTypes_.Clear();
    for (const auto& [name, type] : fieldTypeNames.Entries())
        mappedTypes_.Add(name, FieldTypeNameToDBFType(type, format));
}

TNameValueList TTableCreateHelper::PrefillList(const TTableCreator& creator) const {
    if (!mappedTypes_.Empty()) return mappedTypes_;
    TNameValueList list;
    const std::string type = creator.DefaultType();
    for (size_t i = 0; i < sourceColumns_.size(); ++i) {
        std::string name = Trim(sourceColumns_[i]);
        if (name.empty()) name = "Field_" + std::to_string(i);
        // Example: columns "A", "A", "A" become "A", "A_2", "A_3". A blank name at position 3
        // becomes "Field_3".
        if (list.Contains(name)) {
            int n = 2;
            while (list.Contains(name + "_" + std::to_string(n))) ++n;
            name += "_" + std::to_string(n);
        }
        list.Add(name, type);
    }
    return list;
}

}  // namespace kalverin
