#pragma once
// dBASE IV and dBASE V tables: dBASE IV memo files (".DBT") and a production
// ".MDX" index; B and G hold memo references, O is a sortable double.

#include "dbf/formats/DBFDBase.h"

namespace kalverin {

class TDBFDBaseIV : public TDBFDBase {
public:
    TDBFDBaseIV(const std::string& folder, const std::string& tableName, int codePage = 1252);

    bool IsFieldTypeAllowed(char letter) const override;
    bool IsIndexableFieldType(char letter) const override;
    void MarkIndexField(uint8_t* descriptor, const TConstraintInfo& constraint) override;
    void SetHasMemo(bool hasMemo) override;
    TDBFMemoFile::TKind GetMemoClass() const override { return TDBFMemoFile::TKind::dBaseIV; }
    TIndexFileType GetIndexClass() const override { return TIndexFileType::itMDX; }
    std::string GetIndexExt() const override { return ".MDX"; }
    std::string GetFieldType(int field) const override;
    bool GetFieldTypeIsMemo(char letter) const override;
    bool GetFieldNull(int field) override;
    TVirtualValue GetFieldValue(int field) override;
    void SetFieldValue(int field, TVirtualValue& value, bool generateAutoInc) override;
};

// dBASE V; also what a table whose version byte carries dBASE IV's memo mark
// (0x8B) is opened as.
class TDBFDBaseV : public TDBFDBaseIV {
public:
    TDBFDBaseV(const std::string& folder, const std::string& tableName, int codePage = 1252);
};

}  // namespace kalverin
