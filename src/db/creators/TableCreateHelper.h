#pragma once
// TTableCreateHelper: what a new destination table starts from when it is
// designed for a query source: the query's columns with the destination
// types they map to, or, when no types are known, the bare column names.
// PrefillList turns either into the column name = type list the
// create-table dialog fills its grid from. Plain data; no failures.

#include <string>
#include <vector>

#include "base/NameValueList.h"
#include "dbf/formats/DBFFormat.h"

namespace kalverin {

class TTableCreator;

class TTableCreateHelper {
public:
    // The destination table name to suggest.
    std::string TableName;

    // The query's columns with their field type names (name = "ftInteger", ...) mapped to the
    // types of DBF tables of `format`.
    void SetQueryFieldTypesForDBF(const TNameValueList& fieldTypeNames, TDBFFormat format);
    // The source column names, when no types are known.
    void SetSourceColumns(const std::vector<std::string>& names) { sourceColumns_ = names; }

    // The mapped list when there is one; else every source column with the creator's default
    // type, an empty name as "Field_" + its position (from 0) and a repeated name with "_" + the
    // smallest number from 2 that makes it new; else an empty list.
    TNameValueList PrefillList(const TTableCreator& creator) const;

private:
    TNameValueList mappedTypes_;
    std::vector<std::string> sourceColumns_;
};

}  // namespace kalverin
