#include "session/EditableQuery.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "base/TextUtil.h"
#include "db/DBHelper.h"
#include "log/Log.h"

namespace kalverin {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsNameChar(char c) { return IsWordChar(c) || c == '$' || c == '#' || c == '@'; }

// Reads the words of a query from left to right; every read either moves on
// past what it matched or leaves the position where it was.
class TQueryScanner {
public:
    explicit TQueryScanner(std::string_view text, size_t pos = 0) : text_(text), pos_(pos) {}

    size_t Pos() const { return pos_; }
    bool AtEnd() const { return pos_ >= text_.size(); }
    bool AtBlank() const { return !AtEnd() && IsBlank(text_[pos_]); }

    void SkipBlanks() {
        while (AtBlank()) ++pos_;
    }

    // `word` (letter case ignored) followed by a character that is no letter,
    // digit or "_", or by the end of the text.
    bool Keyword(std::string_view word) {
        if (!SameText(text_.substr(pos_, word.size()), word)) return false;
        const size_t end = pos_ + word.size();
        if (end < text_.size() && IsWordChar(text_[end])) return false;
        pos_ = end;
        return true;
    }

    // One part of a name: [bracketed], "quoted" or plain; `unquoted` gets it
    // without its brackets or quotes.
    bool NamePart(std::string& unquoted) {
        if (AtEnd()) return false;
        const char open = text_[pos_];
        if (open == '[' || open == '"') {
            const char close = open == '[' ? ']' : '"';
            const size_t end = text_.find(close, pos_ + 1);
            if (end == std::string_view::npos || end == pos_ + 1) return false;
            unquoted = std::string(text_.substr(pos_ + 1, end - pos_ - 1));
            pos_ = end + 1;
            return true;
        }
        size_t end = pos_;
        while (end < text_.size() && IsNameChar(text_[end])) ++end;
        if (end == pos_) return false;
        unquoted = std::string(text_.substr(pos_, end - pos_));
        pos_ = end;
        return true;
    }

    // A table name, "name" or "schema.name".
    bool TableName(TQueryTable& table) {
        const size_t start = pos_;
        std::string first;
        if (!NamePart(first)) return false;
        if (!AtEnd() && text_[pos_] == '.') {
            ++pos_;
            if (!NamePart(table.Name)) return false;
            table.Schema = std::move(first);
        } else {
            table.Schema.clear();
            table.Name = std::move(first);
        }
        table.Written = std::string(text_.substr(start, pos_ - start));
        return true;
    }

    // What may follow the table: nothing, a WHERE or ORDER BY clause with
    // anything after it, or a ";" and blanks.
    bool TableEnd() {
        SkipBlanks();
        if (Keyword("where")) return true;
        const size_t order = pos_;
        if (Keyword("order") && AtBlank()) {
            SkipBlanks();
            if (Keyword("by")) return true;
        }
        pos_ = order;
        if (!AtEnd() && text_[pos_] == ';') ++pos_;
        SkipBlanks();
        return AtEnd();
    }

private:
    std::string_view text_;
    size_t pos_;
};

// A number's text without the blanks around it and without a leading "+"
// (the number readers take only "-"); false when nothing is left to read.
bool NumberText(std::string_view& text) {
    text = TrimView(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return false;
    }
    return !text.empty();
}

// Decimal digits with an optional sign and blanks around them.
bool ParseInteger(std::string_view text, long long& value) {
    if (!NumberText(text)) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// A decimal or exponent number with an optional sign and blanks around it.
bool ParseFloat(std::string_view text, double& value) {
    if (!NumberText(text)) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool IsIntegerType(TFieldType type) {
    switch (type) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftWord:
        case TFieldType::ftAutoInc:
        case TFieldType::ftLargeint:
        case TFieldType::ftByte:
        case TFieldType::ftShortint:
        case TFieldType::ftLongWord: return true;
        default: return false;
    }
}

bool IsFloatType(TFieldType type) {
    return type == TFieldType::ftFloat || type == TFieldType::ftSingle || type == TFieldType::ftExtended ||
           type == TFieldType::ftCurrency;
}

}  // namespace

std::optional<TQueryTable> TEditableQuery::TableOf(const std::string& sql) {
    if (LowerAscii(sql).find(" join ") != std::string::npos) return std::nullopt;
    TQueryScanner select(sql);
    select.SkipBlanks();
    if (!select.Keyword("select") || !select.AtBlank()) return std::nullopt;
    select.SkipBlanks();
    // The select list is not empty; the first " from " after its first
    // character that is followed by a table and a proper end wins, so that a
    // sub-query in the select list does not count.
    for (size_t from = select.Pos() + 2; from + 4 < sql.size(); ++from) {
        if (!IsBlank(sql[from - 1]) || !IsBlank(sql[from + 4]) ||
            !SameText(std::string_view(sql).substr(from, 4), "from"))
            continue;
        TQueryScanner rest(sql, from + 4);
        rest.SkipBlanks();
        TQueryTable table;
        if (rest.TableName(table) && rest.TableEnd()) return table;
    }
    return std::nullopt;
}

TEditableQuery TEditableQuery::Of(const std::string& sql, const TKeyColumnsOf& keyColumnsOf, bool findsRowsByValues) {
    TEditableQuery query;
    const auto table = TableOf(sql);
    if (!table) return query;
    try {
        query.keyColumns_ = keyColumnsOf(table->Schema, table->Name);
    } catch (...) {
        // A table the catalogue cannot answer for has no known key.
        LogCaughtException(TLogLevel::Debug, "The key of " + table->Name + " could not be read");
        query.keyColumns_.clear();
    }
    if (query.keyColumns_.empty() && !findsRowsByValues) return query;
    query.table_ = table->Written;
    return query;
}

TVirtualValue TEditableQuery::ParamValue(const TResultRow& row, size_t column, TFieldType type) {
    if (row.IsNull(column)) return TVirtualValue::Null();
    const std::string_view text = row.Text(column);
    if (IsIntegerType(type)) {
        long long value = 0;
        if (ParseInteger(text, value)) return TVirtualValue::Integer(value);
    } else if (IsFloatType(type)) {
        double value = 0;
        if (ParseFloat(text, value)) return TVirtualValue::Float(value);
    }
    return TVirtualValue::Text(std::string(text));
}

TRowUpdate TEditableQuery::UpdateOf(const TDBHelper& helper, const std::vector<TEditColumn>& columns,
                                    const TResultRow& row, const TResultRow& original) const {
    TRowUpdate update;
    std::string& sql = update.Sql;
    auto param = [&update] { return ":p" + std::to_string(update.Params.size()); };
    sql = "update " + table_ + " set ";
    bool first = true;
    for (size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].Memo) continue;
        if (!first) sql += ", ";
        first = false;
        sql += helper.QuoteName(columns[c].Name) + " = " + param();
        update.Params.push_back(ParamValue(row, c, columns[c].DataType));
    }
    sql += " where ";
    first = true;
    for (size_t c = 0; c < columns.size(); ++c) {
        const bool key = keyColumns_.empty()
                             ? !columns[c].Memo
                             : std::any_of(keyColumns_.begin(), keyColumns_.end(),
                                           [&](const std::string& k) { return SameText(k, columns[c].Name); });
        if (!key) continue;
        if (!first) sql += " and ";
        first = false;
        if (original.IsNull(c)) {
            sql += helper.QuoteName(columns[c].Name) + " is null";
        } else {
            sql += helper.QuoteName(columns[c].Name) + " = " + param();
            update.Params.push_back(ParamValue(original, c, columns[c].DataType));
        }
    }
    return update;
}

}  // namespace kalverin
