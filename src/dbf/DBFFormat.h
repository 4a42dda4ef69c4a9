#pragma once
// The seven table-file formats of the DBF store and the helpers that name
// them and recognise them from a file's version byte.

#include <cstdint>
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

// Kind of index file that goes with a table.
enum class TIndexFileType { itNone, itNDX, itMDX, itCDX, itNTX };

// "dfdBaseVII" and so on; an out-of-range value gives its number.
std::string DBFFormatName(TDBFFormat format);
// Reads a name such as "dfVisualFoxPro" (case-insensitive); false if unknown.
bool TryParseDBFFormat(const std::string& name, TDBFFormat& format);
// Refuses an ordinal outside the enumeration with "Unknown DBFFormat %s".
void CheckDBFFormat(TDBFFormat format);
// The format a file with version byte `version` is read as (0x03 may also be
// a dBASE IV or V table without memo file; DetectDBFFormat tells them apart).
TDBFFormat FormatFromVersionByte(uint8_t version);

}  // namespace kalverin
