#pragma once
// Names the layout of one date or time text: the text, trimmed and upper-cased,
// is matched against a fixed, ordered table of 81 regular expressions, each
// paired with a format name; plain numbers are spreadsheet serial dates.
// The expressions are compiled once per process and shared by every detector.

#include <string>
#include <string_view>
#include <vector>

namespace kalverin {

class TRegex;

inline constexpr const char* CannotDetect = "Cannot Detect";
inline constexpr const char* ExcelDateTime = "Excel DateTime";
inline constexpr const char* ExcelDate = "Excel Date";
inline constexpr const char* ExcelTime = "Excel Time";

class TDateFormatDetector {
public:
    struct TEntry {
        std::string Format;   // the format name
        std::string Pattern;  // the regular expression that recognises it
    };

    TDateFormatDetector();

    // The format name of `value`, one of the spreadsheet names, or "Cannot Detect".
    std::string Detect(std::string_view value) const;

    // The table in matching order: regular expression = format name.
    static const std::vector<TEntry>& Entries();
    // The compiled expression of format `format` (exact name), or null.
    static const TRegex* ExpressionOf(const std::string& format);
};

}  // namespace kalverin
