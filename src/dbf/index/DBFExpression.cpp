/*
 * Turns the text of an index expression into a tree of TDBFExpressionValue and answers questions
 * about it. Parse cuts the text at '+' signs outside parentheses and quotes, and hands each piece
 * to ParseTerm. ParseTerm resolves either a bare field name or NAME(field[,a[,b]]) through the
 * kFunctions table. Several terms become one deCONCAT value whose Parts hold them in order.
 * Fields, BuildsText, TextWidth and Text read that tree, while ApplyText and ApplyNumber apply one
 * term's function to a value taken from a record. kFunctions is shared by parsing and by Text,
 * which maps a kind back to its name.
 */
#include "dbf/index/DBFExpression.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/index/IndexKey.h"

namespace kalverin {

namespace {

// Each kind appears once, so Text's reverse lookup finds exactly one name; deNONE and deCONCAT
// have no entry and cannot be written as a function.
const std::pair<const char*, TDBFExpression> kFunctions[] = {
    {"ABS", TDBFExpression::deABS},     {"ALLTRIM", TDBFExpression::deALLTRIM}, {"CHR", TDBFExpression::deCHR},
    {"INT", TDBFExpression::deINT},     {"FLOOR", TDBFExpression::deFLOOR},     {"LEFT", TDBFExpression::deLEFT},
    {"LOWER", TDBFExpression::deLOWER}, {"LTRIM", TDBFExpression::deLTRIM},     {"RIGHT", TDBFExpression::deRIGHT},
    {"ROUND", TDBFExpression::deROUND}, {"STR", TDBFExpression::deSTR},         {"SUBSTR", TDBFExpression::deSUBSTR},
    {"TRIM", TDBFExpression::deTRIM},   {"UPPER", TDBFExpression::deUPPER},     {"VAL", TDBFExpression::deVAL},
    {"DTOS", TDBFExpression::deDTOS},
};

// Splits an expression at the '+' signs outside parentheses and quotes.
std::vector<std::string> SplitTerms(const std::string& text) {
    // Starts with one empty term, so a text without '+' yields one term, and a trailing '+' yields
    // an empty last term that Parse refuses; "STR(A,10)+B" gives "STR(A,10)" and "B".
    std::vector<std::string> terms(1);
    int depth = 0;
    char quote = 0;
    for (char c : text) {
        if (quote) {
            // A quoted run ends only at the same quote character, and inside it parentheses and
            // '+' are plain characters.
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == '+' && depth == 0) {
            terms.emplace_back();
            // The '+' itself belongs to neither term.
            continue;
        }
        terms.back() += c;
    }
    return terms;
}

// Compares case-insensitively against the trimmed table names; the first match wins, and -1 means
// no field has that name.
int FindField(const std::string& name, const std::vector<std::string>& fieldNames) {
    for (size_t i = 0; i < fieldNames.size(); ++i)
        if (SameText(Trim(fieldNames[i]), name)) return static_cast<int>(i);
    return -1;
}

// Right trimming also drops zero bytes, which can fill the end of a field; left trimming drops
// only spaces.
std::string TrimBlanksRight(const std::string& s) {
    size_t end = s.size();
    while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\0')) --end;
    return s.substr(0, end);
}

std::string TrimBlanksLeft(const std::string& s) {
    size_t start = 0;
    while (start < s.size() && s[start] == ' ') ++start;
    return s.substr(start);
}

}  // namespace

// A single term is returned as it is, not wrapped in deCONCAT; with several terms, FieldNo and
// FieldName are copied from the first term.
TDBFExpressionValue TDBFExpressionValue::Parse(const std::string& rawText, const std::vector<std::string>& fieldNames) {
    const std::vector<std::string> terms = SplitTerms(Trim(rawText));
    if (terms.size() == 1) return ParseTerm(terms[0], fieldNames);
    TDBFExpressionValue result;
    result.DbfExpression = TDBFExpression::deCONCAT;
    for (const std::string& term : terms) {
        // An empty term, as in "A++B" or "A+", fails the whole expression.
        if (Trim(term).empty()) throw EKalverinError(FormatMessage("Unknown expression value %s", {Trim(rawText)}));
        result.Parts.push_back(ParseTerm(term, fieldNames));
    }
    result.FieldNo = result.Parts[0].FieldNo;
    result.FieldName = result.Parts[0].FieldName;
    return result;
}

TDBFExpressionValue TDBFExpressionValue::ParseTerm(const std::string& rawText,
                                                   const std::vector<std::string>& fieldNames) {
    TDBFExpressionValue result;
    std::string text = Trim(rawText);
    size_t open = text.find('(');
    // Without '(' the whole term must be a field name.
    if (open == std::string::npos) {
        result.FieldNo = FindField(text, fieldNames);
        if (result.FieldNo < 0) throw EKalverinError(FormatMessage("Unknown expression FieldName %s", {text}));
        result.FieldName = Trim(fieldNames[result.FieldNo]);
        return result;
    }
    std::string function = Trim(text.substr(0, open));
    bool known = false;
    // The loop does not stop at a match, but since the names are distinct, at most one entry
    // matches.
    for (const auto& [name, kind] : kFunctions) {
        if (SameText(function, name)) {
            result.DbfExpression = kind;
            known = true;
        }
    }
    // The arguments are what lies between the first '(' and the last ')'.
    size_t close = text.rfind(')');
    if (!known || close == std::string::npos || close < open)
        throw EKalverinError(FormatMessage("Unknown expression value %s", {text}));
    std::vector<std::string> parts = Split(text.substr(open + 1, close - open - 1), ',');
    std::string field = Trim(parts[0]);
    result.FieldNo = FindField(field, fieldNames);
    if (result.FieldNo < 0) throw EKalverinError(FormatMessage("Unknown expression FieldName %s", {field}));
    result.FieldName = Trim(fieldNames[result.FieldNo]);
    for (size_t i = 1; i < parts.size(); ++i) {
        // Only two integers may follow the field; a third one (i = 3) is reported as index 2, as
        // in "SUBSTR(A,1,2,3)".
        if (i > 2) throw EKalverinError(FormatMessage("Expression values index %d too high", {std::to_string(i - 1)}));
        long long v = 0;
        if (!TryParseInt64(parts[i], v))
            throw EKalverinError(FormatMessage("Unknown expression value %s", {Trim(parts[i])}));
        // The 64-bit value is narrowed to int.
        result.Args.push_back(static_cast<int>(v));
    }
    return result;
}

// Repeated fields keep their first position: "A+B+A" gives {A, B}.
std::vector<int> TDBFExpressionValue::Fields() const {
    if (DbfExpression != TDBFExpression::deCONCAT) return {FieldNo};
    std::vector<int> fields;
    for (const auto& part : Parts)
        if (std::find(fields.begin(), fields.end(), part.FieldNo) == fields.end()) fields.push_back(part.FieldNo);
    return fields;
}

bool TDBFExpressionValue::BuildsText() const {
    return DbfExpression == TDBFExpression::deCONCAT || DbfExpression == TDBFExpression::deSTR ||
           DbfExpression == TDBFExpression::deDTOS;
}

int TDBFExpressionValue::TextWidth(const std::vector<TIndexFieldInfo>& fields) const {
    // A joined key is as wide as its terms together: STR(ORDERID,10)+STR(LINENO,5) gives 15.
    if (DbfExpression == TDBFExpression::deCONCAT) {
        int width = 0;
        for (const auto& part : Parts) width += part.TextWidth(fields);
        return width;
    }
    // Declared to return int so that it can stand in the conditional expressions below; it always
    // throws.
    auto refuse = [&]() -> int { throw EKalverinError(FormatMessage("Unknown expression value %s", {Text()})); };
    if (FieldNo < 0 || FieldNo >= static_cast<int>(fields.size())) refuse();
    const TIndexFieldInfo& field = fields[static_cast<size_t>(FieldNo)];
    auto arg = [this](size_t i, int fallback) { return i < Args.size() ? Args[i] : fallback; };
    const bool text = field.Type == 'C';
    switch (DbfExpression) {
        case TDBFExpression::deNONE:
        case TDBFExpression::deUPPER:
        case TDBFExpression::deLOWER: return text ? field.Length : refuse();
        case TDBFExpression::deLEFT:
        // The width is the count itself, not bounded by the field length.
        case TDBFExpression::deRIGHT: return text && arg(0, 0) > 0 ? arg(0, 0) : refuse();
        case TDBFExpression::deSUBSTR: {
            // SUBSTR without a count runs to the field's end: for a field of 20 bytes, SUBSTR(X,5)
            // is 16 wide.
            const int from = arg(0, 1), count = arg(1, field.Length - from + 1);
            return text && from >= 1 && count > 0 ? count : refuse();
        }
        case TDBFExpression::deSTR: {
            // STR defaults to width 10 and no decimals, and it needs the decimals to leave room
            // below the width, so STR(N,5,5) is refused.
            const int width = arg(0, 10), decimals = arg(1, 0);
            const bool number = std::string_view("NFIBY+").find(field.Type) != std::string_view::npos;
            return number && width > 0 && width <= 255 && decimals >= 0 && decimals < width ? width : refuse();
        }
        case TDBFExpression::deDTOS: return field.Type == 'D' ? 8 : refuse();
        // ALLTRIM, TRIM, LTRIM, CHR and the numeric functions have no fixed width and are refused.
        default: return refuse();
    }
}

// Canonical form uses upper-case names and arguments joined by ',' without spaces: "left(code, 4)"
// becomes "LEFT(CODE,4)".
std::string TDBFExpressionValue::Text() const {
    if (DbfExpression == TDBFExpression::deCONCAT) {
        std::string text;
        for (const auto& part : Parts) text += (text.empty() ? "" : "+") + part.Text();
        return text;
    }
    if (DbfExpression == TDBFExpression::deNONE) return UpperAscii(FieldName);
    std::string text;
    for (const auto& [name, kind] : kFunctions)
        if (kind == DbfExpression) text = name;
    text += "(" + UpperAscii(FieldName);
    for (int a : Args) text += "," + std::to_string(a);
    return text + ")";
}

bool TDBFExpressionValue::IsNumeric() const {
    switch (DbfExpression) {
        case TDBFExpression::deABS:
        case TDBFExpression::deINT:
        case TDBFExpression::deFLOOR:
        case TDBFExpression::deROUND:
        case TDBFExpression::deVAL: return true;
        default: return false;
    }
}

std::string TDBFExpressionValue::ApplyText(const std::string& text) const {
    auto arg = [this](size_t i, int fallback) { return i < Args.size() ? Args[i] : fallback; };
    switch (DbfExpression) {
        case TDBFExpression::deALLTRIM: return TrimBlanksLeft(TrimBlanksRight(text));
        case TDBFExpression::deTRIM: return TrimBlanksRight(text);
        case TDBFExpression::deLTRIM: return TrimBlanksLeft(text);
        case TDBFExpression::deUPPER: return UpperAscii(text);
        case TDBFExpression::deLOWER: return LowerAscii(text);
        case TDBFExpression::deLEFT: {
            // A negative count is taken as zero.
            int n = std::max(0, arg(0, 0));
            return text.substr(0, std::min<size_t>(n, text.size()));
        }
        case TDBFExpression::deRIGHT: {
            size_t n = std::min<size_t>(std::max(0, arg(0, 0)), text.size());
            // Keeps the last n bytes: RIGHT of "ABCDE" with 2 gives "DE"; a count above the length
            // keeps all of it.
            return text.substr(text.size() - n);
        }
        case TDBFExpression::deSUBSTR: {
            // SUBSTR counts from 1, and a start of 0 or below is treated as 1; SUBSTR("ABCDE",2,3)
            // gives "BCD", and a start past the end gives an empty text.
            size_t from = static_cast<size_t>(std::max(1, arg(0, 1)) - 1);
            if (from >= text.size()) return {};
            int count = arg(1, static_cast<int>(text.size()));
            return text.substr(from, static_cast<size_t>(std::max(0, count)));
        }
        case TDBFExpression::deCHR: {
            long long code = 0;
            // The text must parse as an integer, and only its low 8 bits become the byte; other
            // text gives an empty result.
            if (!TryParseInt64(text, code)) return {};
            return std::string(1, static_cast<char>(code & 0xFF));
        }
        // Numeric functions, STR, DTOS and the joined or plain forms leave the text unchanged
        // here.
        default: return text;
    }
}

bool TDBFExpressionValue::ApplyNumber(double& value) const {
    switch (DbfExpression) {
        case TDBFExpression::deABS: value = std::fabs(value); return true;
        case TDBFExpression::deINT: value = std::trunc(value); return true;
        case TDBFExpression::deFLOOR: value = std::floor(value); return true;
        case TDBFExpression::deROUND: {
            // Args[0] is the number of decimals: 2.36 with 1 gives round(23.6)/10 = 2.4, and a
            // negative count rounds to tens, so 1234 with -2 gives 1200.
            double scale = std::pow(10.0, Args.empty() ? 0 : Args[0]);
            value = std::round(value * scale) / scale;
            return true;
        }
        // VAL leaves the number as it is but still reports the expression as numeric.
        case TDBFExpression::deVAL: return true;
        default: return false;
    }
}

}  // namespace kalverin
