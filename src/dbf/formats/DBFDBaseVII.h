#pragma once
// dBASE VII tables: 68-byte header with language driver name, 48-byte field
// descriptors with autoincrement values, the field-property area, and the
// binary types I, +, O and @.

#include "dbf/formats/DBFDBaseIV.h"

namespace kalverin {

class TDBFDBaseVII : public TDBFDBaseIV {
public:
    TDBFDBaseVII(const std::string& folder, const std::string& tableName, int codePage = 1252);

    bool IsFieldTypeAllowed(char letter) const override;
    bool IsIndexableFieldType(char letter) const override;
    void FillFieldDescriptor(uint8_t* descriptor, const TColumnInfo& column, int offset, bool autoIncrement) override;
    void MarkIndexField(uint8_t* descriptor, const TConstraintInfo& constraint) override;
    std::string GetFieldType(int field) const override;
    bool GetFieldTypeIsMemo(char letter) const override;
    bool GetFieldNull(int field) override;
    TVirtualValue GetFieldValue(int field) override;
    TDBFFieldDescription DescribeField(int field) override;
    void SetFieldValue(int field, TVirtualValue& value, bool generateAutoInc) override;

protected:
    void ReadPropertyArea() override;
    // The property area: as long as its header says (bytes 14-15), when it
    // says a length the area holds. An area that gives a length it cannot
    // have vouches for no header length: the records must then follow the
    // descriptors (and zero padding), or the table is refused as damaged.
    // With the length left 0, the area reaches as far as its standard
    // properties and their values do (the rest may only be zero padding);
    // an area that also counts custom or referential properties, whose
    // extent is not read here, is taken whole.
    uint64_t ReservedHeaderBytes(uint64_t) const override;
    uint8_t VersionByte() const override { return 0x04; }

private:
    TVirtualValue DecodeProperty(const TDBFDBase7StandardDescriptor& prop) const;
};

}  // namespace kalverin
