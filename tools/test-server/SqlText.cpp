/*
 * Turns a T-SQL batch into tokens and works on them. Tokenize scans the text once and records, for
 * each token, its kind, its text as written, the white space and comments before it and the line
 * it starts on. SplitStatements then groups those tokens into statements, using the word that
 * leads each statement, the parenthesis depth and the token before each word. Name and StringValue
 * undo the quoting of single tokens, and JoinTokens rebuilds text from a range of tokens.
 * MatchingParen finds a closing bracket, and QuoteIdent and QuoteString build quoted names and
 * literals for the SQLite side.
 */
#include "SqlText.h"

#include "SqlError.h"
#include "base/TextUtil.h"

#include <cctype>

namespace kalverin::tds {

// Only Word tokens match, so a quoted [select] or the string 'select' is never taken for a
// keyword; SameText ignores letter case.
bool TToken::Is(std::string_view word) const { return kind == ETokenKind::Word && SameText(text, word); }

// Drops the outer bracket or double quote and turns each doubled closing character back into one,
// so [a]]b] gives a]b; Word tokens come back unchanged.
std::string TToken::Name() const {
    if (kind != ETokenKind::Quoted) return text;
    const char close = text[0] == '[' ? ']' : '"';
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        out.push_back(text[i]);
        if (text[i] == close && text[i + 1] == close) ++i;
    }
    return out;
}

// The outer quotes go and each doubled quote becomes one, so 'it''s' gives it's; the N prefix is
// not part of text, so nothing needs skipping for it.
std::string TToken::StringValue() const {
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        out.push_back(text[i]);
        if (text[i] == '\'' && text[i + 1] == '\'') ++i;
    }
    return out;
}

namespace {

// Besides ASCII letters, '_', '#' and every byte of 0x80 or more may start a name, so #t or a name
// with UTF-8 letters stays one Word; '$' may only follow the first character.
bool IsWordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80; }
bool IsWordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '#' || c == '$' || c >= 0x80; }

}  // namespace

TTokens Tokenize(std::string_view s) {
    TTokens out;
    // White space and comments are gathered here and handed to the next token; whatever is left
    // after the last token is dropped.
    std::string space;
    int line = 1;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isspace(c)) {
            if (c == '\n') ++line;
            space.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // A -- comment runs to the end of the line, and the newline is left for the white-space
        // branch so line still counts it; the comment leaves one space so JoinTokens keeps its
        // neighbours apart.
        if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n') ++i;
            space.push_back(' ');
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            const size_t end = s.find("*/", i + 2);
            if (end == std::string_view::npos) throw ESqlServerError(113, "Missing end comment mark '*/'.", 15);
            for (size_t k = i; k < end; ++k)
                if (s[k] == '\n') ++line;
            i = end + 2;
            space.push_back(' ');
            continue;
        }
        TToken t;
        t.line = line;
        t.space = std::move(space);
        space.clear();
        const size_t start = i;
        // N directly before a quote marks a national string; i moves past the N so the token's
        // text starts at the quote, as StringValue expects.
        if ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'') {
            t.national = true;
            ++i;
        }
        const unsigned char d = static_cast<unsigned char>(s[i]);
        // A doubled quote is part of the literal and does not end it; reaching the end of the text
        // first raises the unclosed-quote error, which quotes up to 100 characters after the
        // opening quote.
        if (d == '\'') {
            size_t k = i + 1;
            while (true) {
                if (k >= n) {
                    const std::string rest(s.substr(i + 1, 100));
                    throw ESqlServerError(105, "Unclosed quotation mark after the character string '" + rest + "'.",
                                          15);
                }
                if (s[k] == '\'') {
                    if (k + 1 < n && s[k + 1] == '\'') {
                        k += 2;
                        continue;
                    }
                    break;
                }
                if (s[k] == '\n') ++line;
                ++k;
            }
            t.kind = ETokenKind::String;
            t.text = std::string(s.substr(i, k + 1 - i));
            i = k + 1;
        } else if (d == '[' || d == '"') {
            const char close = d == '[' ? ']' : '"';
            size_t k = i + 1;
            while (true) {
                if (k >= n) {
                    throw ESqlServerError(105,
                                          "Unclosed quotation mark after the character string '" +
                                              std::string(s.substr(i + 1, 100)) + "'.",
                                          15);
                }
                if (s[k] == close) {
                    if (k + 1 < n && s[k + 1] == close) {
                        k += 2;
                        continue;
                    }
                    break;
                }
                ++k;
            }
            t.kind = ETokenKind::Quoted;
            t.text = std::string(s.substr(i, k + 1 - i));
            i = k + 1;
        } else if (d == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
            size_t k = i + 2;
            while (k < n && std::isxdigit(static_cast<unsigned char>(s[k]))) ++k;
            t.kind = ETokenKind::Hex;
            t.text = std::string(s.substr(i, k - i));
            i = k;
        } else if (std::isdigit(d) || (d == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            size_t k = i;
            while (k < n && (std::isdigit(static_cast<unsigned char>(s[k])) || s[k] == '.')) ++k;
            if (k < n && (s[k] == 'e' || s[k] == 'E')) {
                size_t m = k + 1;
                if (m < n && (s[m] == '+' || s[m] == '-')) ++m;
                if (m < n && std::isdigit(static_cast<unsigned char>(s[m]))) {
                    k = m;
                    while (k < n && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
                }
            }
            t.kind = ETokenKind::Number;
            t.text = std::string(s.substr(i, k - i));
            i = k;
        } else if (d == '@') {
            // A second @ is taken too, so @P1 and @@ROWCOUNT are each one Variable token.
            size_t k = i + 1;
            if (k < n && s[k] == '@') ++k;
            while (k < n && IsWordChar(static_cast<unsigned char>(s[k]))) ++k;
            t.kind = ETokenKind::Variable;
            t.text = std::string(s.substr(i, k - i));
            i = k;
        } else if (IsWordStart(d)) {
            size_t k = i;
            while (k < n && IsWordChar(static_cast<unsigned char>(s[k]))) ++k;
            t.kind = ETokenKind::Word;
            t.text = std::string(s.substr(i, k - i));
            i = k;
        } else {
            // Any other character is a one-character Symbol unless it and the next form one of the
            // listed pairs, e.g. <= or !=; i then advances by the text's length.
            t.kind = ETokenKind::Symbol;
            static const char* kPairs[] = {"<>", "<=", ">=", "!=", "!<", "!>", "||", "=="};
            t.text = std::string(1, static_cast<char>(d));
            for (const char* p : kPairs)
                if (i + 1 < n && s[i] == p[0] && s[i + 1] == p[1]) t.text = p;
            i += t.text.size();
        }
        (void)start;
        out.push_back(std::move(t));
    }
    return out;
}

namespace {

bool StartsStatement(const TToken& t) {
    static const char* kWords[] = {"insert", "update",   "delete", "exec",     "execute",   "use",
                                   "print",  "declare",  "create", "drop",     "alter",     "begin",
                                   "commit", "rollback", "if",     "truncate", "raiserror", "while",
                                   "return", "grant",    "revoke", "save",     "waitfor"};
    for (const char* w : kWords)
        if (t.Is(w)) return true;
    return false;
}

}  // namespace

// depth counts open parentheses, so a ';' or a statement word inside a subquery or column list
// never splits; flush skips the empty statements that repeated ';' would make and resets all
// per-statement state.
std::vector<TTokens> SplitStatements(const TTokens& tokens) {
    std::vector<TTokens> out;
    TTokens cur;
    int depth = 0;
    size_t lead = 0;            // index in cur of the word that decides the statement's kind
    bool sawTopSelect = false;  // a SELECT at depth 0 in the current statement
    bool sawValues = false;     // VALUES at depth 0 in the current statement
    auto flush = [&]() {
        if (!cur.empty()) out.push_back(std::move(cur));
        cur.clear();
        depth = 0;
        lead = 0;
        sawTopSelect = sawValues = false;
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        const TToken& t = tokens[i];
        if (t.IsSymbol(';') && depth == 0) {
            flush();
            continue;
        }
        // GO alone on its line separates batches in scripts.
        if (t.Is("go") && (i == 0 || t.space.find('\n') != std::string::npos) &&
            (i + 1 == tokens.size() || tokens[i + 1].line != t.line)) {
            flush();
            continue;
        }
        // Apart from ';' and GO, only a Word at depth 0 can end the current statement; prevJoins
        // lists the tokens after which a statement word continues it, as in UNION SELECT or AS
        // SELECT.
        if (!cur.empty() && depth == 0 && t.kind == ETokenKind::Word) {
            const TToken& first = cur[lead];
            const TToken& prev = cur.back();
            const bool prevJoins = prev.Is("on") || prev.Is("for") || prev.Is("instead") || prev.Is("after") ||
                                   prev.Is("union") || prev.Is("all") || prev.Is("except") || prev.Is("intersect") ||
                                   prev.Is("as") || prev.Is("delete") || prev.Is("update") || prev.Is("insert") ||
                                   prev.IsSymbol('(');
            const bool isStart = StartsStatement(t);
            const bool isSelect = t.Is("select") || t.Is("with");
            bool split = false;
            // SET option ON|OFF ends before the next statement.
            if (first.Is("set") && lead == 0 && cur.size() > 1 && (isStart || isSelect || t.Is("set"))) split = true;
            else if (!prevJoins && (isStart || isSelect || t.Is("set"))) {
                if (first.Is("if")) {
                    // The statement an IF runs decides where the IF ends.
                    if (lead == 0 && (isStart || isSelect || t.Is("set"))) {
                        lead = cur.size();
                        cur.push_back(t);
                        continue;
                    }
                } else if (first.Is("update")) {
                    // UPDATE runs on into its SET clause; any other statement word starts a new
                    // statement.
                    split = !t.Is("set");
                } else if (first.Is("insert")) {
                    // INSERT ... SELECT stays one statement, but after a top-level VALUES a SELECT
                    // starts a new one: INSERT INTO t VALUES (1) SELECT 1 gives two.
                    split = isStart || t.Is("set") || (isSelect && sawValues);
                } else if (first.Is("with")) {
                    // WITH ... INSERT/UPDATE/DELETE is one statement.
                    const bool dml = t.Is("insert") || t.Is("update") || t.Is("delete");
                    // Before any top-level SELECT, INSERT, UPDATE or DELETE is the CTE's body; a
                    // SELECT inside the CTE's parentheses is at depth 1 and does not count, so
                    // WITH c AS (SELECT 1) SELECT * FROM c is one statement and a second top-level
                    // SELECT splits.
                    split = (isStart && !(dml && !sawTopSelect)) || t.Is("set") || (isSelect && sawTopSelect);
                } else if (first.Is("create") || first.Is("alter")) {
                    // WITH ( after a table's columns gives its options (a CTE is WITH name AS).
                    const bool options = t.Is("with") && i + 1 < tokens.size() && tokens[i + 1].IsSymbol('(');
                    split = !options && (isStart || isSelect || t.Is("set"));
                } else {
                    split = true;
                }
            }
            if (split) flush();
        }
        // The flags are set after the split test, so a word that begins a new statement counts
        // toward the new one.
        if (depth == 0 && t.Is("select")) sawTopSelect = true;
        if (depth == 0 && t.Is("values")) sawValues = true;
        if (t.IsSymbol('(')) ++depth;
        // depth never drops below 0, so a stray ')' cannot stop later ';' from splitting.
        if (t.IsSymbol(')') && depth > 0) --depth;
        cur.push_back(t);
    }
    // This keeps a last statement that has no ';' or GO after it.
    flush();
    return out;
}

std::string JoinTokens(const TTokens& tokens, size_t from, size_t to) {
    std::string out;
    if (to > tokens.size()) to = tokens.size();
    for (size_t i = from; i < to; ++i) {
        if (i > from) out += tokens[i].space.empty() ? "" : " ";
        if (tokens[i].national) out += 'N';
        out += tokens[i].text;
    }
    return out;
}

// Counts '(' and ')' from open, which should be a '('; for ( a ( b ) ) starting at 0 the result is
// 5. Brackets left unclosed raise a syntax error naming the token at open.
size_t MatchingParen(const TTokens& tokens, size_t open) {
    int depth = 0;
    for (size_t i = open; i < tokens.size(); ++i) {
        if (tokens[i].IsSymbol('(')) ++depth;
        if (tokens[i].IsSymbol(')') && --depth == 0) return i;
    }
    throw ESqlServerError(102, "Incorrect syntax near '" + (open < tokens.size() ? tokens[open].text : "") + "'.", 15);
}

// Wraps the name in double quotes and doubles each inner one, so a"b becomes "a""b".
std::string QuoteIdent(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Wraps the text in single quotes and doubles each inner one, so O'Brien becomes 'O''Brien'.
std::string QuoteString(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

}  // namespace kalverin::tds
