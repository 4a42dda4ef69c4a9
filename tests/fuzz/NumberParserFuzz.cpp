// The number format parser: every notation it reports converts, or fails
// with the layer's error, under both decimal separators.
#include <cstdint>
#include <string>

#include "base/Error.h"
#include "values/NumberFormatParser.h"

using namespace kalverin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const TNumberFormatParser parser(data[0] & 1 ? ',' : '.');
    const TNumberFormat notation = parser.Classify(text);
    for (const TNumberFormat format : {notation, static_cast<TNumberFormat>(data[0] % 8)}) {
        try {
            parser.Convert(text, format, data[0] & 2 ? NumberModeDB : "Canonical");
        } catch (const EKalverinError&) {}
    }
    IsDecimalNumberText(text);
    return 0;
}
