#pragma once
// Lexical helpers over SQL text that know quotes ('...', "..."), bracketed
// names ([...]) and comments (-- and /* */): splitting a script into
// statements, telling a query from a script and turning named parameters
// into driver markers.

#include <string>
#include <vector>

namespace kalverin {

// Splits a script at ";" and at lines holding only GO (any case), never inside
// quotes, brackets or comments. Statements are trimmed; empty ones dropped.
std::vector<std::string> SplitSqlStatements(const std::string& script);

// The statement's first word in lower case, found after leading blanks,
// comments and opening brackets: "select" for "-- list\n(select 1)". Empty
// when the text holds no word.
std::string LeadingSqlKeyword(const std::string& sql);

// True when `sql` runs as a query that returns rows (it begins with SELECT,
// WITH or PRAGMA), false when it runs as a script of statements.
bool RunsAsQuery(const std::string& sql);

// Replaces each ":name" outside quotes, brackets and comments with `marker`
// and appends the names in order of appearance ("::" is left alone).
std::string ReplaceNamedParams(const std::string& sql, const std::string& marker, std::vector<std::string>& names);

// `sql` cut at its named parameters outside quotes, brackets and comments:
// Texts has one more entry than Params, and the statement is Texts[0] +
// ":" + Params[0] + Texts[1] + ... + Texts[n].
struct TSqlParamSplit {
    std::vector<std::string> Texts;
    std::vector<std::string> Params;
};
TSqlParamSplit SplitAtNamedParams(const std::string& sql);

// Replaces each ":name" parameter token (not the start of a longer name)
// outside quotes, brackets and comments with `replacement`, so that text
// already put into the statement as a literal is never touched.
std::string ReplaceNamedParam(const std::string& sql, const std::string& name, const std::string& replacement);

// The statement without an ORDER BY clause at its end (outside brackets,
// quotes and comments), for wrapping it in a count query.
std::string StripTrailingOrderBy(const std::string& sql);

}  // namespace kalverin
