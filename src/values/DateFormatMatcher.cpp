/*
 * Answers the matcher queries from the attached table structure and its date format parser.
 * MatchColumn asks for a format only after the enabled, structure and date-column checks all pass;
 * with no structure set, every query here returns empty.
 */
#include "values/DateFormatMatcher.h"

#include "values/TableStruct.h"

namespace kalverin {

std::string TDateFormatMatcher::MatchFormat(size_t column, const TSampleRows& samples) {
    return tableStruct_ ? tableStruct_->DateFormatParser().DetectFromSamples(samples, column) : std::string();
}

std::string TDateFormatMatcher::MatchColumn(const std::string& name, size_t column, const TSampleRows& samples) {
    if (!IsEnabled() || !tableStruct_ || !IsDateColumn(name)) return std::string();
    return MatchFormat(column, samples);
}

bool TTableDateFormatMatcher::IsDateColumn(const std::string& name) const {
    return tableStruct_ && tableStruct_->IsDateTimeField(name);
}

std::vector<std::string> TTableDateFormatMatcher::GetFormatList() const {
    return tableStruct_ ? tableStruct_->DateFormatParser().GetFormatList() : std::vector<std::string>{};
}

}  // namespace kalverin
