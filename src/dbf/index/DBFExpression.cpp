#include "dbf/index/DBFExpression.h"

#include <cmath>
#include <utility>

#include "base/Error.h"
#include "base/TextUtil.h"

namespace kalverin {

namespace {

const std::pair<const char*, TDBFExpression> kFunctions[] = {
    {"ABS", TDBFExpression::deABS},     {"ALLTRIM", TDBFExpression::deALLTRIM}, {"CHR", TDBFExpression::deCHR},
    {"INT", TDBFExpression::deINT},     {"FLOOR", TDBFExpression::deFLOOR},     {"LEFT", TDBFExpression::deLEFT},
    {"LOWER", TDBFExpression::deLOWER}, {"LTRIM", TDBFExpression::deLTRIM},     {"RIGHT", TDBFExpression::deRIGHT},
    {"ROUND", TDBFExpression::deROUND}, {"STR", TDBFExpression::deSTR},         {"SUBSTR", TDBFExpression::deSUBSTR},
    {"TRIM", TDBFExpression::deTRIM},   {"UPPER", TDBFExpression::deUPPER},     {"VAL", TDBFExpression::deVAL},
};

int FindField(const std::string& name, const std::vector<std::string>& fieldNames) {
    for (size_t i = 0; i < fieldNames.size(); ++i)
        if (SameText(Trim(fieldNames[i]), name)) return static_cast<int>(i);
    return -1;
}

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

TDBFExpressionValue TDBFExpressionValue::Parse(const std::string& rawText, const std::vector<std::string>& fieldNames) {
    TDBFExpressionValue result;
    std::string text = Trim(rawText);
    size_t open = text.find('(');
    if (open == std::string::npos) {
        result.FieldNo = FindField(text, fieldNames);
        if (result.FieldNo < 0) throw EKalverinError(FormatMessage("Unknown expression FieldName %s", {text}));
        result.FieldName = Trim(fieldNames[result.FieldNo]);
        return result;
    }
    std::string function = Trim(text.substr(0, open));
    bool known = false;
    for (const auto& [name, kind] : kFunctions) {
        if (SameText(function, name)) {
            result.DbfExpression = kind;
            known = true;
        }
    }
    size_t close = text.rfind(')');
    if (!known || close == std::string::npos || close < open)
        throw EKalverinError(FormatMessage("Unknown expression value %s", {text}));
    std::vector<std::string> parts = Split(text.substr(open + 1, close - open - 1), ',');
    std::string field = Trim(parts[0]);
    result.FieldNo = FindField(field, fieldNames);
    if (result.FieldNo < 0) throw EKalverinError(FormatMessage("Unknown expression FieldName %s", {field}));
    result.FieldName = Trim(fieldNames[result.FieldNo]);
    for (size_t i = 1; i < parts.size(); ++i) {
        if (i > 2) throw EKalverinError(FormatMessage("Expression values index %d too high", {std::to_string(i - 1)}));
        long long v = 0;
        if (!TryParseInt64(parts[i], v))
            throw EKalverinError(FormatMessage("Unknown expression value %s", {Trim(parts[i])}));
        result.Args.push_back(static_cast<int>(v));
    }
    return result;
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
            int n = std::max(0, arg(0, 0));
            return text.substr(0, std::min<size_t>(n, text.size()));
        }
        case TDBFExpression::deRIGHT: {
            size_t n = std::min<size_t>(std::max(0, arg(0, 0)), text.size());
            return text.substr(text.size() - n);
        }
        case TDBFExpression::deSUBSTR: {
            size_t from = static_cast<size_t>(std::max(1, arg(0, 1)) - 1);
            if (from >= text.size()) return {};
            int count = arg(1, static_cast<int>(text.size()));
            return text.substr(from, static_cast<size_t>(std::max(0, count)));
        }
        case TDBFExpression::deCHR: {
            long long code = 0;
            if (!TryParseInt64(text, code)) return {};
            return std::string(1, static_cast<char>(code & 0xFF));
        }
        default: return text;
    }
}

bool TDBFExpressionValue::ApplyNumber(double& value) const {
    switch (DbfExpression) {
        case TDBFExpression::deABS: value = std::fabs(value); return true;
        case TDBFExpression::deINT: value = std::trunc(value); return true;
        case TDBFExpression::deFLOOR: value = std::floor(value); return true;
        case TDBFExpression::deROUND: {
            double scale = std::pow(10.0, Args.empty() ? 0 : Args[0]);
            value = std::round(value * scale) / scale;
            return true;
        }
        case TDBFExpression::deVAL: return true;
        default: return false;
    }
}

}  // namespace kalverin
