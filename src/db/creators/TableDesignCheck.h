#pragma once
// The check of a new table's design as the user entered it, row by row,
// before it is created: a table name, at least one column, every column
// named once and typed, no large-object type in the primary key, every
// index named once with its columns. The names go through the table
// creator's own rules. Gives the first problem found and where it is, so
// that a dialog can point at the cell; raises nothing. No window needed.

#include <optional>
#include <string>
#include <vector>

namespace kalverin {

class TTableCreator;

// One row of the columns grid, as entered (blanks around texts are ignored).
struct TDesignColumn {
    std::string Name;
    std::string Type;
    bool PrimaryKey = false;
};

// One row of the indexes grid, as entered.
struct TDesignIndex {
    std::string Name;
    std::string Columns;
};

// A problem of the design: the message shown and the cell it concerns.
struct TDesignProblem {
    enum class TPlace { TableName, Columns, Indexes };
    enum class TCell { Name, Type, PrimaryKey, IndexColumns };
    std::string Message;
    TPlace Place = TPlace::TableName;
    int Row = -1;  // -1: the grid as a whole (or the table name)
    TCell Cell = TCell::Name;
};

// The first problem of the design, or none when it can be created.
std::optional<TDesignProblem> CheckTableDesign(const TTableCreator& creator, const std::string& tableName,
                                               const std::vector<TDesignColumn>& columns,
                                               const std::vector<TDesignIndex>& indexes);

}  // namespace kalverin
