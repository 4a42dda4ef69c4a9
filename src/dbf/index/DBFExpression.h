#pragma once
// The expression of one index: a field name, a function applied to a field
// with up to two integer arguments ("UPPER(NAME)", "LEFT(CODE, 4)"), or
// several such terms joined by '+' into one character key
// ("STR(ORDERID,10)+STR(LINENO,5)", "CUSTNO+DTOS(ORDDATE)").

#include <string>
#include <vector>

namespace kalverin {

enum class TDBFExpression {
    deNONE,
    deABS,
    deALLTRIM,
    deCHR,
    deINT,
    deFLOOR,
    deLEFT,
    deLOWER,
    deLTRIM,
    deRIGHT,
    deROUND,
    deSTR,
    deSUBSTR,
    deTRIM,
    deUPPER,
    deVAL,
    deDTOS,   // a date as its eight digits yyyymmdd
    deCONCAT  // terms joined by '+': Parts holds them
};

struct TIndexFieldInfo;

class TDBFExpressionValue {
public:
    TDBFExpression DbfExpression = TDBFExpression::deNONE;
    int FieldNo = -1;
    std::vector<int> Args;                   // up to two integer arguments
    std::string FieldName;                   // the field the expression reads (deCONCAT: the first term's)
    std::vector<TDBFExpressionValue> Parts;  // deCONCAT: the terms, in order

    // Parses `text` against the table's field names (case-insensitive).
    // Fails with "Unknown expression FieldName %s", "Unknown expression value %s"
    // or "Expression values index %d too high".
    static TDBFExpressionValue Parse(const std::string& text, const std::vector<std::string>& fieldNames);
    // One term: a field name or a function of one field.
    static TDBFExpressionValue ParseTerm(const std::string& text, const std::vector<std::string>& fieldNames);

    // Applies a text function to the field's text (bytes in the table's code page).
    std::string ApplyText(const std::string& text) const;
    // Applies a numeric function; true when the expression is numeric.
    bool ApplyNumber(double& value) const;
    // True for the functions that work on numbers (ABS, INT, FLOOR, ROUND, VAL).
    bool IsNumeric() const;

    // The fields the expression reads, in the order of its terms (no repeats).
    std::vector<int> Fields() const;
    // The key is the character text the expression builds (a '+' of terms,
    // STR or DTOS), rather than the key of one field's value.
    bool BuildsText() const;
    // Width in bytes of that text for the table's fields; fails with
    // "Unknown expression value %s" for a term whose width is not fixed or
    // whose field it cannot read as text (a number without STR: xBase would
    // add numbers, not join them).
    int TextWidth(const std::vector<TIndexFieldInfo>& fields) const;
    // Canonical text of the expression ("STR(ORDERID,10)+STR(LINENO,5)").
    std::string Text() const;
};

}  // namespace kalverin
