#pragma once
// Date format parser of the DBF destination: shows formats with "hh" and "n"
// for hours and fractions. A value that has the layout of its column's
// format is read by that layout and written year first (ReadDateByLayout);
// any other value is rearranged by the 27 layout rules below and cleaned of
// month names, AM/PM designators, ISODate wrappers, zones, a trailing Z,
// fractions, the ISO "T" and weekdays.

#include "values/DateFormatParser.h"

namespace kalverin {

class TDBFDateFormatParser : public TDateFormatParser {
    KALVERIN_CLASS(TDBFDateFormatParser)

public:
    TDBFDateFormatParser();

    void FillKindFormats() override;
    void ConvertByFormat() override;
    void CleanUp() override;
    std::string TranslateFormat(const std::string& format) const override;
    bool ReadsByLayout() const override { return true; }
};

// The DBF rearrangement of `value` given in detector format `format`; a value
// that fits no rule comes back unchanged.
std::string RearrangeDBFDate(const std::string& format, const std::string& value);
// "hh24" -> "hh", then "f" -> "n": the display form of a format for DBF and SQL Server.
std::string TranslateFormatHhN(const std::string& format);

}  // namespace kalverin
