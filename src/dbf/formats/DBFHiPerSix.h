#pragma once
// HiPerSix tables: dBASE III layout with ".SMT" memo files whose references
// carry the value's length.

#include "dbf/formats/DBFDBase.h"

namespace kalverin {

class TDBFHiPerSix : public TDBFDBase {
public:
    TDBFHiPerSix(const std::string& folder, const std::string& tableName, int codePage = 1252);

    void SetMemoReference(int field, uint32_t block, uint32_t length) override;
    bool GetMemoReference(int field, uint32_t& block, uint32_t& length) const override;
    bool MemoReferenceHasLength() const override { return true; }
    std::string MemoReferenceDamage(int field) const override;
    void SetHasMemo(bool hasMemo) override;
    TDBFMemoFile::TKind GetMemoClass() const override { return TDBFMemoFile::TKind::HiPerSix; }
    std::string GetMemoExt() const override { return ".SMT"; }

protected:
    uint8_t VersionByte() const override { return 0x65; }
};

}  // namespace kalverin
