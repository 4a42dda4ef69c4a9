/*
 * Maps a table file's version byte to the format it is read as, testing the most specific byte
 * patterns first.
 */
#include "dbf/formats/DBFFormat.h"

namespace kalverin {

TDBFFormat FormatFromVersionByte(uint8_t b) {
    if (b == 0xE5 || b == 0x65) return TDBFFormat::dfHiPerSix;
    if ((b & 0x7F) == 0x75) return TDBFFormat::dfFoxPro2;
    if ((b & 0xF0) == 0x30) return TDBFFormat::dfVisualFoxPro;
    // Tested after the Visual FoxPro range, so 0x34 reads as Visual FoxPro.
    if ((b & 0x07) == 4) return TDBFFormat::dfdBaseVII;
    if ((b & 0x08) != 0) return TDBFFormat::dfdBaseV;
    return TDBFFormat::dfdBaseIII;
}

}  // namespace kalverin
