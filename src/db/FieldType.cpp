/*
 * Converts TFieldType values to and from their names through one table whose position i holds the
 * name of enumerator i. Any value or name the table lacks falls back to ftUnknown.
 */
#include "db/FieldType.h"

#include <array>

namespace kalverin {

namespace {

// The order must follow the enum's declaration, since lookups go by position both ways.
constexpr std::array<const char*, 52> kFieldTypeNames = {
    "ftUnknown",    "ftString",          "ftSmallint",      "ftInteger",     "ftWord",         "ftBoolean",
    "ftFloat",      "ftCurrency",        "ftBCD",           "ftDate",        "ftTime",         "ftDateTime",
    "ftBytes",      "ftVarBytes",        "ftAutoInc",       "ftBlob",        "ftMemo",         "ftGraphic",
    "ftFmtMemo",    "ftParadoxOle",      "ftDBaseOle",      "ftTypedBinary", "ftCursor",       "ftFixedChar",
    "ftWideString", "ftLargeint",        "ftADT",           "ftArray",       "ftReference",    "ftDataSet",
    "ftOraBlob",    "ftOraClob",         "ftVariant",       "ftInterface",   "ftIDispatch",    "ftGuid",
    "ftTimeStamp",  "ftFMTBcd",          "ftFixedWideChar", "ftWideMemo",    "ftOraTimeStamp", "ftOraInterval",
    "ftLongWord",   "ftShortint",        "ftByte",          "ftExtended",    "ftConnection",   "ftParams",
    "ftStream",     "ftTimeStampOffset", "ftObject",        "ftSingle"};

}  // namespace

std::string FieldTypeName(TFieldType type) {
    const auto index = static_cast<size_t>(type);
    // Casting to size_t lets one comparison reject any value past the table's 52 names.
    return index < kFieldTypeNames.size() ? kFieldTypeNames[index] : "ftUnknown";
}

// Matching is exact and letter case counts. An unknown name returns ftUnknown, the same result as
// the name "ftUnknown".
TFieldType FieldTypeFromName(const std::string& name) {
    for (size_t i = 0; i < kFieldTypeNames.size(); ++i)
        if (name == kFieldTypeNames[i]) return static_cast<TFieldType>(i);
    return TFieldType::ftUnknown;
}

}  // namespace kalverin
