#pragma once
// Names the notation of a numeric text (decimal comma, boolean word,
// hexadecimal, dollar sign, NumberInt(...)/NumberLong(...), plain) and
// rewrites a text of a given notation into a plain number text.

#include <string>

namespace kalverin {

enum class TNumberFormat { nfUndefined, nfNethedland, nfBoolean, nfHex, nfDollar, nfNumberInt, nfNumberLong, nfNormal };

// "nfNethedland", "nfHex", ...
std::string NumberFormatName(TNumberFormat format);

// The mode of Convert that keeps the system's decimal separator (values for the database).
inline constexpr const char* NumberModeDB = "DB";

class TNumberFormatParser {
public:
    // Reads the decimal separator of the process locale.
    TNumberFormatParser();
    // With a given decimal separator (for callers that know it better).
    explicit TNumberFormatParser(char decimalSeparator) : decimalSeparator_(decimalSeparator) {}

    char DecimalSeparator() const { return decimalSeparator_; }

    // The notation of `text`; never nfUndefined.
    TNumberFormat Classify(const std::string& text) const;
    // The plain number text of `text` read in `format`. Mode "DB" writes the
    // system decimal separator, any other mode ".". A hexadecimal text too
    // large for 64 bits fails.
    std::string Convert(const std::string& text, TNumberFormat format, const std::string& mode) const;

private:
    char decimalSeparator_;
};

// True when `text` (blanks around it allowed) is a complete decimal number:
// optional sign, digits, optional "." and fraction, optional exponent.
bool IsDecimalNumberText(const std::string& text);

}  // namespace kalverin
