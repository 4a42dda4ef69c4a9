#pragma once
// The parsed column list of a CREATE TABLE statement: columns and
// constraints, as the table-definition statements hand them to CreateTable.

#include <cstdint>
#include <string>
#include <vector>

namespace kalverin {

struct TColumnInfo {
    std::string Name;
    std::string DataType;  // the type name without its parenthesised part
    bool AutoIncrement = false;
    std::string Default;
    int32_t Length = -1;  // -1 when not given
    int32_t Scale = -1;   // -1 when not given
    bool NotNull = false;
    bool KeepName = false;  // an existing field rebuilt by ALTER: its name stays as it is
};

struct TIndexColumnInfo {
    int32_t ColumnNo = -1;  // zero-based number in the column list
    bool Descending = false;
};

enum TConstraintKind : uint8_t { ckPrimaryKey = 0, ckUnique = 1, ckCheck = 2, ckForeignKey = 3 };

struct TConstraintInfo {
    uint8_t Kind = ckPrimaryKey;
    std::string Name;
    std::vector<TIndexColumnInfo> Columns;
    // A primary key (its tag takes each key once). A "primary key"
    // constraint that only carries an index (CREATE INDEX, a tag kept by
    // ALTER TABLE) has this false.
    bool PrimaryKey = true;
    // The index expression of a tag kept by ALTER TABLE; empty: the columns'.
    std::string Expression{};
};

struct TTableMembers {
    std::vector<TColumnInfo> Columns;
    std::vector<TConstraintInfo> Constraints;
};

}  // namespace kalverin
