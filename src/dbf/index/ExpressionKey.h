#pragma once
// Keys of the index expressions that build a character text: terms joined by
// '+', STR(number, width[, decimals]) and DTOS(date). Each term gives text of
// a fixed width and the key is the terms side by side, as dBASE and FoxPro
// programs build it, so that they can seek and maintain the tag themselves.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/codec/VirtualValue.h"
#include "dbf/index/DBFExpression.h"
#include "dbf/index/IndexKey.h"

namespace kalverin {

// Where the terms of an expression read their fields.
struct TExpressionInput {
    // The field's bytes as the record stores them (character and date fields).
    std::function<std::string(int field)> Stored;
    // The field's value; an absent value for a null or blank field.
    std::function<TVirtualValue(int field)> Value;
};

// The key text of `expression` (BuildsText) for one record: each term padded
// with blanks to its TextWidth.
std::string ExpressionKeyText(const TDBFExpressionValue& expression, const std::vector<TIndexFieldInfo>& fields,
                              const TExpressionInput& input);

// STR(value, width, decimals): the number rounded to `decimals`, right-aligned
// in `width` characters. A number that does not fit loses decimals first and,
// when its whole part does not fit either, becomes `width` asterisks.
std::string StrText(double value, int width, int decimals);

// The expression a composite key of `fieldNos` gets in a character tag
// ("STR(ORDERID,10)+STR(LINENO,5)"): character fields as themselves, numbers
// through STR with their width and decimals, dates through DTOS (a null
// value is keyed as a blank: spaces, or 0 through STR). Empty when
// a field's type has no such form or the key would be longer than
// `maxKeyLength`; `why` then says which.
std::string CompositeKeyExpression(const std::vector<TIndexFieldInfo>& fields, const std::vector<int>& fieldNos,
                                   int maxKeyLength, std::string& why);

}  // namespace kalverin
