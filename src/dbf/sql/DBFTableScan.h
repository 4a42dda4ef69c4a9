#pragma once
// TDBFTableScan: the rows of a plain "SELECT fields FROM table" (no other
// clause) read straight from the table file: live records in record order,
// each value as the engine would give it for that statement, without the
// engine's round trip per value. Reading a table back in full (verifying a
// conversion, exporting it) is several times cheaper this way.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbf/sql/DBFCursor.h"
#include "dbf/sql/DBFData.h"
#include "dbf/sql/DBFDatabase.h"

namespace kalverin {

class TDBFTableScan : public TDBFCursor {
public:
    // The scan for `sql`, or null when `sql` is anything else (or names a
    // table or field the folder does not have): the engine runs it then and
    // reports what it finds.
    static std::unique_ptr<TDBFTableScan> TryOpen(TDBFDatabase& database, const std::string& sql);

    TDBFTableScan(TDBFDatabase& database, TDBFData& table, std::vector<int> fields);

    const std::vector<TDBFColumn>& Columns() const override { return columns_; }
    bool Next() override;
    TVirtualValue Value(size_t column) const override;
    const std::vector<TVirtualValue>* CurrentRow() const override;
    bool GetCell(size_t column, TCell& out) const override;

private:
    TDBFDatabase& database_;
    TDBFTablesInUse inUse_;  // holds the table open while the scan lives
    TDBFData& table_;
    std::vector<int> fields_;
    std::vector<TDBFColumn> columns_;
    TDBFScan scan_;
    bool started_ = false;
    uint64_t interruptsAtStart_;
    // The engine's values of the current record, made on first use: a
    // reader of typed cells never needs them.
    mutable std::vector<TVirtualValue> row_;
    mutable bool rowMade_ = false;
};

}  // namespace kalverin
