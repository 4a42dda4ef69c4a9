#pragma once
// How one result column goes over the wire: its TYPE_INFO in COLMETADATA and
// the encoding of each value taken from the SQLite statement. The form
// depends on the client's protocol version: older clients get the types they
// know (date and time types as text before 7.3, MAX types as text/image
// before 7.2), as SQL Server does.

#include "SqlEngine.h"
#include "TdsOutput.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kalverin::tds {

enum class EWire {
    Int1,
    Int2,
    Int4,
    Int8,
    IntN,
    Bit,
    BitN,
    Flt8,
    Flt4,
    FltN,
    Money,
    Money4,
    MoneyN,
    DateTime,
    DateTime4,
    DateTimeN,
    Decimal,
    Char,
    NChar,
    PlpChar,
    PlpNChar,
    PlpBinary,
    PlpXml,
    Text,
    NText,
    Image,
    Binary,
    Date,
    Time,
    DateTime2,
    DateTimeOffset,
    Guid,
    DateText,  // a date or time type sent as nvarchar to an older client
    Variant,   // sql_variant: base type, its properties and the value
    Udt        // a CLR type: its bytes as a partly length-prefixed value
};

class TValueEncoder {
public:
    TValueEncoder(const TResultColumn& column, uint8_t tdsLevel);
    // Column metadata: user type, flags, TYPE_INFO, table name, column name.
    void WriteMetadata(TTdsOutput& out, uint8_t tdsLevel) const;
    // The value of column `i` of the current row; `storedType` is SQLite's
    // type of the value (sqlite3_column_type), read once by the caller.
    void WriteValue(TTdsOutput& out, sqlite3_stmt* stmt, int i, int storedType) const;
    // Whether a NULL value is possible (nullable wire type).
    bool Nullable() const { return nullable_; }

private:
    // The value's bytes into a packet or, for a sql_variant's base value, a buffer.
    template <class TOut>
    void WriteValueTo(TOut& out, sqlite3_stmt* stmt, int i, int storedType) const;
    void WriteVariant(TTdsOutput& out, sqlite3_stmt* stmt, int i) const;

    TResultColumn column_;
    EWire wire_ = EWire::IntN;
    uint8_t typeByte_ = 0x26;
    int length_ = 4;  // fixed length or declared byte length
    bool nullable_ = true;
    bool fixedPad_ = false;  // char(n), nchar(n), binary(n)
};

// Exposed for tests of the date arithmetic.
long long DaysFromCivil(long long y, unsigned m, unsigned d);

}  // namespace kalverin::tds
