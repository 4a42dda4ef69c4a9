#pragma once
// Tells the column-mapping screens which destination fields take a date
// format, which formats to offer, and which format the sample rows suggest.
// The base matcher is disabled; the table matcher answers for a table structure.

#include <string>
#include <vector>

#include "values/DateFormatParser.h"

namespace kalverin {

class TTableStruct;

class TDateFormatMatcher {
public:
    virtual ~TDateFormatMatcher() = default;

    // The format the sample rows suggest for column `column`.
    virtual std::string MatchFormat(size_t column, const TSampleRows& samples);
    virtual bool IsEnabled() const { return false; }
    // Whether the destination field `name` takes a date format.
    virtual bool IsDateColumn(const std::string& name) const { return false; }
    // The formats offered to choose from.
    virtual std::vector<std::string> GetFormatList() const { return {}; }

    // The suggested format of column `name` at `column`; empty unless the
    // matcher is enabled, has a table structure and the column takes dates.
    std::string MatchColumn(const std::string& name, size_t column, const TSampleRows& samples);

    void SetTableStruct(TTableStruct* tableStruct) { tableStruct_ = tableStruct; }
    TTableStruct* TableStruct() const { return tableStruct_; }

protected:
    TTableStruct* tableStruct_ = nullptr;  // not owned
};

class TTableDateFormatMatcher : public TDateFormatMatcher {
public:
    bool IsEnabled() const override { return true; }
    bool IsDateColumn(const std::string& name) const override;
    std::vector<std::string> GetFormatList() const override;
};

}  // namespace kalverin
