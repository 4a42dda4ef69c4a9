#pragma once
// The kind of a conversion: ConvertType ("TableToTable", "QueryToTable",
// "TableSetToTable", "TableSetToTableSet") and the source and destination
// types derived from it by splitting at the first "To".

#include "session/DataConvertModel.h"

namespace kalverin {

class TConvertTypeOptions : public TDataConvertModel {
    KALVERIN_CLASS(TConvertTypeOptions)
public:
    TConvertTypeOptions() = default;
    // Made from a ConvertType text (SourceStoreType cleared).
    explicit TConvertTypeOptions(const std::string& convertType);
    // A copy; an empty SourceType or DestType is derived again from ConvertType.
    static TConvertTypeOptions CopyOf(const TConvertTypeOptions& other);

    std::string ConvertType;
    std::string SourceType;
    std::string DestType;
    std::string SourceStoreType;

    bool Is1To1() const;
    bool IsNTo1() const;
    bool IsNToN() const;

    void SaveToFile(TIniFile& ini, const std::string& section) const override;
    void LoadFromFile(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    std::string GetDescription() const override;

    // SourceType and DestType from ConvertType.
    void DeriveTypes();
};

// Whether a type text names a set of items ("TableSet").
bool IsSetType(const std::string& type);
// The item type of a set type: the text before "Set" ("TableSet" gives "Table").
std::string ItemTypeOf(const std::string& setType);
// The plural word shown for a set type: "tables" for "TableSet", else "files".
std::string PluralWordOf(const std::string& setType);

}  // namespace kalverin
