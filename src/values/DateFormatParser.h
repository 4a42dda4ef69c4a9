#pragma once
// Turns a date or time text of a known (or detected) layout into a text the
// destination accepts, normally year first. This generic parser holds the
// steps shared by every kind: format lookup, detection per value and per
// column, spreadsheet serial dates, and the clean-up steps (month names,
// AM/PM designators, weekdays, time zones, fractions). Each destination kind
// derives from it and says which formats it rearranges itself and which
// clean-up steps it runs in which order.

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/NameValueList.h"
#include "base/RttiUtil.h"
#include "values/DateFormatDetector.h"
#include "values/DateLocaleTranslator.h"

namespace kalverin {

// Sample rows: each row is the texts of the source columns in column order.
using TSampleRows = std::vector<std::vector<std::string>>;

inline constexpr const char* AutoDetectFormat = "Auto Detect";
inline constexpr const char* DetectPerRecordFormat = "detect per record";

class TDateFormatParser : public TObject {
    KALVERIN_CLASS(TDateFormatParser)

public:
    TDateFormatParser();

    // Lists the formats the kind rearranges itself (each given to AddKindFormat).
    virtual void FillKindFormats() {}
    // Rearranges Value, given in one of the kind's formats (Format), year first.
    virtual void ConvertByFormat() {}
    // The kind's clean-up steps on Value, in its order, after any rearranging.
    virtual void CleanUp() {}
    // A detector format name in the kind's spelling, as the format lists show it.
    virtual std::string TranslateFormat(const std::string& format) const { return format; }
    // The format of one value in the kind's spelling; the default format when none is found.
    virtual std::string DetectFormat(const std::string& value);
    // The form of a column's format that statement builders compare; unchanged in every kind.
    virtual std::string NormalizeFormat(const std::string& format) const { return format; }
    // Whether a value with the layout of its format is read by that layout
    // and written year first (ReadDateByLayout) before any other step.
    virtual bool ReadsByLayout() const { return false; }

    // TranslateFormat("yyyy-mm-dd hh24:mi:ss").
    std::string GetDefaultFormat() const;
    // Empties the translation caches and detects the format of one value.
    std::string DetectOne(const std::string& value);
    // Format of a column for "auto detect": the kind's translation, the
    // default format when nothing can be detected.
    std::string DetectFromSamples(const TSampleRows& samples, size_t column);
    // Format of a column for many-table runs: the detector's own name, or
    // "CANNOT DETECT".
    std::string DetectPerColumn(const TSampleRows& samples, size_t column);
    // Converts `value` given in `chosenFormat` (a display name, a detector
    // format name or "detect per record"). Fails only for a spreadsheet
    // serial value that is not a number or lies outside the date range.
    std::string ConvertValue(const std::string& value, const std::string& chosenFormat);

    // "Auto Detect" followed by the display names, in detector order.
    const std::vector<std::string>& GetFormatList() const { return formatList_; }
    // Display name = detector format name, in detector order.
    const TNameValueList& DisplayToFormat() const { return displayToFormat_; }
    // True when the kind rearranges `format` itself (case ignored).
    bool IsKindFormat(const std::string& format) const;
    const TDateLocaleTranslator& Translator() const { return translator_; }

protected:
    struct TDeferInit {};
    // For derived kinds: they call Initialize() at the end of their constructor,
    // once their virtual operations are in place.
    explicit TDateFormatParser(TDeferInit);
    void Initialize();
    void AddKindFormat(const std::string& format);

    // The clean-up steps; each changes Value.
    void StepMonthNames();
    void StepMonthNamesToNumbers();
    void StepAmPm();
    void StepIsoDate();
    void StepTimeZone();
    void StepTrailingZ();
    void StepFraction();
    void StepT();
    void StepWeekday();
    // Spreadsheet serial days (since 1899-12-30) to a date and/or time text.
    void ConvertSpreadsheetValue();

    // The state of the value being converted.
    std::string ChosenFormat;
    std::string Format;
    std::string Value;

private:
    std::string DetectColumn(const TSampleRows& samples, size_t column, bool perColumn);

    TDateFormatDetector detector_;
    TDateLocaleTranslator translator_;
    char decimalSeparator_;
    char timeSeparator_;
    TNameValueList displayToFormat_;
    std::unordered_map<std::string, std::string> displayLookup_;  // lower-cased display name -> format
    std::vector<std::string> formatList_;
    std::unordered_set<std::string> kindFormats_;  // lower-cased
    std::unordered_set<std::string> monthFormats_;
    std::unordered_set<std::string> amPmFormats_;
};

// Days since 1899-12-30 to year, month, day (proleptic Gregorian calendar).
void SerialDayToDate(long long day, int& year, int& month, int& dayOfMonth);

}  // namespace kalverin
