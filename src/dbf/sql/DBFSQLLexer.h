#pragma once
// TDBFSQLLexer: splits the text of a DBF statement into tokens (words,
// quoted names, strings, numbers, symbols), skipping blanks and comments,
// and looks words up in the keyword table of the DBF statement parser.

#include <cstddef>
#include <string>
#include <string_view>

namespace kalverin {

// Keyword codes of the table-definition statements.
enum TDBFKeyword : int {
    kwNone = 0,
    kwCreate = 1000,
    kwDrop = 1001,
    kwTable = 1002,
    kwPack = 1003,
    kwMemo = 1004,
    kwDbf = 1005,
    kwZap = 1006,
    kwReindex = 1007,
    kwAlter = 1008,
    kwAdd = 1009,
    kwColumn = 1010,
    kwNot = 1011,
    kwNull = 1012,
    kwPrimary = 1013,
    kwUnique = 1014,
    kwDefault = 1016,
    kwNextValue = 1018,
    kwStep = 1019,
    kwIndex = 1020,
    kwOn = 1021,
    kwCheck = 15,  // a general SQL keyword, also the start of CHECK TABLE
};

enum class TDBFTokenKind {
    End,         // no more tokens
    Word,        // an unquoted identifier or keyword
    QuotedName,  // "name", [name] or `name`; Text holds the name without quotes
    String,      // 'text'; Text holds the text with doubled quotes undone
    Number,      // digits with an optional fraction or exponent
    Symbol,      // any other single character
};

struct TDBFToken {
    TDBFTokenKind Kind = TDBFTokenKind::End;
    std::string Text;
    int Keyword = kwNone;  // the keyword code of a Word, else kwNone
    size_t Position = 0;   // byte offset of the token in the statement

    bool IsEnd() const { return Kind == TDBFTokenKind::End; }
    bool IsSymbol(char c) const { return Kind == TDBFTokenKind::Symbol && Text.size() == 1 && Text[0] == c; }
    bool IsName() const { return Kind == TDBFTokenKind::Word || Kind == TDBFTokenKind::QuotedName; }
    bool Is(int keyword) const { return Kind == TDBFTokenKind::Word && Keyword == keyword; }
};

// Keyword code of a word (case-insensitive): a DBF keyword's code, a positive
// code below 1000 for a general SQL keyword, or kwNone.
int DBFKeywordCode(std::string_view word);

class TDBFSQLLexer {
public:
    explicit TDBFSQLLexer(std::string_view text, size_t start = 0) : text_(text), pos_(start) {}

    // The next token; End (repeatedly) when the text is used up.
    TDBFToken Next();
    // The next token without consuming it.
    TDBFToken Peek();
    size_t Position() const { return pos_; }
    // The statement's text from the current position on.
    std::string_view Rest() const { return pos_ < text_.size() ? text_.substr(pos_) : std::string_view(); }

private:
    void SkipBlanksAndComments();

    std::string_view text_;
    size_t pos_;
};

}  // namespace kalverin
