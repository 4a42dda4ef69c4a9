/*
 * Converts between the seven TDBFFormat ordinals and their names, refuses ordinals outside 0..6,
 * and picks a format from a table's version byte.
 */
#include "dbf/DBFFormat.h"

#include "base/Error.h"
#include "base/TextUtil.h"

namespace kalverin {

namespace {
const char* const kNames[] = {"dfdBaseIII", "dfdBaseIV", "dfdBaseV", "dfdBaseVII",
                              "dfFoxPro2", "dfVisualFoxPro", "dfHiPerSix"};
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
    if (n < 0 || n > 6) throw EKalverinError(FormatMessage("Unknown DBFFormat %s", {DBFFormatName(format)}));
}

// The first matching test wins: 0x34 meets the 0x30 test and reads as Visual FoxPro before its low
// bits 4 could pick dBASE VII; a byte matching none, such as 0x03, falls to dBASE III.
TDBFFormat FormatFromVersionByte(uint8_t b) {
    if (b == 0xE5 || b == 0x65) return TDBFFormat::dfHiPerSix;
    if ((b & 0x7F) == 0x75) return TDBFFormat::dfFoxPro2;
    if ((b & 0xF0) == 0x30) return TDBFFormat::dfVisualFoxPro;
    if ((b & 0x07) == 4) return TDBFFormat::dfdBaseVII;
    if ((b & 0x08) != 0) return TDBFFormat::dfdBaseV;
    return TDBFFormat::dfdBaseIII;
}

}  // namespace kalverin
