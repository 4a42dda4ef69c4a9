#pragma once
// Visual FoxPro tables: field offsets and flags in the descriptors, nullable
// fields with a hidden "_NullFlags" column, variable-length V and Q fields,
// 4-byte memo references and the binary types I, B, Y and T.

#include "dbf/formats/DBFFoxPro.h"

namespace kalverin {

class TDBFVisualFoxPro : public TDBFFoxPro {
public:
    TDBFVisualFoxPro(const std::string& folder, const std::string& tableName, int codePage = 1252);

    void SetMemoReference(int field, uint32_t block, uint32_t length) override;
    bool GetMemoReference(int field, uint32_t& block, uint32_t& length) const override;
    std::string MemoReferenceDamage(int) const override { return {}; }  // any 32-bit number is a block
    bool IsSystemField(int field) const override;
    bool IsFieldTypeAllowed(char letter) const override;
    bool IsIndexableFieldType(char letter) const override;
    void FillFieldDescriptor(uint8_t* descriptor, const TColumnInfo& column, int offset, bool autoIncrement) override;
    void SetHasMemo(bool hasMemo) override;
    std::string GetFieldType(int field) const override;
    uint8_t GetFieldFlags(int field) const override;
    bool GetFieldNullable(int field) const override;
    bool GetFieldTypeIsMemo(char letter) const override;
    bool GetFieldNull(int field) override;
    TVirtualValue GetFieldValue(int field) override;
    bool GetFieldCell(int field, TCell& out) override;
    TDBFFieldDescription DescribeField(int field) override;
    void SetFieldValue(int field, TVirtualValue& value, bool generateAutoInc) override;
    int GetNullableFieldCount() const override;
    int GetNullFlagsLength(int count) const override { return count <= 0 ? 0 : (count + 7) / 8; }
    // Bit positions (one-based, 0 = none) of a field's null and has-length bits.
    int NullBit(int field) const { return FNullBit.at(field); }
    int LengthBit(int field) const { return FLengthBit.at(field); }

protected:
    char TypeLetter(const std::string& typeName) const override;
    int DefaultLength(char letter) const override;
    int FixedFieldLength(char letter) const override;
    void LayoutFields(bool offsetsFromDescriptors) override;
    // The 263-byte backlink to a database container, which some writers
    // leave out.
    uint64_t ReservedHeaderBytes(uint64_t descriptorEnd) const override {
        return uint64_t(DataOffset()) >= descriptorEnd + 263 ? 263 : 0;
    }
    void AfterLayout() override;
    void AddSystemFields(std::vector<TColumnInfo>& columns) override;
    uint8_t VersionByte() const override { return 0x30; }
    uint8_t YearByte(int year) const override { return static_cast<uint8_t>((year - 2000) % 256); }
    bool WritesEndByteOnZap() const override { return false; }

private:
    // Bit `position` (one-based) of the "_NullFlags" field; 0 means none.
    bool GetBit(int position) const {
        if (position <= 0 || FNullMaskFieldIndex < 0) return false;
        const uint8_t* flags = FieldBytes(FNullMaskFieldIndex);
        return (flags[(position - 1) / 8] >> ((position - 1) % 8)) & 1;
    }
    void SetBit(int position, bool on) {
        if (position <= 0 || FNullMaskFieldIndex < 0) return;
        uint8_t* flags = FieldBytes(FNullMaskFieldIndex);
        uint8_t mask = static_cast<uint8_t>(1 << ((position - 1) % 8));
        if (on) flags[(position - 1) / 8] |= mask;
        else flags[(position - 1) / 8] &= static_cast<uint8_t>(~mask);
    }
    void SetVarField(int field, const TVirtualValue& value, bool binary);
    TVirtualValue GetVarValue(int field, bool binary) const;
    std::vector<int> FNullBit;
    std::vector<int> FLengthBit;
    int FPendingNullableCount = 0;  // while CreateTable fills descriptors
};

}  // namespace kalverin
