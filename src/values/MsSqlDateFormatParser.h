#pragma once
// Date format parser of SQL Server. In Kalverin SQL Server is only read, so
// this parser serves the format lists and the detection of a source column;
// its rearrangement turns the layouts it knows into year-first texts that
// SQL Server accepts.

#include "values/DateFormatParser.h"

namespace kalverin {

class TMsSqlDateFormatParser : public TDateFormatParser {
    KALVERIN_CLASS(TMsSqlDateFormatParser)

public:
    TMsSqlDateFormatParser();

    void FillKindFormats() override;
    void ConvertByFormat() override;
    void CleanUp() override;
    std::string TranslateFormat(const std::string& format) const override;
};

}  // namespace kalverin
