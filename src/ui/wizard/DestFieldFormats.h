#pragma once
// The destination table's structure and its date format matcher, which
// tell the fields a columns map offers and the formats a date field takes.
// Reads through the published convert context's destination; catalogue
// errors propagate. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "db/catalogue/DBTableStruct.h"
#include "values/DateFormatMatcher.h"

namespace kalverin {

class TDestFieldFormats {
public:
    // Reads the structure of the destination table (none for a blank name).
    void Read(const std::string& schema, const std::string& table);
    std::vector<std::string> FieldNames() const;
    // The date formats field `field` takes; none for a field that is no date.
    std::vector<std::string> ChoicesOf(const std::string& field) const;

private:
    std::unique_ptr<TDBTableStruct> structure_;
    TTableDateFormatMatcher matcher_;
};

}  // namespace kalverin
