#include "dbf/formats/DBFFoxPro.h"
#include "dbf/formats/DBFHeaderLayout.h"

namespace kalverin {

TDBFFoxPro::TDBFFoxPro(const std::string& folder, const std::string& tableName, int codePage)
    : TDBFDBase(folder, tableName, codePage) {
    FDBFFormat = TDBFFormat::dfFoxPro2;
    FMaxFieldCount = 255;
}

void TDBFFoxPro::SetHasMemo(bool hasMemo) {
    uint8_t* header = FTableHeader.Bytes();
    if (hasMemo) {
        header[dbfheader::TableFlags] |= dbfheader::HasMemoFile;
        header[dbfheader::Version] = 0xF5;
    } else {
        header[dbfheader::TableFlags] &= static_cast<uint8_t>(~dbfheader::HasMemoFile);
        header[dbfheader::Version] = 0x03;
    }
}

size_t TDBFFoxPro::DescriptorAreaPadding(size_t area) const {
    // At least 256 zero bytes; a length that is not a multiple of 8 grows to
    // the next multiple plus one.
    size_t n = area + 256;
    if (n % 8 != 0) n = (n / 8 + 1) * 8 + 1;
    return n - area;
}

}  // namespace kalverin
