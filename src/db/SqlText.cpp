/*
 * Scans SQL text by hand. SpanLength recognises a quoted string, a double-quoted or bracketed
 * name, or a comment starting at a position. Every public function skips such spans whole, so
 * semicolons, GO, colons, parentheses and keywords inside them are ignored. Outside those spans
 * the functions walk the text one character at a time, and they share no state.
 */
#include "db/SqlText.h"

#include "base/TextUtil.h"

namespace kalverin {

namespace {

// Length of the quoted, bracketed or commented span starting at `pos`, or 0
// when no such span starts there. An unterminated span runs to the end.
size_t SpanLength(const std::string& sql, size_t pos) {
    const char c = sql[pos];
    // Looks for the closing character. A doubled closer ('' or ]]) is part of the text: for
    // 'it''s' x the span from position 0 has length 7.
    auto closeQuoted = [&](char close) {
        size_t i = pos + 1;
        while (i < sql.size()) {
            if (sql[i] == close) {
                if (i + 1 < sql.size() && sql[i + 1] == close) {  // doubled: part of the text
                    i += 2;
                    continue;
                }
                return i + 1 - pos;
            }
            ++i;
        }
        return sql.size() - pos;
    };
    if (c == '\'') return closeQuoted('\'');
    if (c == '"') return closeQuoted('"');
    if (c == '[') return closeQuoted(']');
    // A -- comment ends before its newline. The newline is then copied as an ordinary character,
    // so SplitSqlStatements still sees the next line start for its GO check.
    if (c == '-' && pos + 1 < sql.size() && sql[pos + 1] == '-') {
        const size_t end = sql.find('\n', pos);
        return (end == std::string::npos ? sql.size() : end) - pos;
    }
    if (c == '/' && pos + 1 < sql.size() && sql[pos + 1] == '*') {
        const size_t end = sql.find("*/", pos + 2);
        return (end == std::string::npos ? sql.size() : end + 2) - pos;
    }
    return 0;
}

// Non-ASCII bytes count as name characters, so names containing them are read whole.
bool IsNameChar(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// True when the line starting at `pos` holds only GO; `next` gets the start of the following line.
bool IsGoLine(const std::string& sql, size_t pos, size_t& next) {
    // The line is trimmed and compared without regard to case: " go " matches, but "GO 5" and
    // "GO;" do not.
    size_t end = sql.find('\n', pos);
    next = end == std::string::npos ? sql.size() : end + 1;
    const std::string line =
        Trim(std::string_view(sql).substr(pos, (end == std::string::npos ? sql.size() : end) - pos));
    return SameText(line, "GO");
}

}  // namespace

std::vector<std::string> SplitSqlStatements(const std::string& script) {
    std::vector<std::string> statements;
    std::string current;
    // Trims the collected text and drops it when it is empty, so ";;" or a GO right after ";" adds
    // no statement.
    auto flush = [&] {
        std::string statement = Trim(current);
        if (!statement.empty()) statements.push_back(std::move(statement));
        current.clear();
    };
    size_t pos = 0;
    bool lineStart = true;
    while (pos < script.size()) {
        // GO is tested only at the start of a line; lineStart is set again after a newline is
        // copied into the statement.
        if (lineStart) {
            size_t next = 0;
            // A GO line is dropped and ends the statement. For "select 1;\nGO\nselect 2" the
            // result is ["select 1", "select 2"].
            if (IsGoLine(script, pos, next)) {
                flush();
                pos = next;
                continue;
            }
            lineStart = false;
        }
        const size_t span = SpanLength(script, pos);
        if (span > 0) {
            current.append(script, pos, span);
            pos += span;
            continue;
        }
        const char c = script[pos++];
        // The semicolon itself is not kept in the statement.
        if (c == ';') {
            flush();
        } else {
            current += c;
            if (c == '\n') lineStart = true;
        }
    }
    flush();
    return statements;
}

std::string LeadingSqlKeyword(const std::string& sql) {
    size_t pos = 0;
    while (pos < sql.size()) {
        const unsigned char c = static_cast<unsigned char>(sql[pos]);
        if (std::isspace(c) || c == '(') {
            ++pos;
            continue;
        }
        // Only comments are skipped here. A quote or bracket stops the skip, and because it is not
        // a name character the result is empty, as for "[x]".
        const bool comment = sql.compare(pos, 2, "--") == 0 || sql.compare(pos, 2, "/*") == 0;
        if (!comment) break;
        pos += SpanLength(sql, pos);
    }
    size_t end = pos;
    while (end < sql.size() && IsNameChar(static_cast<unsigned char>(sql[end]))) ++end;
    return LowerAscii(sql.substr(pos, end - pos));
}

bool RunsAsQuery(const std::string& sql) {
    const std::string keyword = LeadingSqlKeyword(sql);
    return keyword == "select" || keyword == "pragma" || keyword == "with";
}

TSqlParamSplit SplitAtNamedParams(const std::string& sql) {
    TSqlParamSplit split;
    std::string text;
    size_t pos = 0;
    while (pos < sql.size()) {
        const size_t span = SpanLength(sql, pos);
        if (span > 0) {
            text.append(sql, pos, span);
            pos += span;
            continue;
        }
        const char c = sql[pos];
        // "::" stays text, so a cast such as x::int is not read as a parameter.
        if (c == ':' && pos + 1 < sql.size() && sql[pos + 1] == ':') {
            text += "::";
            pos += 2;
            continue;
        }
        // A parameter needs a non-digit name character after the colon, so ":1" stays text. For
        // "a=:id and b=:n", Texts is ["a=", " and b=", ""] and Params is ["id", "n"].
        if (c == ':' && pos + 1 < sql.size() && IsNameChar(static_cast<unsigned char>(sql[pos + 1])) &&
            !std::isdigit(static_cast<unsigned char>(sql[pos + 1]))) {
            size_t end = pos + 1;
            while (end < sql.size() && IsNameChar(static_cast<unsigned char>(sql[end]))) ++end;
            split.Params.push_back(sql.substr(pos + 1, end - pos - 1));
            split.Texts.push_back(std::move(text));
            text.clear();
            pos = end;
            continue;
        }
        text += c;
        ++pos;
    }
    // The last text is always pushed, so Texts has one more entry than Params, and empty SQL gives
    // [""].
    split.Texts.push_back(std::move(text));
    return split;
}

std::string ReplaceNamedParams(const std::string& sql, const std::string& marker, std::vector<std::string>& names) {
    TSqlParamSplit split = SplitAtNamedParams(sql);
    std::string out = split.Texts[0];
    for (size_t i = 0; i < split.Params.size(); ++i) {
        // Names are appended to `names`, so entries the caller already holds stay in front.
        out += marker + split.Texts[i + 1];
        names.push_back(std::move(split.Params[i]));
    }
    return out;
}

std::string ReplaceNamedParam(const std::string& sql, const std::string& name, const std::string& replacement) {
    const TSqlParamSplit split = SplitAtNamedParams(sql);
    std::string out = split.Texts[0];
    for (size_t i = 0; i < split.Params.size(); ++i)
        out += (split.Params[i] == name ? replacement : ":" + split.Params[i]) + split.Texts[i + 1];
    return out;
}

std::string StripTrailingOrderBy(const std::string& sql) {
    size_t pos = 0;
    int depth = 0;
    size_t orderAt = std::string::npos;
    while (pos < sql.size()) {
        const size_t span = SpanLength(sql, pos);
        if (span > 0) {
            pos += span;
            continue;
        }
        const char c = sql[pos];
        // Depth counts parentheses, so an ORDER BY inside a subquery or OVER(...) is not taken.
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        else if (depth == 0 && (c == 'o' || c == 'O') &&
                 (pos == 0 || !IsNameChar(static_cast<unsigned char>(sql[pos - 1]))) &&
                 StartsWithText(std::string_view(sql).substr(pos), "order")) {
            size_t next = pos + 5;
            while (next < sql.size() && std::isspace(static_cast<unsigned char>(sql[next]))) ++next;
            // Needs at least one blank between "order" and "by", and no name character after "by":
            // "orderby" and "order byx" are not matches.
            if (next > pos + 5 && StartsWithText(std::string_view(sql).substr(next), "by") &&
                (next + 2 >= sql.size() || !IsNameChar(static_cast<unsigned char>(sql[next + 2]))))
                orderAt = pos;
        }
        ++pos;
    }
    // The last ORDER BY found at depth 0 wins, and everything from it on is cut: "select a from t
    // order by a" gives "select a from t".
    return orderAt == std::string::npos ? sql : TrimRight(sql.substr(0, orderAt));
}

}  // namespace kalverin
