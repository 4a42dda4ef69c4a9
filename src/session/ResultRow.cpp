/*
 * Edits and builds packed rows: Set rebuilds a row around one new cell, and CurrentRowOf packs a
 * query's current record cell by cell.
 */
#include "session/ResultRow.h"

#include "db/UniQuery.h"

namespace kalverin {

void TResultRow::Set(size_t column, std::string_view text, bool isNull) {
    // A changed cell length shifts every later offset, so the row is rebuilt rather than patched.
    // A column past Count() changes nothing.
    TResultRow copy;
    for (size_t i = 0; i < Count(); ++i) {
        if (i == column) copy.Append(text, isNull);
        else copy.Append(Text(i), IsNull(i));
    }
    *this = std::move(copy);
}

TResultRow CurrentRowOf(TUniQuery& query, std::string& scratch) {
    TResultRow row;
    const size_t columns = query.FieldCount();
    for (size_t c = 0; c < columns; ++c) {
        TUniField& field = query.Field(c);
        const bool isNull = field.IsNull();
        // A NULL cell stores empty text; only its flag tells it apart from an empty string.
        if (isNull) scratch.clear();
        else field.GetText(scratch);
        row.Append(scratch, isNull);
    }
    return row;
}

}  // namespace kalverin
