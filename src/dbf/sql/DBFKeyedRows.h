#pragma once
// TDBFKeyedRows: finds and changes the records of one key straight through
// the store, without the SQL engine: the row path of "update T set (other
// columns) = (parameters) where KEY1 = :key1 and ..." run once per row, for
// a table whose index narrows the lookup (a tag on a key field alone, or a
// character tag built from key fields only). The lookup reads the same
// index entries a statement's scan reads, and a record matches when the
// engine would find each key field equal to its key; a key whose comparison only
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
    // of Find and Update are given for, in order; `keyColumns` are those the
    // rows are found by. Raises when the table is not registered, a name is
    // not one of its fields, a key field is of a type the lookup does not
    // compare, or no valid tag narrows the lookup.
    TDBFKeyedRows(TDBFDatabase& database, const std::string& table, const std::vector<std::string>& columns,
                  const std::vector<size_t>& keyColumns);

    // Finds the live records whose key fields equal the keys in `values`.
    // False, with nothing found, when only the engine can compare this key.
    bool Find(const std::vector<TVirtualValue>& values);
    long long Found() const { return static_cast<long long>(found_.size()); }
    // Gives every record Find found the values of the columns other than the
    // keys (with key columns alone, the first key itself); `values` are copied.
    // Returns the records changed, as an UPDATE counts them.
    long long Update(const std::vector<TVirtualValue>& values);
    // What the values of the last Update lost on their way into the table.
    const TDBFValueChanges& ValueChanges() const { return changes_; }
    // Of the records the last Update changed, those that stayed as they were.
    long long UnchangedRows() const { return unchanged_; }

private:
    // How a record's key field compares with the key.
    enum class TMatch { No, Yes, EngineOnly };
    // One key field: the field and how the engine sees it.
    struct TKeyField {
        int Field = -1;
        TEngineType Type = TEngineType::Text;
    };
    // The index has a tag that narrows a lookup by the key fields.
    bool IndexNarrows();
    // `key` as the lookup takes it, typed as the field's engine type compares
    // it; false when only the engine can compare it.
    static bool KeyCondition(TEngineType type, const TVirtualValue& key, TVirtualValue& condition);
    // How the loaded record's key field compares with `condition`.
    TMatch Compare(const TKeyField& key, const TVirtualValue& condition);

    TDBFDatabase& database_;
    TDBFData* table_ = nullptr;
    std::vector<TKeyField> keys_;
    std::vector<size_t> keyColumns_;
    std::vector<TVirtualConstraint> conditions_;  // one per key, the last Find's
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
