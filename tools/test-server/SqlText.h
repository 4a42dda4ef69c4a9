#pragma once
// The T-SQL text of a batch as tokens: splitting a batch into statements
// (T-SQL needs no ";" between them) and reading names and literals.

#include <string>
#include <string_view>
#include <vector>

namespace kalverin::tds {

enum class ETokenKind { Word, Quoted, String, Number, Hex, Variable, Symbol };

struct TToken {
    ETokenKind kind = ETokenKind::Symbol;
    std::string text;       // as written (for String: with quotes, without the N prefix)
    std::string space;      // white space and comments before the token
    bool national = false;  // N'...'
    int line = 1;

    bool Is(std::string_view word) const;  // a Word equal to `word`, any letter case
    bool IsSymbol(char c) const { return kind == ETokenKind::Symbol && text.size() == 1 && text[0] == c; }
    bool IsName() const { return kind == ETokenKind::Word || kind == ETokenKind::Quoted; }
    std::string Name() const;         // the unquoted identifier
    std::string StringValue() const;  // the value of a string literal
};

using TTokens = std::vector<TToken>;

// Splits SQL text into tokens; an unclosed quote or comment raises the
// server's syntax errors.
TTokens Tokenize(std::string_view sql);
// Splits a batch into statements at ";", at "GO" lines and where a new
// statement begins without one.
std::vector<TTokens> SplitStatements(const TTokens& tokens);
// The text of tokens [from, to).
std::string JoinTokens(const TTokens& tokens, size_t from = 0, size_t to = std::string::npos);
// Index of the token closing the bracket opened at `open` ("(" ... ")").
size_t MatchingParen(const TTokens& tokens, size_t open);
// Quotes an identifier for SQLite.
std::string QuoteIdent(std::string_view name);
// Quotes a text as an SQL string literal.
std::string QuoteString(std::string_view text);

}  // namespace kalverin::tds
