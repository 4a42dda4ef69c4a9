// The date format detector and parsers: a text with a format (the input's
// first line, or detected) converts or fails with the layer's error.
#include <cstdint>
#include <string>

#include "base/Error.h"
#include "values/DBFDateFormatParser.h"
#include "values/DateFormatDetector.h"
#include "values/MsSqlDateFormatParser.h"

using namespace kalverin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TDateFormatDetector detector;
    static TDBFDateFormatParser dbf;
    static TMsSqlDateFormatParser msSql;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string format = newline == std::string::npos ? "detect per record" : input.substr(0, newline);
    const std::string value = newline == std::string::npos ? input : input.substr(newline + 1);
    detector.Detect(value);
    for (TDateFormatParser* parser : {static_cast<TDateFormatParser*>(&dbf), static_cast<TDateFormatParser*>(&msSql)}) {
        try {
            parser->ConvertValue(value, format);
        } catch (const EKalverinError&) {}
        try {
            parser->DetectFormat(value);
        } catch (const EKalverinError&) {}
    }
    return 0;
}
