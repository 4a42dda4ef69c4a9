#pragma once
// The seven DBF table formats (TDBFFormat) and their names. Kept in the base
// layer so that layers which only name a format (the type maps, the logon
// options) need not link the DBF store. Functions that fail raise EKalverinError.

#include <string>

namespace kalverin {

enum class TDBFFormat : int {
    dfdBaseIII = 0,
    dfdBaseIV = 1,
    dfdBaseV = 2,
    dfdBaseVII = 3,
    dfFoxPro2 = 4,
    dfVisualFoxPro = 5,
    dfHiPerSix = 6,
};

// "dfdBaseVII" and so on; an out-of-range value gives its number.
std::string DBFFormatName(TDBFFormat format);
// Reads a name such as "dfVisualFoxPro" (case-insensitive); false if unknown.
bool TryParseDBFFormat(const std::string& name, TDBFFormat& format);
// Refuses an ordinal outside the enumeration with "Unknown DBFFormat %s".
void CheckDBFFormat(TDBFFormat format);

}  // namespace kalverin
