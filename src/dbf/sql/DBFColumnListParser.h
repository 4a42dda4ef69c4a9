#pragma once
// TDBFColumnListParser: reads the column list of a CREATE TABLE statement
// (columns with their types and options, then table constraints) into
// TTableMembers, and splits type texts such as "Numeric(12,2)" into name,
// length and scale.

#include <string>
#include <string_view>

#include "dbf/sql/TableMembers.h"

namespace kalverin {

class TDBFColumnListParser {
public:
    // Parses the list that starts at the first "(" of `statement`; constraint
    // names are made from `tableName`.
    static TTableMembers Parse(std::string_view statement, const std::string& tableName);

    // Splits a type text: "Numeric(12,2)" gives Numeric, 12, 2; a missing
    // part gives -1. A part that is not a whole number of at least 0, or a
    // third part, fails naming the type.
    static void SplitType(const std::string& typeText, std::string& typeName, int32_t& length, int32_t& scale);
};

}  // namespace kalverin
