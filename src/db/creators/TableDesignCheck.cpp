/*
 * Checks a table design entered in grids before it is created, and returns the first problem found
 * with the place, zero-based row and cell a dialog can point at. CheckTableDesign first checks the
 * trimmed table name. It then passes the columns to CheckColumns and the indexes to CheckIndexes,
 * and stops at the first problem. The given creator supplies the name rules and the large-object
 * type names. Messages count rows from 1, while TDesignProblem::Row counts from 0.
 */
#include "db/creators/TableDesignCheck.h"

#include "base/TextUtil.h"
#include "db/creators/TableCreator.h"

namespace kalverin {

namespace {

using TPlace = TDesignProblem::TPlace;
using TCell = TDesignProblem::TCell;

TDesignProblem Problem(std::string message, TPlace place, int row, TCell cell) {
    return {std::move(message), place, row, cell};
}

// "Duplicate <what> name "x" at row 1 and row 3" for the first earlier row
// named like `row`, or none.
template <class Row>
std::optional<std::string> Duplicate(const std::vector<Row>& rows, size_t row, const char* what) {
    // Names are trimmed and compared with ==, so letter case counts: " ID" at row 0 and "ID" at
    // row 2 give "at row 1 and row 3", while "id" and "ID" pass. Each row is compared only with
    // earlier rows, so only the later of two equal rows is reported.
    const std::string name = Trim(rows[row].Name);
    for (size_t earlier = 0; earlier < row; ++earlier)
        if (Trim(rows[earlier].Name) == name)
            return "Duplicate " + std::string(what) + " name \"" + name + "\" at row " + std::to_string(earlier + 1) +
                   " and row " + std::to_string(row + 1);
    return std::nullopt;
}

std::optional<TDesignProblem> CheckColumns(const TTableCreator& creator, const std::vector<TDesignColumn>& columns) {
    // An empty grid is a problem of the grid as a whole, hence row -1.
    if (columns.empty()) return Problem("No Field, Please add", TPlace::Columns, -1, TCell::Name);
    // The list is fetched once for the loop. A key column whose trimmed type equals one of these,
    // without regard to case, is refused.
    const std::vector<std::string> lobTypes = creator.LobTypeNames();
    for (size_t i = 0; i < columns.size(); ++i) {
        const int row = static_cast<int>(i);
        const std::string number = std::to_string(i + 1);
        const std::string name = Trim(columns[i].Name);
        // Within a row the checks run in this order: blank name, the creator's name rules, blank
        // type, large-object key, duplicate name. A row with no name therefore reports only that.
        if (name.empty()) return Problem("Please input Field Name, Row: " + number, TPlace::Columns, row, TCell::Name);
        if (const std::string message = creator.CheckFieldName(name); !message.empty())
            return Problem(message + " Row: " + number, TPlace::Columns, row, TCell::Name);
        const std::string type = Trim(columns[i].Type);
        if (type.empty()) return Problem("Please select Data Type, Row: " + number, TPlace::Columns, row, TCell::Type);
        if (columns[i].PrimaryKey)
            for (const auto& lob : lobTypes)
                if (SameText(lob, type))
                    return Problem("can not set primary key to data type " + type, TPlace::Columns, row,
                                   TCell::PrimaryKey);
        if (auto message = Duplicate(columns, i, "column")) return Problem(*message, TPlace::Columns, row, TCell::Name);
    }
    return std::nullopt;
}

// An empty index list is no problem. Each index row needs a name that passes the creator's index
// rules, column text that is not blank, and a name not used by an earlier row.
std::optional<TDesignProblem> CheckIndexes(const TTableCreator& creator, const std::vector<TDesignIndex>& indexes) {
    for (size_t i = 0; i < indexes.size(); ++i) {
        const int row = static_cast<int>(i);
        const std::string number = std::to_string(i + 1);
        const std::string name = Trim(indexes[i].Name);
        if (name.empty()) return Problem("Please input Index Name, Row: " + number, TPlace::Indexes, row, TCell::Name);
        if (const std::string message = creator.CheckIndexName(name); !message.empty())
            return Problem(message + " Row: " + number, TPlace::Indexes, row, TCell::Name);
        if (Trim(indexes[i].Columns).empty())
            return Problem("Please input Columns, Row: " + number, TPlace::Indexes, row, TCell::IndexColumns);
        if (auto message = Duplicate(indexes, i, "index")) return Problem(*message, TPlace::Indexes, row, TCell::Name);
    }
    return std::nullopt;
}

}  // namespace

std::optional<TDesignProblem> CheckTableDesign(const TTableCreator& creator, const std::string& tableName,
                                               const std::vector<TDesignColumn>& columns,
                                               const std::vector<TDesignIndex>& indexes) {
    const std::string table = Trim(tableName);
    if (table.empty()) return Problem("Please input Table Name", TPlace::TableName, -1, TCell::Name);
    if (const std::string message = creator.CheckTableName(table); !message.empty())
        return Problem(message, TPlace::TableName, -1, TCell::Name);
    if (auto problem = CheckColumns(creator, columns)) return problem;
    return CheckIndexes(creator, indexes);
}

}  // namespace kalverin
