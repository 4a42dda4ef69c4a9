/*
 * Gives every cursor its name lookup: a linear, case-insensitive search over Columns returning the
 * first match's index or -1.
 */
#include "dbf/sql/DBFCursor.h"

#include "base/TextUtil.h"

namespace kalverin {

int TDBFCursor::ColumnIndex(const std::string& name) const {
    const auto& columns = Columns();
    for (size_t i = 0; i < columns.size(); ++i)
        if (SameText(columns[i].Name, name)) return static_cast<int>(i);
    return -1;
}

}  // namespace kalverin
