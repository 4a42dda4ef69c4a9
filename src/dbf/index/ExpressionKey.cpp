/*
 * Makes the text of character index keys from parsed xBase expressions and writes such expressions
 * for keys of several fields. A concatenation's key is its terms' texts joined, each term padded
 * or cut to its own width. StrText formats a number right-aligned in a fixed width, as STR does,
 * giving up decimals until the number fits. CompositeKeyExpression joins field terms with "+" and
 * returns empty text, with the reason in `why`, when a field type has no character form or the
 * total width exceeds the limit.
 */
#include "dbf/index/ExpressionKey.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/TextUtil.h"

namespace kalverin {

namespace {

std::string Fit(std::string text, int width) {
    // Pads with spaces or cuts, so every term fills exactly its width and the terms after it stay
    // at fixed offsets.
    text.resize(static_cast<size_t>(width), ' ');
    return text;
}

std::string TermText(const TDBFExpressionValue& term, const std::vector<TIndexFieldInfo>& fields,
                     const TExpressionInput& input) {
    const int width = term.TextWidth(fields);
    auto arg = [&](size_t i, int fallback) { return i < term.Args.size() ? term.Args[i] : fallback; };
    switch (term.DbfExpression) {
        // A text value is trimmed and parsed with strtod, so "  12.5 " becomes 12.5; other kinds
        // convert through TryAsDouble, and null or blank stay 0. The second argument gives the
        // decimals, 0 when it is absent.
        case TDBFExpression::deSTR: {
            double number = 0;  // a blank number reads as 0 in xBase
            const TVirtualValue value = input.Value(term.FieldNo);
            if (value.ContainsValue() && value.Kind == vkText) {
                const std::string text = Trim(value.AsText());
                if (!text.empty()) number = std::strtod(text.c_str(), nullptr);
            } else if (value.ContainsValue()) {
                value.TryAsDouble(number);
            }
            return StrText(number, width, arg(1, 0));
        }
        case TDBFExpression::deDTOS: return Fit(input.Stored(term.FieldNo), width);
        case TDBFExpression::deLEFT:
        case TDBFExpression::deRIGHT:
        case TDBFExpression::deSUBSTR:
        case TDBFExpression::deUPPER:
        case TDBFExpression::deLOWER: return Fit(term.ApplyText(input.Stored(term.FieldNo)), width);
        default: return Fit(input.Stored(term.FieldNo), width);
    }
}

}  // namespace

// Decimals are dropped one at a time until the text fits the width. For 3.14159, width 3, decimals
// 2: "3.14" has 4 characters, so d = 1 gives "3.1". For 12345.6 in width 4 even "12346" is too
// long, and the result is "****". Non-finite values also give stars.
std::string StrText(double value, int width, int decimals) {
    if (!std::isfinite(value)) return std::string(static_cast<size_t>(width), '*');
    for (int d = decimals; d >= 0; --d) {
        char buffer[400];
        const int n = std::snprintf(buffer, sizeof buffer, "%*.*f", width, d, value);
        if (n > 0 && n <= width) return std::string(buffer, static_cast<size_t>(n));
    }
    return std::string(static_cast<size_t>(width), '*');
}

std::string ExpressionKeyText(const TDBFExpressionValue& expression, const std::vector<TIndexFieldInfo>& fields,
                              const TExpressionInput& input) {
    if (expression.DbfExpression != TDBFExpression::deCONCAT) return TermText(expression, fields, input);
    std::string key;
    for (const auto& part : expression.Parts) key += TermText(part, fields, input);
    return key;
}

std::string CompositeKeyExpression(const std::vector<TIndexFieldInfo>& fields, const std::vector<int>& fieldNos,
                                   int maxKeyLength, std::string& why) {
    std::string expression;
    int length = 0;
    for (int n : fieldNos) {
        const TIndexFieldInfo& field = fields.at(static_cast<size_t>(n));
        const std::string name = UpperAscii(Trim(field.Name));
        std::string term;
        int width = field.Length;
        switch (field.Type) {
            case 'C': term = name; break;
            case 'D': term = "DTOS(" + name + ")", width = 8; break;
            case 'N':
            case 'F':
                term = "STR(" + name + "," + std::to_string(field.Length) +
                       (field.Decimals > 0 ? "," + std::to_string(field.Decimals) : "") + ")";
                break;
            case 'I':
            case '+': term = "STR(" + name + ",11)", width = 11; break;
            default:
                why = "field " + name + " of type " + std::string(1, field.Type) +
                      " has no character form in an index expression";
                return {};
        }
        length += width;
        expression += (expression.empty() ? "" : "+") + term;
    }
    // The limit is checked on the total width, after every field has been given a term.
    if (length > maxKeyLength) {
        why = "the key of " + std::to_string(length) + " bytes is longer than the " + std::to_string(maxKeyLength) +
              " bytes a tag holds";
        return {};
    }
    return expression;
}

}  // namespace kalverin
