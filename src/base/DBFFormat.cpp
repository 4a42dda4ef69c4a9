/*
 * Maps TDBFFormat ordinals 0 to 6 to their names by indexing kNames and back by a case-insensitive
 * search.
 */
#include "base/DBFFormat.h"

#include "base/Error.h"
#include "base/TextUtil.h"

namespace kalverin {

namespace {
// Order must match the enum values, since the ordinal is the index.
const char* const kNames[] = {"dfdBaseIII", "dfdBaseIV",      "dfdBaseV",  "dfdBaseVII",
                              "dfFoxPro2",  "dfVisualFoxPro", "dfHiPerSix"};
}

std::string DBFFormatName(TDBFFormat format) {
    int n = static_cast<int>(format);
    if (n >= 0 && n <= 6) return kNames[n];
    return std::to_string(n);
}

bool TryParseDBFFormat(const std::string& name, TDBFFormat& format) {
    for (int i = 0; i <= 6; ++i) {
        if (SameText(name, kNames[i])) {
            format = static_cast<TDBFFormat>(i);
            return true;
        }
    }
    return false;
}

void CheckDBFFormat(TDBFFormat format) {
    int n = static_cast<int>(format);
    // The message uses DBFFormatName, which gives the bare number here.
    if (n < 0 || n > 6) throw EKalverinError(FormatMessage("Unknown DBFFormat %s", {DBFFormatName(format)}));
}

}  // namespace kalverin
