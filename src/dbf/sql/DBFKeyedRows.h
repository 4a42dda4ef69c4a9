#pragma once
// TDBFKeyedRows: finds and changes the records of one key straight through
// the store, without the SQL engine: the row path of "update T set (other
// columns) = (parameters) where KEY = :key" run once per row, for a table
// whose index has a tag on the key field alone. The lookup reads the same
// index entries a statement's scan reads, and a record matches when the
// engine would find its field equal to the key; a key whose comparison only
// the engine can make (another kind of value than the field's, digits a
// double does not hold) is refused by Find, and that row takes the
// statement. Edits go through TDBFData::EditRecord with the values the
// engine would hand over, and are accounted as the engine's are. Failures
// raise EKalverinError with the store's message. Used by the connection's
// thread; the table must stay registered while it is used.

#include <cstdint>
#include <string>
#include <vector>

#include "dbf/codec/DBFValueChanges.h"
#include "dbf/codec/VirtualValue.h"
#include "dbf/sql/DBFData.h"

namespace kalverin {

class TDBFDatabase;

class TDBFKeyedRows {
public:
    // `columns` names the table's fields (without regard to case) the values
    // of Find and Update are given for, in order; `keyColumn` is the one the
    // rows are found by. Raises when the table is not registered, a name is
    // not one of its fields, or no valid tag keys the key field alone.
    TDBFKeyedRows(TDBFDatabase& database, const std::string& table, const std::vector<std::string>& columns,
                  size_t keyColumn);

    // Finds the live records whose key field equals the key in `values`.
    // False, with nothing found, when only the engine can compare this key.
    bool Find(const std::vector<TVirtualValue>& values);
    long long Found() const { return static_cast<long long>(found_.size()); }
    // Gives every record Find found the values of the columns other than the
    // key (with the key column alone, the key itself); `values` are copied.
    // Returns the records changed, as an UPDATE counts them.
    long long Update(const std::vector<TVirtualValue>& values);
    // What the values of the last Update lost on their way into the table.
    const TDBFValueChanges& ValueChanges() const { return changes_; }
    // Of the records the last Update changed, those that stayed as they were.
    long long UnchangedRows() const { return unchanged_; }

private:
    // How a record's key field compares with the key.
    enum class TMatch { No, Yes, EngineOnly };
    // The key as the lookup takes it, typed as the field's engine type
    // compares it; false when only the engine can compare it.
    bool KeyCondition(const TVirtualValue& key, TVirtualValue& condition) const;
    TMatch Compare(const TVirtualValue& condition);

    TDBFDatabase& database_;
    TDBFData* table_ = nullptr;
    int keyField_ = -1;
    TEngineType keyType_ = TEngineType::Text;
    std::vector<int> fieldOfColumn_;     // the table field of each column
    std::vector<bool> setsField_;        // per table field: an Update gives it a column's value
    std::vector<int> columnOfField_;     // per table field: its column, or -1
    std::vector<int64_t> found_;         // row ids, in the index's order
    std::vector<TVirtualValue> record_;  // one value per table field, reused
    TDBFScan scan_;
    TDBFValueChanges changes_;
    long long unchanged_ = 0;
};

}  // namespace kalverin
