#include "session/ResultRow.h"

namespace kalverin {

void TResultRow::Set(size_t column, std::string_view text, bool isNull) {
    TResultRow copy;
    for (size_t i = 0; i < Count(); ++i) {
        if (i == column) copy.Append(text, isNull);
        else copy.Append(Text(i), IsNull(i));
    }
    *this = std::move(copy);
}

}  // namespace kalverin
