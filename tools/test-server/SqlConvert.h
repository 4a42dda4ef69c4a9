#pragma once
// Converting a value to a SQL Server type the way CAST, CONVERT and typed
// parameters do. The result is the form the store keeps values of that type
// in: integers, doubles for decimals of up to 15 digits and exact text for
// wider ones, date and time text without trailing fraction zeros, upper-case
// GUID text. A value outside the type's range, or of a form the type cannot
// take, raises the server's conversion error (TRY_CAST gives NULL instead).

#include "SqlParam.h"
#include "SqlType.h"

#include <string>

namespace kalverin::tds {

enum class EConversion { Cast, TryCast, Parameter };

// Converts `value`, of the SQL Server type named `fromType` ("int",
// "varchar", "numeric", "datetime2", ...), to `to`. `style` is CONVERT's
// style number for dates written as text, or -1.
TSqlValue ConvertValue(const TSqlValue& value, const std::string& fromType, const TSqlType& to, EConversion how,
                       int style = -1);

// The SQL Server type name of a store value whose column type is not known.
std::string StoreValueTypeName(const TSqlValue& value);

// The store's form of an exact decimal text: a double when its digits fit
// one exactly (15 or fewer), the text itself otherwise.
TSqlValue DecimalStoreValue(const std::string& text);

}  // namespace kalverin::tds
