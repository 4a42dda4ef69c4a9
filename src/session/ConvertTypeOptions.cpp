/*
 * Splits a ConvertType at its first "To" into source and destination types, and classifies the
 * kind by whether each side contains "Set". It also reads and writes the four texts in one section
 * of a session file. Derivation runs on construction, on copy when a type is missing, and on load
 * when the file names only the kind.
 */
#include "session/ConvertTypeOptions.h"

#include "base/IniFile.h"
#include "base/TextUtil.h"
#include "session/SessionValues.h"

namespace kalverin {

bool IsSetType(const std::string& type) { return type.find("Set") != std::string::npos; }

std::string ItemTypeOf(const std::string& setType) {
    const auto at = setType.find("Set");
    // Without "Set" the type is returned whole: "Table" gives "Table".
    return at == std::string::npos ? setType : setType.substr(0, at);
}

std::string PluralWordOf(const std::string& setType) { return setType == "TableSet" ? "tables" : "files"; }

TConvertTypeOptions::TConvertTypeOptions(const std::string& convertType) : ConvertType(convertType) { DeriveTypes(); }

TConvertTypeOptions TConvertTypeOptions::CopyOf(const TConvertTypeOptions& other) {
    TConvertTypeOptions copy;
    copy.ConvertType = other.ConvertType;
    copy.SourceType = other.SourceType;
    copy.DestType = other.DestType;
    copy.SourceStoreType = other.SourceStoreType;
    // A copy keeps stored types even when they differ from ConvertType; only missing ones are
    // recomputed.
    if (copy.SourceType.empty() || copy.DestType.empty()) copy.DeriveTypes();
    return copy;
}

void TConvertTypeOptions::DeriveTypes() {
    // Example: "TableSetToTable" has "To" at 8, giving "TableSet" and "Table". A text without "To"
    // becomes its own source type with an empty destination.
    const auto at = ConvertType.find("To");
    if (at == std::string::npos) {
        SourceType = ConvertType;
        DestType.clear();
    } else {
        SourceType = ConvertType.substr(0, at);
        DestType = ConvertType.substr(at + 2);
    }
}

// An empty DestType counts as not a set, so "Table" alone is 1-to-1. A non-set source with a set
// destination matches none of the three.
bool TConvertTypeOptions::Is1To1() const { return !IsSetType(SourceType) && !IsSetType(DestType); }
bool TConvertTypeOptions::IsNTo1() const { return IsSetType(SourceType) && !IsSetType(DestType); }
bool TConvertTypeOptions::IsNToN() const { return IsSetType(SourceType) && IsSetType(DestType); }

void TConvertTypeOptions::SaveToFile(TIniFile& ini, const std::string& section) const {
    WriteSessionText(ini, section, "ConvertType", ConvertType);
    WriteSessionText(ini, section, "SourceType", SourceType);
    WriteSessionText(ini, section, "DestType", DestType);
    WriteSessionText(ini, section, "SourceStoreType", SourceStoreType);
}

void TConvertTypeOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
    ConvertType = ReadSessionText(ini, section, "ConvertType");
    SourceType = ReadSessionText(ini, section, "SourceType");
    DestType = ReadSessionText(ini, section, "DestType");
    SourceStoreType = ReadSessionText(ini, section, "SourceStoreType");
    // A file that names only its ConvertType still tells both types.
    if (!ConvertType.empty() && (SourceType.empty() || DestType.empty())) DeriveTypes();
}

bool TConvertTypeOptions::Equals(const TDataConvertModel& other) const {
    // Comparing with a model of another class throws from SameClass rather than returning false.
    const auto& o = SameClass(*this, other);
    return ConvertType == o.ConvertType && SourceType == o.SourceType && DestType == o.DestType &&
           SourceStoreType == o.SourceStoreType;
}

std::string TConvertTypeOptions::GetDescription() const {
    return FormatMessage("ConvertType: %s, SourceType: %s, DestType: %s, SourceStoreType: %s",
                         {ConvertType, SourceType, DestType, SourceStoreType});
}

}  // namespace kalverin
