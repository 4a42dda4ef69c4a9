#pragma once
// The full description of a table as read from a catalogue or edited in the
// create-table dialog (columns with types, flags, defaults and indexes), and
// one column of it while a statement is built.

#include <string>
#include <vector>

#include "base/NameValueList.h"

namespace kalverin {

class TTableInfo {
public:
    std::string Schema;
    std::string TableName;
    std::vector<std::string> Fields;  // column names in column order
    TNameValueList FieldTypes;        // column = type text
    TNameValueList NotNulls;          // column = "-1" / "0"
    TNameValueList PrimaryKeys;       // column = "-1"
    TNameValueList Identities;        // column = "-1"
    TNameValueList DefaultValues;     // column = default value text
    TNameValueList Indexes;           // index name = column names joined by ","
    TNameValueList IndexTypes;        // index name = "UNIQUE" / "NON_UNIQUE"

    // Adds a column with its type (and, when given, its NOT NULL flag).
    void AddField(const std::string& name, const std::string& type, bool notNull = false);
    bool IsNotNull(const std::string& field) const { return NotNulls.BoolValue(field); }
    bool IsPrimaryKey(const std::string& field) const { return PrimaryKeys.BoolValue(field); }
    bool IsIdentity(const std::string& field) const { return Identities.BoolValue(field); }
};

class TFieldInfo {
public:
    std::string Name;
    std::string Type;
    bool NotNull = false;
    bool PrimaryKey = false;
    bool Identity = false;
    std::string DefaultValue;  // trimmed

    // Fills the record from column `name` of `info`; an empty type stays empty.
    void Assign(const TTableInfo& info, const std::string& name);
    void Clear();
};

}  // namespace kalverin
