#pragma once
// FoxPro 2 tables: ".FPT" memo files, a ".CDX" compound index, and 264 zero
// bytes after the field descriptors. The version byte is 0x03 without memo
// file (as dBASE III: the zero area and the index flag tell them apart) and
// 0xF5 with one; 0x75, which older tables of the store carry, is read too.

#include "dbf/formats/DBFDBase.h"

namespace kalverin {

class TDBFFoxPro : public TDBFDBase {
public:
    TDBFFoxPro(const std::string& folder, const std::string& tableName, int codePage = 1252);

    void SetHasMemo(bool hasMemo) override;
    TDBFMemoFile::TKind GetMemoClass() const override { return TDBFMemoFile::TKind::FoxPro; }
    TIndexFileType GetIndexClass() const override { return TIndexFileType::itCDX; }
    std::string GetMemoExt() const override { return ".FPT"; }
    std::string GetIndexExt() const override { return ".CDX"; }

protected:
    uint8_t VersionByte() const override { return 0x03; }
    size_t DescriptorAreaPadding(size_t area) const override;
};

}  // namespace kalverin
