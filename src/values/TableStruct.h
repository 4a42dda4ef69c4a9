#pragma once
// What the row loop needs to know about one side of a conversion: column
// names, their data-access field types and catalogue type texts, the date
// format and numeric flag found for each column from sample rows, the load
// type, and the date format parser of the side's database kind.

#include <memory>
#include <string>
#include <vector>

#include "base/NameValueList.h"
#include "values/DateFormatParser.h"

namespace kalverin {

inline constexpr const char* AutoDetectFormatLower = "auto detect";

class TTableStruct {
public:
    TTableStruct();
    virtual ~TTableStruct() = default;

    std::string DBType;                     // kind whose date format parser is in use
    TNameValueList DateFormats;             // column = date format
    TNameValueList NullIfTexts;             // column = text that stands for NULL
    std::vector<std::string> NumberFields;  // columns judged numeric from samples
    std::vector<std::string> FieldNames;    // column names as fetched
    TNameValueList FieldDBTypes;            // column = catalogue type text
    // column = data-access field type, by its enumeration name ("ftString",
    // "ftDateTime", ...), so that this layer needs no data-access code.
    TNameValueList FieldTypes;
    std::vector<std::string> ColumnNames;  // column names used for sampling
    std::string Schema;
    std::string TableName;
    std::string WriteMode = "Replace";  // "Append", "Replace", "Update" or "Upsert"
    std::string UpdateKey;

    TDateFormatParser& DateFormatParser() { return *dateFormatParser_; }
    const TDateFormatParser& DateFormatParser() const { return *dateFormatParser_; }

    // Empties names, lists and the key; WriteMode becomes "Replace".
    void Reset();
    // Takes the date format parser of `kind` ("DateFormatParser" role class;
    // the generic parser for an empty kind) when the kind changes.
    void SetDBType(const std::string& kind);
    void SetColumnNames(const std::vector<std::string>& names) { ColumnNames = names; }
    // The column's field type is a date, time, date-time, time stamp or time stamp with offset.
    bool IsDateTimeField(const std::string& name) const;
    bool IsNumberField(const std::string& name) const;
    // Some column's date format is "auto detect".
    bool HasAutoDetectFormats() const;

    // Detects the format of every "auto detect" column from the sample rows.
    void ReadSourceSample(const TSampleRows& samples);
    // For many-table runs: every column's date format, or its numeric flag, from the samples.
    void ReadSourceSampleForNToN(const TSampleRows& samples);

private:
    std::unique_ptr<TDateFormatParser> dateFormatParser_;
};

// The field names of an update key. A key of several fields is written with
// "+" between the names (ORDERID+LINENO), which no list of a session file
// uses and no DBF field name holds; "," is read too. Blanks around names
// and empty names are dropped, so a single name reads as itself.
inline constexpr char UpdateKeySeparator = '+';
std::vector<std::string> SplitUpdateKey(const std::string& key);
std::string JoinUpdateKey(const std::vector<std::string>& fields);

// True when every non-empty, non-"N/A" text of `column` in the samples is a
// decimal number, and there is at least one.
bool IsNumericSampleColumn(const TSampleRows& samples, size_t column);

}  // namespace kalverin
