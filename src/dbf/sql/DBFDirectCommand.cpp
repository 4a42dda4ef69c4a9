/*
 * Parses statement text into a description of a table action that SQLite cannot run on its own.
 * ParseSQL first resets all parsed state. It leaves row statements, recognized by their first
 * keyword, to the engine. Otherwise it dispatches on the first keyword: CREATE or DROP of a TABLE
 * or INDEX, PACK, ZAP, REINDEX, CHECK TABLE and ALTER. The index and ALTER helpers fill FMembers
 * with constraints and columns. Text that ends early mostly leaves FTableAction at taNone, while
 * an unexpected keyword throws.
 */
#include "dbf/sql/DBFDirectCommand.h"

#include <algorithm>
#include <cctype>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/formats/DBFDBase.h"
#include "dbf/sql/DBFColumnListParser.h"
#include "dbf/sql/DBFDatabase.h"
#include "dbf/sql/DBFSQLLexer.h"

namespace kalverin {

namespace {

[[noreturn]] void UnexpectedToken(const TDBFToken& token) {
    throw EKalverinError(FormatMessage("Unexpected token %s", {token.Text}));
}

}  // namespace

bool TDBFDirectCommand::IsRowStatement(const std::string& text) {
    TDBFSQLLexer lexer(text);
    const TDBFToken first = lexer.Next();
    // Text that starts with anything but a word, or is empty, is not a row statement. "select *
    // from t" is one; "CREATE TABLE t" is not.
    if (first.Kind != TDBFTokenKind::Word) return false;
    for (const char* word :
         {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH", "VALUES", "REPLACE", "EXPLAIN", "PRAGMA", "BEGIN", "COMMIT",
          "END", "ROLLBACK", "SAVEPOINT", "RELEASE", "ANALYZE", "VACUUM", "ATTACH", "DETACH"})
        if (SameText(first.Text, word)) return true;
    return false;
}

void TDBFDirectCommand::ParseSQL(const std::string& text) {
    FSQL = text;
    FTableName.clear();
    FTableAction = taNone;
    FMembers = {};
    FPackMemo = false;
    FPackDbf = false;
    FAlterOperation = aoNone;
    FIndexFieldName.clear();
    prepared_ = false;

    // A row statement keeps taNone with only FSQL set.
    if (IsRowStatement(text)) return;

    TDBFSQLLexer lexer(text);
    const TDBFToken first = lexer.Next();
    if (first.Is(kwCreate) || first.Is(kwDrop)) {
        const bool create = first.Is(kwCreate);
        const TDBFToken second = lexer.Next();
        // A bare "CREATE" or "DROP" gives no action rather than an error.
        if (second.IsEnd()) return;
        if (second.Is(kwTable)) {
            const TDBFToken name = lexer.Next();
            if (!name.IsName()) return;
            FTableName = name.Text;
            FTableAction = create ? taCreate : taDrop;
            // The column list is parsed again from the full text, not from this lexer.
            if (create) FMembers = TDBFColumnListParser::Parse(text, FTableName);
            return;
        }
        if (second.Is(kwIndex)) {
            ParseIndexStatement(lexer, create);
            return;
        }
        if (create && second.Is(kwUnique)) {
            const TDBFToken index = lexer.Next();
            if (!index.Is(kwIndex)) UnexpectedToken(index);
            ParseIndexStatement(lexer, true, true);
            return;
        }
        // E.g. "DROP VIEW v" throws "Unexpected token VIEW".
        UnexpectedToken(second);
    }
    if (first.Is(kwPack)) {
        TDBFToken name = lexer.Next();
        bool packMemo = false, packDbf = false;
        // Handles "PACK MEMO t", "PACK DBF t" and plain "PACK t"; the flags are stored only once a
        // table name follows.
        if (name.Is(kwMemo)) {
            packMemo = true;
            name = lexer.Next();
        } else if (name.Is(kwDbf)) {
            packDbf = true;
            name = lexer.Next();
        }
        if (!name.IsName()) return;
        FTableName = name.Text;
        FPackMemo = packMemo;
        FPackDbf = packDbf;
        FTableAction = taPack;
        return;
    }
    if (first.Is(kwZap) || first.Is(kwReindex)) {
        const TDBFToken name = lexer.Next();
        if (!name.IsName()) return;
        FTableName = name.Text;
        FTableAction = first.Is(kwZap) ? taZap : taReindex;
        return;
    }
    if (first.Is(kwCheck)) {
        const TDBFToken second = lexer.Next();
        if (!second.Is(kwTable)) {
            // A bare "CHECK" gives no action.
            if (second.IsEnd()) return;
            UnexpectedToken(second);
        }
        const TDBFToken name = lexer.Next();
        if (!name.IsName()) return;
        FTableName = name.Text;
        FTableAction = taCheck;
        return;
    }
    // Any other first word leaves taNone.
    if (first.Is(kwAlter)) ParseAlter(lexer);
}

void TDBFDirectCommand::ParseIndexStatement(TDBFSQLLexer& lexer, bool create, bool unique) {
    const TDBFToken indexName = lexer.Next();
    if (!indexName.IsName()) throw EKalverinError("IndexName expected");
    // Whatever token follows the index name is consumed without checking it.
    lexer.Next();  // ON
    const TDBFToken tableName = lexer.Next();
    if (!tableName.IsName()) throw EKalverinError("TableName expected");
    CheckTableName(tableName.Text);

    TConstraintInfo index;
    // The kind is always ckPrimaryKey; a UNIQUE index is marked only by PrimaryKey being true.
    index.Kind = ckPrimaryKey;
    index.Name = indexName.Text;
    if (create) {
        // A field name, a list of fields in parentheses (one key over all of
        // them), or an xBase key expression such as STR(ID,10)+DTOS(DAY).
        std::string text = Trim(std::string(lexer.Rest()));
        while (!text.empty() && text.back() == ';') text = Trim(text.substr(0, text.size() - 1));
        // Trailing semicolons and one pair of outer parentheses go, so "(NAME, CITY);" becomes
        // "NAME, CITY".
        if (text.size() >= 2 && text.front() == '(' && text.back() == ')') text = Trim(text.substr(1, text.size() - 2));
        if (text.empty()) throw EKalverinError("FieldName expected");
        // A comma inside an expression splits it too: "STR(ID,10)+DTOS(DAY)" gives the part
        // "STR(ID", which is not a word, so the whole text becomes the expression.
        std::vector<std::string> names = Split(text, ',');
        bool plainNames = true;
        for (std::string& name : names) {
            name = Trim(name);
            // A quoted name is a field name whatever it holds.
            const bool quoted = name.size() >= 2 && ((name.front() == '"' && name.back() == '"') ||
                                                     (name.front() == '[' && name.back() == ']'));
            if (quoted) name = name.substr(1, name.size() - 2);
            const bool word = !name.empty() && (quoted || std::all_of(name.begin(), name.end(), [](unsigned char c) {
                                                    return std::isalnum(c) || c == '_' || c >= 0x80;
                                                }));
            plainNames = plainNames && word;
        }
        // For "NAME, CITY", the index field name is NAME and both fields get columns.
        FIndexFieldName = plainNames ? names[0] : text;
        if (plainNames) {
            for (const std::string& name : names) {
                int fieldNo = -1;
                if (database_) fieldNo = database_->FieldNumber(tableName.Text, name);
                // A single unknown field keeps column -1 without an error, but every field of a
                // list must exist. With no database, every column is -1.
                if (fieldNo < 0 && database_ && names.size() > 1)
                    throw EKalverinError(FormatMessage("Field %s not found", {name}));
                index.Columns.push_back({fieldNo, false});
            }
        } else {
            index.Expression = text;
        }
        index.PrimaryKey = unique;
    }
    // DROP INDEX stores only the index name, with no columns.
    FTableName = tableName.Text;
    FMembers.Constraints.push_back(std::move(index));
    FTableAction = create ? taCreateIndex : taDropIndex;
}

void TDBFDirectCommand::ParseAlter(TDBFSQLLexer& lexer) {
    TDBFToken name = lexer.Next();
    // TABLE is optional: "ALTER t ADD x INT" works too.
    if (name.Is(kwTable)) name = lexer.Next();
    if (!name.IsName()) return;
    FTableName = name.Text;
    FTableAction = taAlter;

    const TDBFToken operation = lexer.Next();
    // With no operation, the action is taAlter with aoNone.
    if (operation.IsEnd()) return;
    if (operation.Is(kwDrop)) FAlterOperation = aoDropField;
    else if (operation.Is(kwAlter)) FAlterOperation = aoAlterField;
    else if (operation.Is(kwAdd)) FAlterOperation = aoAddField;
    else UnexpectedToken(operation);

    TDBFToken columnName = lexer.Next();
    if (columnName.Is(kwColumn)) columnName = lexer.Next();
    if (!columnName.IsName()) return;
    TColumnInfo column;
    column.Name = columnName.Text;
    if (FAlterOperation == aoDropField) {
        FMembers.Columns.push_back(std::move(column));
        return;
    }

    const TDBFToken type = lexer.Next();
    if (!type.IsName()) throw EKalverinError(FormatMessage("Type of field %s expected", {column.Name}));
    column.DataType = type.Text;
    if (lexer.Peek().IsSymbol('(')) {
        lexer.Next();
        std::string inside;
        // Token texts are joined without spaces, so "(12, 2)" reaches SplitType as "x(12,2)".
        for (TDBFToken token = lexer.Next(); !token.IsSymbol(')'); token = lexer.Next()) {
            if (token.IsEnd()) throw EKalverinError("\")\" expected");
            inside += token.Text;
        }
        std::string typeName;
        TDBFColumnListParser::SplitType("x(" + inside + ")", typeName, column.Length, column.Scale);
    }

    for (TDBFToken token = lexer.Next(); !token.IsEnd(); token = lexer.Next()) {
        if (token.Is(kwNot)) {
            const TDBFToken next = lexer.Next();
            if (!next.Is(kwNull))
                throw EKalverinError(FormatMessage("\"NULL\" expected after \"NOT\" instead of \"%s\"", {next.Text}));
            column.NotNull = true;
        } else if (token.Is(kwNull)) {
            column.Default = "NULL";
        } else if (token.Is(kwPrimary)) {
            if (lexer.Peek().Kind == TDBFTokenKind::Word && SameText(lexer.Peek().Text, "KEY")) lexer.Next();
            const std::string upper = UpperAscii(column.DataType);
            // An INT or INTEGER primary key becomes an AUTOINC field; the constraint name is "pk_"
            // plus the table in lower case, e.g. "pk_orders".
            if (upper == "INT" || upper == "INTEGER") column.DataType = "AUTOINC";
            FMembers.Constraints.push_back({ckPrimaryKey, LowerAscii("pk_" + FTableName), {{0, false}}});
        } else if (token.Is(kwUnique)) {
            FMembers.Constraints.push_back({ckUnique, LowerAscii("u_" + FTableName + "_" + column.Name), {{0, false}}});
        } else if (token.Is(kwDefault)) {
            // DEFAULT takes exactly one token as its value.
            column.Default = lexer.Next().Text;
        } else if (token.Is(kwNextValue) || token.Is(kwStep)) {
            lexer.Next();  // read and ignored
        } else {
            UnexpectedToken(token);
        }
    }
    FMembers.Columns.push_back(std::move(column));
}

}  // namespace kalverin
