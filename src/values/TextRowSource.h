#pragma once
// A source of rows of column texts, the least a reader must offer for sample
// rows to be taken from it (a database reader implements it).

#include <string>
#include <vector>

#include "values/DateFormatParser.h"

namespace kalverin {

class TTextRowSource {
public:
    virtual ~TTextRowSource() = default;
    // Column names in column order.
    virtual std::vector<std::string> FieldNames() const = 0;
    // The next row's texts in column order; false when there are no more rows.
    virtual bool NextRow(std::vector<std::string>& row) = 0;
};

// Up to `maxRows` rows from the current position of `source`.
TSampleRows ReadSampleRows(TTextRowSource& source, size_t maxRows);

}  // namespace kalverin
