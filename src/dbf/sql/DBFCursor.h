#pragma once
// TDBFCursor: a result set of the DBF connection read forward, row by row:
// the rows of a SELECT, or the rows of a catalogue kind.

#include <cstddef>
#include <string>
#include <vector>

#include "dbf/codec/Cell.h"
#include "dbf/codec/VirtualValue.h"

namespace kalverin {

// One column of a result set. DataType is the declared type of a table
// column as the engine knows it ("CHAR(50)", "BIGINT", "NUMERIC(12, 2)",
// "DATE", "DATETIME", "BOOLEAN", "TEXT", "BLOB", ...), or empty for a
// computed column.
struct TDBFColumn {
    std::string Name;
    std::string DataType;
};

class TDBFCursor {
public:
    virtual ~TDBFCursor() = default;
    virtual const std::vector<TDBFColumn>& Columns() const = 0;
    // Moves to the next row; false when there is none. The first call moves
    // to the first row.
    virtual bool Next() = 0;
    // The value of a column of the current row. Integers come as vkInteger,
    // floating numbers as vkFloat, text (dates as "yyyy-mm-dd" and date-times
    // as "yyyy-mm-dd hh:nn:ss") as vkText, bytes as vkBinary, NULL as vkNone.
    // A number of a numeric or money field with more digits than a double
    // holds comes as vkInteger when it is whole, else as its decimal text.
    virtual TVirtualValue Value(size_t column) const = 0;
    bool IsNull(size_t column) const { return !Value(column).ContainsValue(); }
    // The current row's values as the cursor holds them (each as Value gives
    // it), valid until the next call of Next; null for a cursor that makes
    // its values on each call of Value.
    virtual const std::vector<TVirtualValue>* CurrentRow() const { return nullptr; }
    // The value of a column of the current row as a typed cell, read without
    // making text; false when the cursor has no such form for it (Value then
    // gives it).
    virtual bool GetCell(size_t column, TCell& out) const { return false; }
    // The column's number by name (case-insensitive), or -1.
    int ColumnIndex(const std::string& name) const;
};

// A cursor over rows held in memory (catalogue results).
class TDBFMemoryCursor : public TDBFCursor {
public:
    TDBFMemoryCursor(std::vector<TDBFColumn> columns, std::vector<std::vector<TVirtualValue>> rows)
        : columns_(std::move(columns)), rows_(std::move(rows)) {}
    const std::vector<TDBFColumn>& Columns() const override { return columns_; }
    bool Next() override {
        if (next_ >= rows_.size()) return false;
        current_ = next_++;
        return true;
    }
    TVirtualValue Value(size_t column) const override { return rows_.at(current_).at(column); }

private:
    std::vector<TDBFColumn> columns_;
    std::vector<std::vector<TVirtualValue>> rows_;
    size_t current_ = 0;
    size_t next_ = 0;
};

}  // namespace kalverin
