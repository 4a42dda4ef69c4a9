#pragma once
// The columns map of a destination table: one row per source column (in
// source order) telling whether it is converted, the destination field it
// goes to, the date or number format used to read it and its NULLIF text.
// The functions here fill the rows from the option models and back, map them
// automatically onto the destination fields, check them, and turn them into
// the per-table field map text of many-to-many sessions. No window needed.

#include <functional>
#include <string>
#include <vector>

namespace kalverin {

class TSourceOptions;
class TTableDestOptions;

struct TFieldMapRow {
    bool Include = false;
    std::string SourceColumn;
    std::string DestField;
    std::string Format;
    std::string NullIf;
    std::vector<std::string> FormatChoices;  // empty: the field takes no format
    bool operator==(const TFieldMapRow&) const = default;
};
using TFieldMapRows = std::vector<TFieldMapRow>;

// The format choices of a destination field (empty for a field that takes none).
using TFormatChoicesOf = std::function<std::vector<std::string>(const std::string& field)>;

// One row per source column: every row cleared and its NULLIF text "NULL";
// row i gets the field named like its trimmed column name (letter case
// ignored), else the field named so with ".", ":" and "\" as "_", else, when
// there are exactly as many fields as rows, the i-th field. A mapped row is
// included and gets the field's format choices (the first one as format).
TFieldMapRows AutoMapFields(const std::vector<std::string>& sourceColumns, const std::vector<std::string>& destFields,
                            const TFormatChoicesOf& choicesOf);

// The rows the models describe: a selected column is included with the
// destination entry at its selection position.
TFieldMapRows FieldMapFromModels(const TSourceOptions& source, const TTableDestOptions& dest);
// The rows with the format of every row cleared whose field takes none
// (`choicesOf` answers for the destination's date format matcher; without
// it no field takes a format): what the user enters is stored only where
// the field's type takes a format.
TFieldMapRows WithAllowedFormats(TFieldMapRows rows, const TFormatChoicesOf& choicesOf);
// Stores the included rows as the source's column selection (source order)
// and the destination's mapping, formats only where `choicesOf` allows them.
void StoreFieldMap(const TFieldMapRows& rows, TSourceOptions& source, TTableDestOptions& dest,
                   const TFormatChoicesOf& choicesOf);

// Checks the grid: "please select table fields." when nothing is included,
// "please config field #n" for an included row without field, "field #b
// should not same as field #a please change it." for a repeated field (the
// later row named first and focused), and "Please check Update Key: " + key
// when a key is set and no included row maps to it.
void CheckFieldMap(const TFieldMapRows& rows, const std::string& updateKey, const std::string& gridName);

// The many-to-many field map text of the rows: every column as
// "included;column;field;format;flag" joined by "|".
std::string FieldMapText(const TFieldMapRows& rows);
// The rows of `sourceColumns` as `text` stores them (by column name); the
// rows the text does not include stay unmapped.
TFieldMapRows FieldMapFromText(const std::vector<std::string>& sourceColumns, const std::string& text,
                               const TFormatChoicesOf& choicesOf);

}  // namespace kalverin
