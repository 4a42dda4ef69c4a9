/*
 * Maps DBF connection option names and property numbers onto the fields of TDBFConnectionOptions,
 * parsing text on Set and formatting it back on Get. kOptions gives the listing order and the
 * number-to-name map. The name-based Set and Get hold all parsing, and the number-based overloads
 * translate through NameOf and delegate. Names match case-insensitively, and an unknown name or
 * number, or a value that does not fit, throws EKalverinError.
 */
#include "dbf/sql/DBFConnectionOptions.h"

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/codec/DBFCodePage.h"

namespace kalverin {

namespace {

// Number 0 marks an option with no property number, so it is reached by name only.
struct TOptionNumber {
    const char* Name;
    int Number;
};

// The order here is the order Names returns.
constexpr TOptionNumber kOptions[] = {
    {"Database", 24},
    {"DBFFormat", 2003},
    {"Direct", 2002},
    {"CollatingSequence", 2001},
    {"UseUnicode", 90},
    {"ConnectionTimeout", 4},
    {"ColumnWiseBinding", 1009},
    {"CodePage", 0},
    {"IndexFiles", 0},
    {"LowerCaseFileNames", 0},
};

// Trims first, then accepts True, 1 or -1 and False, 0 or empty, with the words matched
// case-insensitively: " true " is true, while "yes" or "2" throw.
bool ParseBool(const std::string& name, const std::string& value) {
    const std::string t = Trim(value);
    if (SameText(t, "True") || t == "-1" || t == "1") return true;
    if (SameText(t, "False") || t == "0" || t.empty()) return false;
    throw EKalverinError(FormatMessage("Option %s needs True or False instead of \"%s\"", {name, value}));
}

int ParseInt(const std::string& name, const std::string& value) {
    // Numbers outside the 32-bit range throw instead of being cut, so "3000000000" fails.
    long long number = 0;
    if (!TryParseInt64(value, number) || number < INT32_MIN || number > INT32_MAX)
        throw EKalverinError(FormatMessage("Option %s needs a number instead of \"%s\"", {name, value}));
    return static_cast<int>(number);
}

const char* BoolText(bool value) { return value ? "True" : "False"; }

}  // namespace

std::vector<std::string> TDBFConnectionOptions::Names() {
    std::vector<std::string> names;
    for (const auto& option : kOptions) names.push_back(option.Name);
    return names;
}

std::string TDBFConnectionOptions::NameOf(int propertyNumber) {
    // Skipping 0 keeps the unnumbered options from answering to property 0, which NameOf then
    // reports as empty.
    for (const auto& option : kOptions)
        if (option.Number == propertyNumber && option.Number != 0) return option.Name;
    return {};
}

void TDBFConnectionOptions::Set(const std::string& name, const std::string& value) {
    if (SameText(name, "Database")) {
        Database = value;
    } else if (SameText(name, "DBFFormat")) {
        TDBFFormat format;
        if (!TryParseDBFFormat(Trim(value), format)) {
            long long ordinal = -1;
            // When no format name matches, an ordinal from 0 to 6 is cast straight to the enum, so
            // "2" gives its third value; anything else throws.
            if (TryParseInt64(value, ordinal) && ordinal >= 0 && ordinal <= 6)
                format = static_cast<TDBFFormat>(ordinal);
            else throw EKalverinError(FormatMessage("Unknown DBFFormat %s", {value}));
        }
        DBFFormat = format;
    } else if (SameText(name, "Direct")) {
        Direct = ParseBool(name, value);
    } else if (SameText(name, "CollatingSequence")) {
        CollatingSequence = value;
    } else if (SameText(name, "UseUnicode")) {
        UseUnicode = ParseBool(name, value);
    } else if (SameText(name, "ConnectionTimeout")) {
        ConnectionTimeout = ParseInt(name, value);
    } else if (SameText(name, "ColumnWiseBinding")) {
        ColumnWiseBinding = ParseBool(name, value);
    } else if (SameText(name, "CodePage")) {
        CodePage = ParseDBFCodePage(value);
    } else if (SameText(name, "IndexFiles")) {
        const std::string kind = Trim(value);
        // Empty text selects NTX, the default.
        if (SameText(kind, "NTX") || kind.empty()) IndexFiles = TIndexFileType::itNTX;
        else if (SameText(kind, "NDX")) IndexFiles = TIndexFileType::itNDX;
        else throw EKalverinError(FormatMessage("Option %s needs NTX or NDX instead of \"%s\"", {name, value}));
    } else if (SameText(name, "LowerCaseFileNames")) {
        LowerCaseFileNames = ParseBool(name, value);
    } else {
        throw EKalverinError(FormatMessage("Unknown DBF connection option %s", {name}));
    }
}

void TDBFConnectionOptions::Set(int propertyNumber, const std::string& value) {
    // Unknown numbers and 0 throw here; the rest go through the name-based Set.
    const std::string name = NameOf(propertyNumber);
    if (name.empty())
        throw EKalverinError(FormatMessage("Unknown DBF connection property %d", {std::to_string(propertyNumber)}));
    Set(name, value);
}

std::string TDBFConnectionOptions::Get(const std::string& name) const {
    if (SameText(name, "Database")) return Database;
    if (SameText(name, "DBFFormat")) return DBFFormatName(DBFFormat);
    if (SameText(name, "Direct")) return BoolText(Direct);
    if (SameText(name, "CollatingSequence")) return CollatingSequence;
    if (SameText(name, "UseUnicode")) return BoolText(UseUnicode);
    if (SameText(name, "ConnectionTimeout")) return std::to_string(ConnectionTimeout);
    if (SameText(name, "ColumnWiseBinding")) return BoolText(ColumnWiseBinding);
    // 0 comes back as empty text, which the header says Set reads as 0 again.
    if (SameText(name, "CodePage")) return CodePage > 0 ? std::to_string(CodePage) : std::string();
    // Any value other than itNDX reads as NTX.
    if (SameText(name, "IndexFiles")) return IndexFiles == TIndexFileType::itNDX ? "NDX" : "NTX";
    if (SameText(name, "LowerCaseFileNames")) return BoolText(LowerCaseFileNames);
    throw EKalverinError(FormatMessage("Unknown DBF connection option %s", {name}));
}

std::string TDBFConnectionOptions::Get(int propertyNumber) const {
    const std::string name = NameOf(propertyNumber);
    if (name.empty())
        throw EKalverinError(FormatMessage("Unknown DBF connection property %d", {std::to_string(propertyNumber)}));
    return Get(name);
}

}  // namespace kalverin
