#pragma once
// The expression of one index: a field name, or a function applied to a
// field with up to two integer arguments ("UPPER(NAME)", "LEFT(CODE, 4)").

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
    deVAL
};

class TDBFExpressionValue {
public:
    TDBFExpression DbfExpression = TDBFExpression::deNONE;
    int FieldNo = -1;
    std::vector<int> Args;  // up to two integer arguments
    std::string FieldName;  // the field the expression reads

    // Parses `text` against the table's field names (case-insensitive).
    // Fails with "Unknown expression FieldName %s", "Unknown expression value %s"
    // or "Expression values index %d too high".
    static TDBFExpressionValue Parse(const std::string& text, const std::vector<std::string>& fieldNames);

    // Applies a text function to the field's text (bytes in the table's code page).
    std::string ApplyText(const std::string& text) const;
    // Applies a numeric function; true when the expression is numeric.
    bool ApplyNumber(double& value) const;
    // True for the functions that work on numbers (ABS, INT, FLOOR, ROUND, VAL).
    bool IsNumeric() const;
};

}  // namespace kalverin
