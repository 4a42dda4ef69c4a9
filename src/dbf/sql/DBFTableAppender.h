#pragma once
// TDBFTableAppender: appends rows to one registered table of a connection
// straight through the store, without the SQL engine: the row path of a
// plain "insert into T (columns) values (parameters)" run once per row. The
// table receives each value as the engine would hand it over after binding
// it as a parameter (MakeBoundValue), so a row stored either way is the same,
// except that a date-time going into a date or date-time field and money
// going into a currency field stay typed: their fields store from them the
// bytes they store from the engine's form, without its text being made and
// read again. It inserts through the same TDBFDatabase::InsertRecord as the engine's
// tables, so their bookkeeping is the same too. Failures raise EKalverinError with the store's
// message. Used by the connection's thread; the table must stay registered
// while the appender is used.

#include <string>
#include <vector>

#include "dbf/codec/DBFValueChanges.h"
#include "dbf/codec/VirtualValue.h"

namespace kalverin {

class TDBFData;
class TDBFDatabase;

class TDBFTableAppender {
public:
    // `columns` names the table's fields (without regard to case) the values
    // of Append are given for, in order; the other fields get NULL. Raises
    // when the table is not registered or a name is not one of its fields.
    TDBFTableAppender(TDBFDatabase& database, const std::string& table, const std::vector<std::string>& columns);

    // Appends one record; `values` (one per column, moved from or stored
    // from in place) are left unspecified. Returns the rows stored (1).
    long long Append(std::vector<TVirtualValue>& values);
    // What the values of the last Append lost on their way into the table,
    // as TDBFPreparedStatement::ValueChanges reports it.
    const TDBFValueChanges& ValueChanges() const { return changes_; }

private:
    // What a column's field takes typed.
    enum TTypedField : uint8_t { tfNone, tfDateTime, tfMoney };
    // The value of `column` goes into its field as it is.
    bool KeepsTyped(size_t column, const TVirtualValue& value) const;

    TDBFDatabase& database_;
    TDBFData* table_ = nullptr;
    std::vector<int> fieldOfColumn_;     // the table field of each column
    std::vector<int> unnamedFields_;     // the table fields no column names
    std::vector<TTypedField> typedFields_;  // per column
    std::vector<TVirtualValue> record_;  // one value per table field, reused
    bool inPlace_ = false;               // the columns are the table's fields in order: no record_
    TDBFValueChanges changes_;
};

}  // namespace kalverin
