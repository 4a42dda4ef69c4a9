/*
 * Runs T-SQL batches against an SQLite store and keeps the catalogue of SQL Server objects up to
 * date. ExecuteBatch tokenises a batch and splits it into statements. ExecuteStatement then routes
 * each statement by its first word to SET, USE, transaction, IF, procedure, DDL or query handling.
 * A query goes through Translate, which rewrites T-SQL into SQLite SQL. RunQuery then prepares it
 * through a statement cache, binds parameters converted to their declared types, and streams rows
 * and DescribeColumns metadata to the IResultSink. SQLite failures become SQL Server errors in
 * TranslateError. The transaction count, last row count, NOCOUNT and FMTONLY flags carry over from
 * one statement to the next.
 */
#include "SqlEngine.h"

#include "SqlVariant.h"
#include "UdtStatements.h"

#include "CatalogProcedures.h"
#include "ExpressionTypes.h"
#include "SqlConvert.h"
#include "SqlError.h"
#include "StarColumns.h"
#include "base/TextUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kalverin::tds {

namespace {

// Command codes of DONE tokens.
constexpr uint16_t kCmdSelect = 0xC1;
constexpr uint16_t kCmdInsert = 0xC3;
constexpr uint16_t kCmdDelete = 0xC4;
constexpr uint16_t kCmdUpdate = 0xC5;

// Hashes the seed's bytes into a 64-bit value printed as 16 upper-case hex digits. The same table,
// column and position therefore always give the same generated constraint or default name.
std::string HexId(const std::string& seed) {
    unsigned long long h = 1469598103934665603ULL;
    for (char c : seed) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llX", h);
    return buf;
}

// Accepts an optional sign, then only digits and dots, with at least one digit: "-1.5" and "1.2.3"
// pass, while "1e5", "." and "" fail.
bool IsNumberLiteral(const std::string& s) {
    if (s.empty()) return false;
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    bool digit = false;
    for (; i < s.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(s[i]))) digit = true;
        else if (s[i] != '.') return false;
    }
    return digit;
}

// The default's text as the catalogue shows it: numbers in two pairs of
// brackets, anything else in one.
std::string CatalogDefault(std::string expr) {
    expr = Trim(expr);
    // Removes outer brackets only while one pair wraps the whole text. "((0))" becomes "0", but
    // "(0)+(1)" stays as it is because its first bracket closes before the end.
    while (expr.size() >= 2 && expr.front() == '(' && expr.back() == ')') {
        const TTokens t = Tokenize(expr);
        if (!t.empty() && MatchingParen(t, 0) == t.size() - 1) expr = Trim(expr.substr(1, expr.size() - 2));
        else break;
    }
    // Examples: "0" gives "((0))", and "getdate()" gives "(getdate())".
    return IsNumberLiteral(expr) ? "((" + expr + "))" : "(" + expr + ")";
}

// Returns SQL text that stands in place of the @@ name: a quoted literal, a number or an SQLite
// expression. An unknown name raises error 137, the same error an undeclared variable raises.
std::string AtAtValue(const std::string& name, int spid, long long rowCount, int tranCount) {
    const std::string n = LowerAscii(name);
    if (n == "@@version")
        return "'Microsoft SQL Server compatible test server (Kalverin) 16.0.1000.6 - TDS 7.4 on SQLite " +
               std::string(sqlite3_libversion()) + "'";
    if (n == "@@max_precision") return "38";
    if (n == "@@spid") return std::to_string(spid);
    if (n == "@@trancount") return std::to_string(tranCount);
    if (n == "@@rowcount") return std::to_string(rowCount);
    // Written as an expression, so it reads the connection's last inserted row id when the
    // statement runs, not when it is translated.
    if (n == "@@identity") return "last_insert_rowid()";
    if (n == "@@servername") return "'KALVERIN-TEST'";
    if (n == "@@servicename") return "'MSSQLSERVER'";
    if (n == "@@language") return "'us_english'";
    if (n == "@@textsize") return "2147483647";
    if (n == "@@options") return "5496";
    if (n == "@@datefirst") return "7";
    if (n == "@@lock_timeout") return "-1";
    if (n == "@@microsoftversion") return "268436456";
    if (n == "@@error") return "0";
    if (n == "@@langid") return "0";
    throw ESqlServerError(137, "Must declare the scalar variable \"" + name + "\".", 15, 2);
}

}  // namespace

TSqlEngine::TSqlEngine(const std::string& storePath, TCatalog& catalog, int spid, bool loader)
    : catalog_(catalog), spid_(spid), loader_(loader), database_(catalog.DatabaseName()) {
    // NOMUTEX puts the connection in multi-thread mode, so only one thread may use this engine at
    // a time.
    if (sqlite3_open_v2(storePath.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        throw ESqlServerError(4060, "Cannot open the database store " + storePath + ".", 11);
    // Waits up to ten seconds for another connection's lock before a step fails as busy.
    sqlite3_busy_timeout(db_, 10000);
    // Registers the engine's SQL functions on this connection, with the engine itself as their
    // context.
    RegisterFunctions(db_, this);
}

TSqlEngine::~TSqlEngine() {
    // Every cached statement is finalised before the close, because sqlite3_close_v2 would
    // otherwise defer closing until they were.
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
}

void TSqlEngine::Exec(const std::string& sql) {
    char* msg = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
    // The message is freed right away; TranslateError reads the message again from the connection.
    if (msg) sqlite3_free(msg);
    if (rc != SQLITE_OK) throw TranslateError(db_, rc, sql);
}

std::string TSqlEngine::EncodeError(const ESqlServerError& error) {
    // Writes an error as "kv-error <number> <severity> <state> <text>", which TranslateError
    // parses back into the same error, for example "kv-error 50000 16 1 Something failed". Code
    // that runs inside SQLite can pass a SQL Server error out through SQLite's message this way.
    return "kv-error " + std::to_string(error.Number()) + " " + std::to_string(error.Severity()) + " " +
           std::to_string(error.State()) + " " + error.what();
}

ESqlServerError TSqlEngine::TranslateError(sqlite3* db, int rc, const std::string& sql) {
    const std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    auto after = [&](const std::string& prefix) { return msg.substr(prefix.size()); };
    int number = 0, severity = 0, state = 0, used = 0;
    // %n records how many characters the number prefix used; the message text starts after them.
    // Anything that is not exactly three numbers falls through to the patterns below.
    if (std::sscanf(msg.c_str(), "kv-error %d %d %d %n", &number, &severity, &state, &used) == 3 && used > 0)
        return ESqlServerError(number, msg.substr(static_cast<size_t>(used)), severity, state);
    if (StartsWithText(msg, "no such table: ")) {
        std::string name = after("no such table: ");
        return ESqlServerError(208, "Invalid object name '" + name + "'.", 16, 1);
    }
    if (StartsWithText(msg, "no such column: ")) {
        std::string name = after("no such column: ");
        const size_t dot = name.rfind('.');
        // A qualified name loses its qualifier: "no such column: t.Price" reports 'Price'.
        if (dot != std::string::npos) name = name.substr(dot + 1);
        return ESqlServerError(207, "Invalid column name '" + name + "'.", 16, 1);
    }
    if (StartsWithText(msg, "no such function: ")) {
        return ESqlServerError(195, "'" + after("no such function: ") + "' is not a recognized built-in function name.",
                               15, 10);
    }
    if (StartsWithText(msg, "near \"")) {
        const size_t end = msg.find('"', 6);
        // SQLite reports `near "x": syntax error`; the text between the quotes becomes the token
        // SQL Server names.
        return ESqlServerError(102, "Incorrect syntax near '" + msg.substr(6, end - 6) + "'.", 15, 1);
    }
    for (const char* prefix : {"cannot INSERT into generated column \"", "cannot UPDATE generated column \""})
        if (StartsWithText(msg, prefix)) {
            // Removes the prefix and the closing quote: `cannot UPDATE generated column "Total"`
            // gives Total.
            const std::string name = after(prefix).substr(0, msg.size() - std::string(prefix).size() - 1);
            return ESqlServerError(271,
                                   "The column \"" + name +
                                       "\" cannot be modified because it is either a computed column or is the "
                                       "result of a UNION operator.",
                                   16, 1);
        }
    if (msg == "incomplete input")
        return ESqlServerError(102, "Incorrect syntax near the end of the statement.", 15, 1);
    if (StartsWithText(msg, "UNIQUE constraint failed: ")) {
        std::string what = after("UNIQUE constraint failed: ");
        const size_t dot = what.rfind('.');
        // The part before the last dot is taken as the table, so "Orders.Id" reports 'Orders'.
        const std::string table = dot == std::string::npos ? what : what.substr(0, dot);
        return ESqlServerError(2627,
                               "Violation of PRIMARY KEY or UNIQUE KEY constraint. Cannot insert duplicate key in "
                               "object '" +
                                   table + "'.",
                               14, 1);
    }
    if (StartsWithText(msg, "NOT NULL constraint failed: ")) {
        std::string what = after("NOT NULL constraint failed: ");
        const size_t dot = what.rfind('.');
        const std::string table = dot == std::string::npos ? what : what.substr(0, dot);
        const std::string column = dot == std::string::npos ? what : what.substr(dot + 1);
        return ESqlServerError(515,
                               "Cannot insert the value NULL into column '" + column + "', table '" + table +
                                   "'; column does not allow nulls. INSERT fails.",
                               16, 2);
    }
    if (msg.find("no such view") != std::string::npos || msg.find("no such index") != std::string::npos)
        return ESqlServerError(3701, "Cannot drop the object, because it does not exist or you do not have permission.",
                               11, 5);
    (void)sql;
    // Any other message passes through unchanged as user error 50000, severity 16.
    return ESqlServerError(50000, msg, 16, 1);
}

// Reads a dotted name and keeps at most its last three parts, then drops the database part. An
// empty part, as in "db..T", or a missing schema, means dbo. `i` is left after the name. The
// schema comes back in the catalogue's spelling and must exist.
std::pair<std::string, std::string> TSqlEngine::ReadObjectName(const TTokens& st, size_t& i) const {
    std::vector<std::string> parts;
    if (i >= st.size() || !st[i].IsName())
        throw ESqlServerError(102, "Incorrect syntax near '" + (i < st.size() ? st[i].text : "") + "'.", 15);
    parts.push_back(st[i++].Name());
    while (i < st.size() && st[i].IsSymbol('.')) {
        ++i;
        if (i < st.size() && st[i].IsSymbol('.')) {
            parts.push_back("");
            continue;
        }
        if (i >= st.size() || !st[i].IsName()) throw ESqlServerError(102, "Incorrect syntax near '.'.", 15);
        parts.push_back(st[i++].Name());
    }
    // "a.b.c.d" keeps "b.c.d", and the line below then drops "b", leaving schema and object.
    if (parts.size() > 3) parts.erase(parts.begin(), parts.end() - 3);
    if (parts.size() == 3) parts.erase(parts.begin());
    std::string schema = parts.size() == 2 && !parts[0].empty() ? parts[0] : "dbo";
    if (!catalog_.IsSchema(schema))
        throw ESqlServerError(2760,
                              "The specified schema name \"" + schema +
                                  "\" either does not exist or you do not have permission to use it.",
                              16, 1);
    return {catalog_.SchemaName(schema), parts.back()};
}

// Works in two passes. The first rewrites tokens in place: CAST, CONVERT and DATALENGTH get the
// type information that store functions need. The second writes SQLite text, handling TOP,
// literals, @@ names, string concatenation, hints, function names and multi-part names. `params`
// may be null.
std::string TSqlEngine::Translate(const TTokens& input, const TSqlParams* params) const {
    TTokens st = ExpandSelectStars(input, catalog_);
    const TExpressionTypes types(st, catalog_, params);
    RewriteVariantInserts(st, catalog_, types);
    RewriteClrCalls(st, types);
    auto word = [](const char* text) {
        TToken t;
        t.kind = ETokenKind::Word;
        t.text = text;
        return t;
    };
    auto symbol = [](char c) {
        TToken t;
        t.kind = ETokenKind::Symbol;
        t.text = std::string(1, c);
        return t;
    };
    auto literal = [](const std::string& text) {
        TToken t;
        t.kind = ETokenKind::String;
        t.text = QuoteString(text);
        t.space = " ";
        return t;
    };
    // The loop bound is read again each time round, because the splices below change the token
    // count.
    for (size_t i = 0; i + 1 < st.size(); ++i) {
        if (!st[i + 1].IsSymbol('(')) continue;
        const bool cast = st[i].Is("cast") || st[i].Is("try_cast");
        const bool convert = st[i].Is("convert") || st[i].Is("try_convert");
        if (cast || convert) {
            // CAST(expr AS type), CONVERT(type, expr[, style]) ->
            // kv_convert(expr, 'type', style, try, 'type of expr').
            const size_t close = MatchingParen(st, i + 1);
            // `sep` is CAST's AS or the comma after CONVERT's type name.
            const size_t sep = TExpressionTypes::TargetSeparator(st, i, close);
            const TSqlType target = TExpressionTypes::TargetType(st, i);
            size_t exprFrom = sep + 1, exprTo = close, styleFrom = close;
            if (cast) {
                exprFrom = i + 2;
                exprTo = sep;
            } else {
                // CONVERT's expression ends at the first top-level comma after it, and any tokens
                // after that comma are the style, as in CONVERT(varchar, d, s).
                int depth = 0;
                for (size_t k = sep + 1; k < close; ++k) {
                    if (st[k].IsSymbol('(')) ++depth;
                    else if (st[k].IsSymbol(')')) --depth;
                    else if (depth == 0 && st[k].IsSymbol(',')) {
                        exprTo = k;
                        styleFrom = k + 1;
                        break;
                    }
                }
            }
            const std::optional<TSqlType> source = types.TypeOf(exprFrom, exprTo);
            // Keeps the original opening bracket; the new function name takes over the spacing of
            // the word it replaces.
            TTokens repl{word("kv_convert"), st[i + 1]};
            repl.front().space = st[i].space;
            // A CLR value converts as its ToString() text.
            const bool clr = source && source->IsUdt();
            if (clr) repl.insert(repl.end(), {word("kv_clr_text"), symbol('(')});
            // Example: CAST(x AS int) becomes kv_convert(x, 'int', '-1', '0', 'type of x'). When
            // the source type is unknown the last argument is ''.
            repl.insert(repl.end(), st.begin() + static_cast<long>(exprFrom), st.begin() + static_cast<long>(exprTo));
            if (clr) {
                TToken kind;
                kind.kind = ETokenKind::Number;
                kind.text = std::to_string(UdtKindNumber(source->udt));
                repl.insert(repl.end(), {symbol(','), kind, symbol(')')});
            }
            repl.push_back(symbol(','));
            repl.push_back(literal(target.FullName()));
            repl.push_back(symbol(','));
            if (styleFrom < close)
                repl.insert(repl.end(), st.begin() + static_cast<long>(styleFrom),
                            st.begin() + static_cast<long>(close));
            else repl.push_back(literal("-1"));
            repl.push_back(symbol(','));
            repl.push_back(literal(StartsWithText(st[i].text, "try_") ? "1" : "0"));
            repl.push_back(symbol(','));
            repl.push_back(literal(clr ? "nvarchar" : source ? source->FullName() : ""));
            repl.push_back(st[close]);
            // The whole call, from the function word to its closing bracket, is replaced by the
            // new token run.
            st.erase(st.begin() + static_cast<long>(i), st.begin() + static_cast<long>(close) + 1);
            st.insert(st.begin() + static_cast<long>(i), repl.begin(), repl.end());
        } else if (st[i].Is("datalength") && (i == 0 || !st[i - 1].IsSymbol('.'))) {
            // The size of a value depends on its type: datalength(x) ->
            // kv_datalength(x, 'type of x').
            const size_t close = MatchingParen(st, i + 1);
            const std::optional<TSqlType> type = types.TypeOf(i + 2, close);
            st[i].text = "kv_datalength";
            const TTokens extra{symbol(','), literal(type ? type->FullName() : "")};
            // Inserted before the closing bracket: datalength(x) becomes kv_datalength(x,
            // 'nvarchar(50)') when x has that type.
            st.insert(st.begin() + static_cast<long>(close), extra.begin(), extra.end());
        }
    }

    std::string out;
    struct TPendingLimit {
        int depth;
        std::string limit;
    };
    // Each TOP records the bracket depth of its SELECT. Its LIMIT is written when a bracket closes
    // at that depth, or at the end of the text.
    std::vector<TPendingLimit> limits;
    int depth = 0;
    auto emit = [&](const TToken& t, const std::string& text) {
        // A token with no leading space joins the text before it; any leading space is written as
        // one space.
        if (!out.empty()) out += t.space.empty() ? "" : " ";
        out += text;
    };
    for (size_t i = 0; i < st.size(); ++i) {
        const TToken& t = st[i];
        const bool nextParen = i + 1 < st.size() && st[i + 1].IsSymbol('(');
        const bool prevDot = i > 0 && st[i - 1].IsSymbol('.');
        if (t.IsSymbol('(')) {
            ++depth;
            emit(t, t.text);
            continue;
        }
        if (t.IsSymbol(')')) {
            // Example: "(SELECT TOP 5 a FROM t)" becomes "(SELECT a FROM t LIMIT 5)". The SELECT
            // is at depth 1, and the closing bracket writes its limit before itself.
            while (!limits.empty() && limits.back().depth == depth) {
                out += " LIMIT " + limits.back().limit;
                limits.pop_back();
            }
            --depth;
            emit(t, t.text);
            continue;
        }
        if (t.Is("select")) {
            emit(t, t.text);
            size_t k = i + 1;
            // DISTINCT or ALL is written before TOP is dropped, since SQLite takes the LIMIT at
            // the end instead.
            if (k < st.size() && (st[k].Is("distinct") || st[k].Is("all"))) emit(st[k], st[k].text), ++k;
            if (k < st.size() && st[k].Is("top")) {
                std::string n;
                size_t next = k + 1;
                if (next < st.size() && st[next].IsSymbol('(')) {
                    const size_t close = MatchingParen(st, next);
                    // TOP (expr) takes the whole bracket contents as the limit; TOP n takes the
                    // single next token.
                    n = JoinTokens(st, next + 1, close);
                    next = close + 1;
                } else if (next < st.size()) {
                    n = st[next].text;
                    ++next;
                }
                if (next < st.size() && st[next].Is("percent"))
                    throw ESqlServerError(50000, "The test server does not support TOP ... PERCENT.", 16);
                limits.push_back({depth, n});
                // Moves `i` to just before the first token after the TOP clause; the loop's
                // increment then steps onto that token.
                i = next - 1;
            } else {
                i = k - 1;
            }
            continue;
        }
        if (t.kind == ETokenKind::String) {
            emit(t, t.text);
            continue;
        }
        // Literals with more digits than a double holds stay exact as text;
        // the column's type turns them into numbers where it can.
        if (t.kind == ETokenKind::Number) {
            size_t digits = 0;
            for (char c : t.text) digits += std::isdigit(static_cast<unsigned char>(c)) ? 1 : 0;
            // A unary minus comes after '(', ',' or '=' and has already been written as the last
            // character of `out`. It is then folded into the literal.
            const bool negative = i > 1 && st[i - 1].IsSymbol('-') && !out.empty() && out.back() == '-' &&
                                  (st[i - 2].IsSymbol('(') || st[i - 2].IsSymbol(',') || st[i - 2].IsSymbol('='));
            // More than 15 digits without an exponent become quoted text. For example, "=
            // -12345678901234567" is written as "= '-12345678901234567'".
            if (digits > 15 && t.text.find_first_of("eE") == std::string::npos) {
                if (negative) {
                    out.pop_back();
                    emit(t, "'-" + t.text + "'");
                } else {
                    emit(t, "'" + t.text + "'");
                }
                continue;
            }
        }
        if (t.kind == ETokenKind::Hex) {
            std::string digits = t.text.substr(2);
            // SQLite blob literals need an even digit count: 0xABC becomes X'0ABC'.
            if (digits.size() % 2) digits = "0" + digits;
            emit(t, "X'" + digits + "'");
            continue;
        }
        if (t.kind == ETokenKind::Variable && StartsWithText(t.text, "@@")) {
            emit(t, AtAtValue(t.text, spid_, lastRowCount_, tranCount_));
            continue;
        }
        // '+' next to a string literal becomes SQLite's '||'. '+' between two columns stays
        // arithmetic whatever they hold.
        if (t.IsSymbol('+') && ((i > 0 && st[i - 1].kind == ETokenKind::String) ||
                                (i + 1 < st.size() && st[i + 1].kind == ETokenKind::String))) {
            emit(t, "||");
            continue;
        }
        // Table hints: WITH (NOLOCK) and the like are dropped.
        if (t.Is("with") && nextParen && i + 2 < st.size() &&
            (st[i + 2].Is("nolock") || st[i + 2].Is("readuncommitted") || st[i + 2].Is("holdlock") ||
             st[i + 2].Is("updlock") || st[i + 2].Is("rowlock") || st[i + 2].Is("tablock"))) {
            // MatchingParen returns the hint's closing bracket, and the loop's increment steps
            // past it, so the whole WITH (...) is dropped.
            i = MatchingParen(st, i + 1);
            continue;
        }
        // Only function calls are renamed; a column named left, or x.len(...), is left as written.
        if (t.kind == ETokenKind::Word && nextParen && !prevDot) {
            if (t.Is("left")) {
                emit(t, "kv_left");
                continue;
            }
            if (t.Is("right")) {
                emit(t, "kv_right");
                continue;
            }
            if (t.Is("isnull")) {
                emit(t, "ifnull");
                continue;
            }
            if (t.Is("len")) {
                emit(t, "kv_len");
                continue;
            }
        }
        if (t.IsName() && !prevDot) {
            // Multi-part names: database.schema.object, schema.object.
            std::vector<const TToken*> parts = {&t};
            size_t j = i + 1;
            while (j < st.size() && st[j].IsSymbol('.')) {
                if (j + 1 < st.size() && st[j + 1].IsSymbol('.')) {
                    // An empty part such as the middle of "db..T" is kept as a null entry, and the
                    // scan skips one dot.
                    parts.push_back(nullptr);
                    j += 1;
                } else if (j + 1 < st.size() && st[j + 1].IsName()) {
                    parts.push_back(&st[j + 1]);
                    j += 2;
                } else {
                    break;
                }
            }
            auto nameOf = [](const TToken* p) { return p ? p->Name() : std::string(); };
            // The database part is dropped only when the catalogue knows the database.
            // master.dbo.X and master..X then read from the sys schema.
            if (parts.size() >= 3 && parts[0] && catalog_.IsDatabase(parts[0]->Name())) {
                const bool master = SameText(parts[0]->Name(), "master");
                parts.erase(parts.begin());
                if (master && (!parts[0] || SameText(parts[0]->Name(), "dbo"))) {
                    // Static, so the pointer put into `parts` stays valid after this block.
                    static const TToken sys = [] {
                        TToken s;
                        s.kind = ETokenKind::Word;
                        s.text = "sys";
                        return s;
                    }();
                    parts[0] = &sys;
                }
            }
            // Under dbo or an empty schema the object is written as given. Another schema gives
            // one quoted store name followed by the rest, so sales.Orders.Id becomes
            // "sales.Orders".Id.
            if (parts.size() >= 2 && parts[1] && (!parts[0] || catalog_.IsSchema(parts[0]->Name()))) {
                const std::string schema = nameOf(parts[0]);
                std::string text = (schema.empty() || SameText(schema, "dbo"))
                                       ? parts[1]->text
                                       : QuoteIdent(catalog_.SchemaName(schema) + "." + parts[1]->Name());
                for (size_t k = 2; k < parts.size(); ++k) text += "." + (parts[k] ? parts[k]->text : "");
                emit(t, text);
                // Skips the name tokens just consumed; the loop's increment lands on the token
                // after the last part.
                i = j - 1;
                continue;
            }
            // A bare sysdatabases after FROM or JOIN reads from the store table named
            // sys.sysdatabases.
            if (parts.size() == 1 && t.Is("sysdatabases") && i > 0 && (st[i - 1].Is("from") || st[i - 1].Is("join"))) {
                emit(t, QuoteIdent("sys.sysdatabases"));
                continue;
            }
            // Anything else is written as it came (aliases, columns).
            std::string text;
            // Every other dotted name is written back as it came, with null parts as empty text,
            // so "a..b" stays "a..b".
            for (size_t k = 0; k < parts.size(); ++k) text += (k ? "." : "") + (parts[k] ? parts[k]->text : "");
            emit(t, text);
            i = j - 1;
            continue;
        }
        emit(t, t.text);
    }
    // Limits still open here belong to SELECTs at depth 0. They are appended with the most
    // recently recorded first.
    while (!limits.empty()) {
        out += " LIMIT " + limits.back().limit;
        limits.pop_back();
    }
    return out;
}

// Caches statements by their exact SQL text. A cached statement is reset and its bindings cleared,
// so every caller starts from a clean statement.
sqlite3_stmt* TSqlEngine::Prepare(const std::string& sql) {
    const auto it = cache_.find(sql);
    if (it != cache_.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        ESqlServerError e = TranslateError(db_, rc, sql);
        // `stmt` may be null after a failed prepare, and finalising null does nothing.
        sqlite3_finalize(stmt);
        throw e;
    }
    // At 64 entries the whole cache is finalised, so a statement from an earlier Prepare must be
    // finished before another Prepare is called.
    if (cache_.size() >= 64) {
        for (auto& [s, p] : cache_) sqlite3_finalize(p);
        cache_.clear();
    }
    cache_[sql] = stmt;
    return stmt;
}

void TSqlEngine::ExecuteBatch(const std::string& sql, IResultSink& sink, const TSqlParams* params) {
    const std::vector<TTokens> statements = SplitStatements(Tokenize(sql));
    // Statements run in order; an exception from one stops the rest of the batch.
    for (const TTokens& st : statements) ExecuteStatement(st, sink, params);
}

void TSqlEngine::BeginTransaction(IResultSink& sink) {
    // Only the outermost BEGIN opens a store transaction; nested BEGINs only raise the count.
    if (tranCount_ == 0) {
        Exec("BEGIN");
        sink.TransactionChanged(IResultSink::ETransaction::Begun);
    }
    ++tranCount_;
}

void TSqlEngine::CommitTransaction(IResultSink& sink) {
    if (tranCount_ == 0)
        throw ESqlServerError(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.", 16, 1);
    // Only the COMMIT that brings the count to zero commits the store transaction.
    if (--tranCount_ == 0) {
        Exec("COMMIT");
        sink.TransactionChanged(IResultSink::ETransaction::Committed);
    }
}

void TSqlEngine::RollbackTransaction(IResultSink& sink) {
    if (tranCount_ == 0)
        throw ESqlServerError(3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.", 16, 1);
    // ROLLBACK at any depth undoes every level and sets the count to zero.
    tranCount_ = 0;
    Exec("ROLLBACK");
    sink.TransactionChanged(IResultSink::ETransaction::RolledBack);
}

void TSqlEngine::DescribeBatch(const std::string& sql, IResultSink& sink, const TSqlParams& params) {
    for (const TTokens& st : SplitStatements(Tokenize(sql))) {
        const TToken& first = st.front();
        // Only statements that return rows are described; everything else in the batch is skipped.
        if (!first.Is("select") && !first.Is("with") && !first.IsSymbol('(')) continue;
        sqlite3_stmt* stmt = Prepare(Translate(st, &params));
        if (sqlite3_column_count(stmt) == 0) continue;
        // One step lets expression columns take the type of their value;
        // parameters are still unbound (NULL).
        const bool hasRow = sqlite3_step(stmt) == SQLITE_ROW;
        const std::vector<TResultColumn> columns =
            DescribeColumns(stmt, hasRow, TExpressionTypes(st, catalog_, &params).SelectList());
        sqlite3_reset(stmt);
        sink.BeginResult(columns);
    }
}

void TSqlEngine::ExecuteStatement(const TTokens& st, IResultSink& sink, const TSqlParams* params) {
    const TToken& first = st.front();
    // SET sends no StatementDone of its own; see ExecuteSet.
    if (first.Is("set")) return ExecuteSet(st, sink);
    if (first.Is("use")) {
        if (st.size() < 2) throw ESqlServerError(102, "Incorrect syntax near 'use'.", 15);
        const std::string name = st[1].Name();
        if (!catalog_.IsDatabase(name))
            throw ESqlServerError(
                911, "Database '" + name + "' does not exist. Make sure that the name is entered correctly.", 16, 1);
        const std::string old = database_;
        // The catalogue's own database keeps its spelling; any other database the catalogue knows
        // becomes lower case.
        database_ = SameText(name, catalog_.DatabaseName()) ? catalog_.DatabaseName() : LowerAscii(name);
        sink.DatabaseChanged(old, database_);
        sink.StatementDone(false, 0, 0);
        return;
    }
    if (first.Is("begin") || first.Is("commit") || first.Is("rollback") || first.Is("save")) {
        // BEGIN TRAN[SACTION], COMMIT [TRAN|WORK], ROLLBACK [TRAN|WORK];
        // SAVE TRAN is accepted without a save point.
        if (first.Is("begin") && (st.size() < 2 || !(st[1].Is("tran") || st[1].Is("transaction"))))
            throw ESqlServerError(50000, "The test server does not support BEGIN ... END blocks.", 16);
        if (first.Is("begin")) BeginTransaction(sink);
        else if (first.Is("commit")) CommitTransaction(sink);
        else if (first.Is("rollback")) RollbackTransaction(sink);
        sink.StatementDone(false, 0, 0);
        return;
    }
    if (first.Is("if")) return ExecuteIf(st, sink, params);
    if (first.Is("print")) {
        // PRINT 'text' sends the string's value; any other argument is sent as its raw tokens
        // joined together.
        std::string text = st.size() > 1 && st[1].kind == ETokenKind::String ? st[1].StringValue() : JoinTokens(st, 1);
        sink.Info(0, text);
        sink.StatementDone(false, 0, 0);
        return;
    }
    if (first.Is("create") && st.size() > 2) {
        size_t k = 1;
        if (st[k].Is("unique")) ++k;
        // `k` steps past UNIQUE and CLUSTERED or NONCLUSTERED to find INDEX. TABLE, VIEW, TYPE and
        // SCHEMA are read at st[1].
        if (st[k].Is("clustered") || st[k].Is("nonclustered")) ++k;
        if (st[1].Is("table")) CreateTable(st);
        else if (st[k].Is("index")) CreateIndex(st);
        else if (st[1].Is("view")) CreateView(st);
        else if (st[1].Is("type")) CreateType(st);
        else if (st[1].Is("schema")) {
            catalog_.AddSchema(st[2].Name());
        } else if (st[1].Is("database")) {
            // The server holds one database; the script's name is accepted.
        } else {
            throw ESqlServerError(50000, "The test server does not support CREATE " + st[1].text + ".", 16);
        }
        // The loader skips rebuilding the catalogue views after each DDL statement.
        if (!loader_) RefreshCatalog();
        sink.StatementDone(false, 0, 0);
        return;
    }
    if (first.Is("drop") && st.size() > 2) {
        DropObject(st);
        if (!loader_) RefreshCatalog();
        sink.StatementDone(false, 0, 0);
        return;
    }
    if (first.Is("truncate") && st.size() > 2 && st[1].Is("table")) {
        size_t i = 2;
        const auto [schema, name] = ReadObjectName(st, i);
        TObjectDef probe;
        probe.schema = schema;
        probe.name = name;
        // TRUNCATE TABLE is run as a store DELETE of every row in the named table.
        Exec("DELETE FROM " + QuoteIdent(probe.StoreName()));
        sink.StatementDone(false, 0, 0);
        return;
    }
    // EXEC name args, or a procedure called by name alone.
    if (first.Is("exec") || first.Is("execute") || (first.IsName() && StartsWithText(first.Name(), "sp_")))
        return ExecuteProcedure(st, first.IsName() && StartsWithText(first.Name(), "sp_") ? 0 : 1, sink);
    if (first.Is("declare") || first.Is("while") || first.Is("raiserror") || first.Is("alter") || first.Is("grant") ||
        first.Is("revoke") || first.Is("waitfor") || first.Is("return"))
        throw ESqlServerError(50000, "The test server does not support " + UpperAscii(first.text) + " statements.", 16);

    // SQL Server takes WITH only at a statement's start: a common table
    // expression inside brackets (a derived table, a subquery) is refused.
    // The fixture scripts (the loader) are written for the store and may nest one.
    for (size_t k = 0; !loader_ && k + 1 < st.size(); ++k)
        if (st[k].IsSymbol('(') && st[k + 1].Is("with"))
            throw ESqlServerError(156, "Incorrect syntax near the keyword 'with'.", 15, 1);

    // The DONE command code depends on the first word; anything other than a query or DML
    // statement is a syntax error.
    uint16_t cmd = kCmdSelect;
    if (first.Is("insert")) cmd = kCmdInsert;
    else if (first.Is("update")) cmd = kCmdUpdate;
    else if (first.Is("delete")) cmd = kCmdDelete;
    else if (!first.Is("select") && !first.Is("with") && !first.IsSymbol('('))
        throw ESqlServerError(102, "Incorrect syntax near '" + first.text + "'.", 15, 1);
    try {
        // Only row-returning statements get select-list types, which DescribeColumns uses for
        // columns whose types it cannot trace.
        const TColumnTypes types =
            cmd == kCmdSelect ? TExpressionTypes(st, catalog_, params).SelectList() : TColumnTypes();
        RunQuery(Translate(st, params), sink, cmd, params, types);
    } catch (const ESqlServerError& e) {
        // Error 208 is rewritten to name the object as the statement wrote it; other errors pass
        // through unchanged.
        if (e.Number() != 208) throw;
        throw ESqlServerError(208, "Invalid object name '" + WrittenObjectName(st, e.what()) + "'.", e.Severity(),
                              e.State());
    }
}

void TSqlEngine::ExecuteIf(const TTokens& st, IResultSink& sink, const TSqlParams* params) {
    // IF condition statement: the condition ends where the statement begins.
    static const char* kStarts[] = {"select", "insert", "update",   "delete",  "exec",      "execute",
                                    "create", "drop",   "alter",    "begin",   "commit",    "rollback",
                                    "set",    "print",  "truncate", "declare", "raiserror", "return",
                                    "with",   "use",    "if",       "save"};
    // The body is searched for from token 2, so the condition has at least one token. In "IF
    // EXISTS (SELECT 1 FROM t) PRINT 'x'", the bracketed SELECT is at depth 1 and the body starts
    // at PRINT.
    size_t body = 2;
    int depth = 0;
    for (; body < st.size(); ++body) {
        if (st[body].IsSymbol('(')) ++depth;
        else if (st[body].IsSymbol(')')) --depth;
        else if (depth == 0 &&
                 std::any_of(std::begin(kStarts), std::end(kStarts), [&](const char* w) { return st[body].Is(w); }))
            break;
    }
    if (body >= st.size()) throw ESqlServerError(102, "Incorrect syntax near '" + st.back().text + "'.", 15, 1);
    for (size_t k = body; k < st.size(); ++k)
        if (st[k].Is("else")) throw ESqlServerError(50000, "The test server does not support IF ... ELSE.", 16);
    const TTokens condition(st.begin() + 1, st.begin() + static_cast<long>(body));
    // Wrapping the condition in CASE gives 1 or 0 for any condition SQLite can evaluate.
    sqlite3_stmt* stmt = Prepare("SELECT CASE WHEN " + Translate(condition, params) + " THEN 1 ELSE 0 END");
    if (params) BindParams(stmt, *params);
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW) {
        ESqlServerError e = TranslateError(db_, rc, JoinTokens(condition));
        sqlite3_reset(stmt);
        throw e;
    }
    const bool holds = sqlite3_column_int(stmt, 0) != 0;
    sqlite3_reset(stmt);
    // The body runs as a statement of its own and may itself be an IF. When the condition is
    // false, one DONE is sent instead.
    if (holds) return ExecuteStatement(TTokens(st.begin() + static_cast<long>(body), st.end()), sink, params);
    sink.StatementDone(false, 0, 0);
}

void TSqlEngine::ExecuteProcedure(const TTokens& st, size_t at, IResultSink& sink) {
    // The name: [database.][owner.]procedure, after "@status =" when given.
    if (at + 1 < st.size() && st[at].kind == ETokenKind::Variable && st[at + 1].IsSymbol('=')) at += 2;
    size_t end = at;
    while (end < st.size() && (st[end].IsName() || st[end].IsSymbol('.'))) ++end;
    const std::string written = JoinTokens(st, at, end);
    // An empty name means the catalogue has no such procedure.
    const std::string name = CatalogProcedureName(written);
    if (name.empty()) throw ESqlServerError(2812, "Could not find stored procedure '" + written + "'.", 16, 62);
    // Arguments: [@name =] value, separated by commas.
    TSqlParams args;
    for (size_t k = end; k < st.size(); ++k) {
        TSqlParam a;
        if (k + 1 < st.size() && st[k].kind == ETokenKind::Variable && st[k + 1].IsSymbol('=')) {
            a.name = st[k].text;
            k += 2;
        }
        if (k >= st.size()) throw ESqlServerError(102, "Incorrect syntax near '='.", 15, 1);
        // A '-' followed by another token negates a number: both the integer and the float
        // branches use the sign.
        const bool negative = st[k].IsSymbol('-') && k + 1 < st.size();
        if (negative) ++k;
        const TToken& v = st[k];
        long long whole = 0;
        if (v.kind == ETokenKind::String) a.value = TSqlValue::Str(v.StringValue());
        else if (v.kind == ETokenKind::Number && TryParseInt64(v.text, whole))
            a.value = TSqlValue::Int(negative ? -whole : whole);
        else if (v.kind == ETokenKind::Number)
            a.value = TSqlValue::Float((negative ? -1 : 1) * std::strtod(v.text.c_str(), nullptr));
        else if (v.Is("null")) a.value = {};
        else if (v.IsName() && !v.Is("default")) a.value = TSqlValue::Str(v.Name());
        else if (!v.Is("default")) throw ESqlServerError(102, "Incorrect syntax near '" + v.text + "'.", 15, 1);
        if (!v.Is("default")) args.push_back(std::move(a));
        if (k + 1 < st.size() && !st[k + 1].IsSymbol(','))
            throw ESqlServerError(102, "Incorrect syntax near '" + st[k + 1].text + "'.", 15, 1);
        // This lands on the comma, and the loop's increment steps past it to the next argument.
        ++k;
    }
    CallProcedure(name, args, sink);
}

void TSqlEngine::CallProcedure(const std::string& name, const TSqlParams& args, IResultSink& sink) {
    const TProcedureResult result = RunCatalogProcedure(catalog_, name, args);
    sink.BeginResult(result.columns);
    std::string sql = "SELECT ";
    // Builds "SELECT ?1, ?2, ?3" for three columns. Binding and stepping this once per row lets
    // the sink read rows from a statement, just as it does for queries.
    for (size_t k = 0; k < result.columns.size(); ++k) sql += (k ? ", ?" : "?") + std::to_string(k + 1);
    sqlite3_stmt* stmt = Prepare(sql);
    long long rows = 0;
    for (const std::vector<TSqlValue>& row : result.rows) {
        sqlite3_reset(stmt);
        TSqlParams values;
        // Unnamed and untyped, so BindParams binds each value by position as it is.
        for (const TSqlValue& v : row) values.push_back({"", v, std::nullopt, ""});
        BindParams(stmt, values);
        if (sqlite3_step(stmt) != SQLITE_ROW) break;
        // A sink that refuses a row stops the loop; `rows` counts only the rows it took.
        if (!sink.Row(stmt)) break;
        ++rows;
    }
    sqlite3_reset(stmt);
    lastRowCount_ = rows;
    sink.StatementDone(!noCount_, rows, kCmdSelect);
}

std::string TSqlEngine::WrittenObjectName(const TTokens& st, const std::string& message) {
    // The store's name is in the message ("Invalid object name 'sales.X'.");
    // SQL Server names the object as the statement wrote it ("dbo.X").
    const size_t open = message.find('\'');
    const size_t close = message.rfind('\'');
    if (open == std::string::npos || close <= open) return message;
    std::string stored = message.substr(open + 1, close - open - 1);
    const size_t dot = stored.rfind('.');
    const std::string last = dot == std::string::npos ? stored : stored.substr(dot + 1);
    for (size_t i = 0; i < st.size(); ++i) {
        if (!st[i].IsName() || !SameText(st[i].Name(), last)) continue;
        size_t from = i;
        while (from >= 2 && st[from - 1].IsSymbol('.') && st[from - 2].IsName()) from -= 2;
        std::string written;
        for (size_t k = from; k <= i; ++k) written += st[k].IsName() ? st[k].Name() : st[k].text;
        return written;
    }
    return stored;
}

void TSqlEngine::ExecuteSet(const TTokens& st, IResultSink& sink) {
    if (st.size() >= 3) {
        // Only a last token of ON turns the option on; any other SET statement is accepted and
        // ignored.
        const bool on = st.back().Is("on");
        if (st[1].Is("nocount")) noCount_ = on;
        if (st[1].Is("fmtonly")) fmtOnly_ = on;
    }
    // SQL Server answers SET statements without a DONE token of their own.
    (void)sink;
}

std::vector<TResultColumn> TSqlEngine::DescribeColumns(sqlite3_stmt* stmt, bool hasRow, const TColumnTypes& types) {
    const int n = sqlite3_column_count(stmt);
    std::vector<TResultColumn> cols(static_cast<size_t>(n));
    const char* sqlText = sqlite3_sql(stmt);
    const std::string lower = LowerAscii(sqlText ? sqlText : "");
    // A plain text search of the SQL. Any outer join or UNION marks table columns nullable, since
    // their rows may be missing. The surrounding spaces keep words like "leftover" from matching.
    const bool outer = lower.find(" left ") != std::string::npos || lower.find(" right ") != std::string::npos ||
                       lower.find(" full ") != std::string::npos || lower.find(" outer ") != std::string::npos ||
                       lower.find(" union ") != std::string::npos;
    for (int i = 0; i < n; ++i) {
        TResultColumn& c = cols[static_cast<size_t>(i)];
        const char* name = sqlite3_column_name(stmt, i);
        c.name = name ? name : "";
        const char* table = sqlite3_column_table_name(stmt, i);
        const char* origin = sqlite3_column_origin_name(stmt, i);
        std::shared_ptr<const TObjectDef> obj = table ? catalog_.FindByStoreName(table) : nullptr;
        const TColumnDef* def = obj && origin ? obj->FindColumn(origin) : nullptr;
        // A column traced to a catalogue table takes the catalogue's type, nullability and
        // identity.
        if (def) {
            c.type = def->type;
            c.nullable = def->nullable || outer;
            c.identity = def->identity;
            c.table = obj->name;
            c.database = catalog_.DatabaseName();
            continue;
        }
        // Generated names that contain expression text, such as "a+b" or "count(*)", are sent
        // empty.
        if (!origin && c.name.find_first_of("()'+-*/ ,") != std::string::npos) c.name.clear();
        c.nullable = true;
        // A typed parameter, CAST or CONVERT has the type it names.
        if (types.size() == static_cast<size_t>(n) && types[static_cast<size_t>(i)]) {
            c.type = *types[static_cast<size_t>(i)];
            continue;
        }
        // Another expression: its type follows its first value, as far as known.
        const int vt = hasRow ? sqlite3_column_type(stmt, i) : SQLITE_NULL;
        if (vt == SQLITE_INTEGER) {
            const long long v = sqlite3_column_int64(stmt, i);
            // 3000000000 is outside 32 bits, so its column is bigint; 42 gives int.
            c.type.id = (v >= INT32_MIN && v <= INT32_MAX) ? ESqlType::Int : ESqlType::BigInt;
        } else if (vt == SQLITE_FLOAT) {
            c.type.id = ESqlType::Float;
        } else if (vt == SQLITE_TEXT) {
            const char* s = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            const int len = sqlite3_column_bytes(stmt, i);
            int y, mo, d, h, mi, se, ms;
            char tail;
            // Exactly "YYYY-MM-DD hh:mm:ss.fff" (23 characters, seven fields, no eighth character)
            // is typed datetime, for example "2024-01-02 03:04:05.123".
            if (len == 23 &&
                std::sscanf(s, "%4d-%2d-%2d %2d:%2d:%2d.%3d%c", &y, &mo, &d, &h, &mi, &se, &ms, &tail) == 7) {
                c.type.id = ESqlType::DateTime;
            } else {
                c.type.id = ESqlType::NVarChar;
                // The length counts bytes, not characters: more than 4000 bytes gives
                // nvarchar(max), anything else nvarchar(4000).
                c.type.length = len > 4000 ? -1 : 4000;
            }
        } else if (vt == SQLITE_BLOB) {
            c.type.id = ESqlType::VarBinary;
            c.type.length = sqlite3_column_bytes(stmt, i) > 8000 ? -1 : 8000;
        } else {
            // A NULL value, or no row at all, gives int.
            c.type.id = ESqlType::Int;
        }
    }
    return cols;
}

void TSqlEngine::BindParams(sqlite3_stmt* stmt, const TSqlParams& params) {
    int position = 0;
    for (const TSqlParam& p : params) {
        ++position;
        // Unnamed parameters bind by their 1-based order. Named ones look up their slot by the
        // name as written, including its prefix, and a name the statement does not use is skipped.
        const int idx = p.name.empty() ? position : sqlite3_bind_parameter_index(stmt, p.name.c_str());
        if (idx <= 0 || idx > sqlite3_bind_parameter_count(stmt)) continue;
        // The value takes the parameter's type as SQL Server converts it,
        // refused when it is out of that type's range.
        const TSqlValue v = p.type ? ConvertValue(p.value, p.sentAs.empty() ? StoreValueTypeName(p.value) : p.sentAs,
                                                  *p.type, EConversion::Parameter)
                                   : p.value;
        switch (v.kind) {
            case TSqlValue::EKind::Null: sqlite3_bind_null(stmt, idx); break;
            case TSqlValue::EKind::Integer: sqlite3_bind_int64(stmt, idx, v.integer); break;
            case TSqlValue::EKind::Real: sqlite3_bind_double(stmt, idx, v.real); break;
            case TSqlValue::EKind::Text:
                // SQLITE_TRANSIENT makes SQLite copy the bytes, since `v` goes out of scope each
                // time round the loop.
                sqlite3_bind_text(stmt, idx, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
                break;
            case TSqlValue::EKind::Blob:
                sqlite3_bind_blob(stmt, idx, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
                break;
        }
    }
}

void TSqlEngine::RunQuery(const std::string& sql, IResultSink& sink, uint16_t curCmd, const TSqlParams* params,
                          const TColumnTypes& types) {
    sqlite3_stmt* stmt = Prepare(sql);
    if (params) BindParams(stmt, *params);
    // No result columns means INSERT, UPDATE, DELETE or DDL.
    const bool isQuery = sqlite3_column_count(stmt) > 0;
    // Under FMTONLY a statement with no rows is not run at all. A query is still stepped once for
    // its metadata, but no rows are sent.
    if (fmtOnly_ && !isQuery) {
        sink.StatementDone(false, 0, curCmd);
        return;
    }
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        ESqlServerError e = TranslateError(db_, rc, sql);
        sqlite3_reset(stmt);
        throw e;
    }
    if (!isQuery) {
        // sqlite3_changes does not count rows changed by triggers, so the identity and rowversion
        // updates do not add to the count.
        lastRowCount_ = sqlite3_changes(db_);
        sqlite3_reset(stmt);
        sink.StatementDone(!noCount_, lastRowCount_, curCmd);
        return;
    }
    sink.BeginResult(DescribeColumns(stmt, rc == SQLITE_ROW, types));
    long long rows = 0;
    if (!fmtOnly_) {
        while (rc == SQLITE_ROW) {
            // When the sink stops the stream, no StatementDone is sent and lastRowCount_ keeps its
            // earlier value.
            if (!sink.Row(stmt)) {
                sqlite3_reset(stmt);
                return;
            }
            ++rows;
            rc = sqlite3_step(stmt);
        }
        if (rc != SQLITE_DONE) {
            ESqlServerError e = TranslateError(db_, rc, sql);
            sqlite3_reset(stmt);
            throw e;
        }
    }
    sqlite3_reset(stmt);
    lastRowCount_ = rows;
    sink.StatementDone(!noCount_, rows, curCmd);
}

void TSqlEngine::CreateTable(const TTokens& st) {
    size_t i = 2;
    // Named, not a structured binding: the lambdas below use them, which
    // clang 14 (the fuzz build) does not allow for bindings.
    const std::pair<std::string, std::string> objectName = ReadObjectName(st, i);
    const std::string& schema = objectName.first;
    const std::string& name = objectName.second;
    if (i >= st.size() || !st[i].IsSymbol('(')) throw ESqlServerError(102, "Incorrect syntax near '" + name + "'.", 15);
    // A duplicate name is refused before anything changes in the store.
    if (catalog_.Find(schema, name))
        throw ESqlServerError(2714, "There is already an object named '" + name + "' in the database.", 16, 6);
    const size_t close = MatchingParen(st, i);
    TObjectDef obj;
    obj.schema = schema;
    obj.name = name;
    obj.objectId = catalog_.NextObjectId();
    std::vector<std::string> defaults(0);
    // Split the definition at top-level commas.
    std::vector<std::pair<size_t, size_t>> items;
    size_t from = i + 1;
    int depth = 0;
    // Each item is a [from, k) token range between top-level commas. The closing bracket ends the
    // last item, and empty items are skipped.
    for (size_t k = i + 1; k <= close; ++k) {
        if (st[k].IsSymbol('(')) ++depth;
        if (st[k].IsSymbol(')')) --depth;
        if ((depth == 0 && st[k].IsSymbol(',')) || k == close) {
            if (k > from) items.push_back({from, k});
            from = k + 1;
        }
    }
    // Collects the names in a bracketed list and drops ASC and DESC; `k` ends just past the list.
    auto readColumnList = [&](size_t& k, size_t end) {
        std::vector<std::string> cols;
        if (k >= end || !st[k].IsSymbol('(')) throw ESqlServerError(102, "Incorrect syntax near '" + name + "'.", 15);
        const size_t c = MatchingParen(st, k);
        for (size_t m = k + 1; m < c; ++m)
            if (st[m].IsName() && !st[m].Is("asc") && !st[m].Is("desc")) cols.push_back(st[m].Name());
        k = c + 1;
        return cols;
    };
    auto constraintName = [&](const std::string& prefix, const std::string& given) {
        if (!given.empty()) return given;
        // Names such as "PK__Orders__" followed by 16 hex digits. The seed includes the number of
        // indexes so far, so two constraints on one table get different names.
        return prefix + "__" + name.substr(0, 8) + "__" +
               HexId(schema + name + prefix + std::to_string(obj.indexes.size()));
    };
    std::vector<std::string> sqliteDefaults;
    std::vector<std::string> sqliteGenerated;  // the clause of a computed column, else empty
    for (auto [a, b] : items) {
        std::string cname;
        // A leading CONSTRAINT name applies to the table-level constraint in this item.
        if (st[a].Is("constraint") && a + 1 < b) {
            cname = st[a + 1].Name();
            a += 2;
        }
        if (a < b && (st[a].Is("primary") || st[a].Is("unique"))) {
            TIndexDef idx;
            idx.primaryKey = st[a].Is("primary");
            idx.unique = true;
            idx.uniqueConstraint = !idx.primaryKey;
            idx.clustered = idx.primaryKey;
            // PRIMARY KEY is two words and UNIQUE is one, so the list or option starts after them.
            size_t k = a + (idx.primaryKey ? 2 : 1);
            if (k < b && st[k].Is("clustered")) idx.clustered = true, ++k;
            if (k < b && st[k].Is("nonclustered")) idx.clustered = false, ++k;
            idx.columns = readColumnList(k, b);
            idx.name = constraintName(idx.primaryKey ? "PK" : "UQ", cname);
            obj.indexes.push_back(idx);
            continue;
        }
        // FOREIGN KEY and CHECK constraints at table level are read past and neither kept nor
        // enforced.
        if (a < b && (st[a].Is("foreign") || st[a].Is("check"))) continue;
        if (a < b && st[a].Is("index")) {
            TIndexDef idx;
            idx.name = st[a + 1].Name();
            size_t k = a + 2;
            if (k < b && st[k].Is("unique")) idx.unique = true, ++k;
            if (k < b && st[k].Is("clustered")) idx.clustered = true, ++k;
            if (k < b && st[k].Is("nonclustered")) ++k;
            idx.columns = readColumnList(k, b);
            obj.indexes.push_back(idx);
            continue;
        }
        if (IsPeriodClause(st, a, b)) continue;
        // A column.
        TColumnDef col;
        col.name = st[a].Name();
        size_t k = a + 1;
        // Computed columns also push an empty default so that columns, sqliteDefaults and
        // sqliteGenerated stay aligned by index.
        if (k < b && st[k].Is("as")) {
            sqliteGenerated.push_back(ReadComputedColumn(st, k + 1, b, col));
            obj.columns.push_back(col);
            sqliteDefaults.push_back({});
            continue;
        }
        std::string typeText;
        if (k < b) typeText = st[k++].Name();
        // A schema-qualified type (dbo.PhoneNumber) names an alias type.
        if (k + 1 < b && st[k].IsSymbol('.')) {
            typeText = st[k + 1].Name();
            k += 2;
        }
        const std::optional<TAliasTypeDef> alias = catalog_.FindAliasType(typeText);
        // An alias type is used only when no bracketed length follows. Its nullability is the
        // starting value, which NULL or NOT NULL below can change.
        if (alias && !(k < b && st[k].IsSymbol('('))) {
            col.type = alias->base;
            col.aliasSchema = alias->schema;
            col.aliasName = alias->name;
            col.userTypeId = alias->userTypeId;
            col.nullable = alias->nullable;
        } else {
            if (k < b && st[k].IsSymbol('(')) {
                const size_t c = MatchingParen(st, k);
                typeText += "(" + JoinTokens(st, k + 1, c) + ")";
                k = c + 1;
            }
            if (!TSqlType::Parse(typeText, col.type))
                throw ESqlServerError(2715,
                                      "Column, parameter, or variable #" + std::to_string(obj.columns.size() + 1) +
                                          ": Cannot find data type " + typeText + ".",
                                      16, 6);
        }
        if (col.type.rowVersion) col.nullable = false;
        std::string sqliteDefault;
        std::string pending;
        // Each branch moves `k` forward or throws, so the option loop ends at the item's end.
        while (k < b) {
            const TToken& t = st[k];
            if (ReadSystemColumnOption(st, k, b, col)) continue;
            if (t.Is("not") && k + 1 < b && st[k + 1].Is("null")) {
                col.nullable = false;
                k += 2;
            } else if (t.Is("null")) {
                // A rowversion stays NOT NULL even when NULL is written.
                if (!col.type.rowVersion) col.nullable = true;
                ++k;
            } else if (t.Is("identity")) {
                col.identity = true;
                col.nullable = false;
                ++k;
                if (k < b && st[k].IsSymbol('(')) {
                    const size_t c = MatchingParen(st, k);
                    std::vector<std::string> args;
                    for (size_t m = k + 1; m < c; ++m)
                        if (st[m].kind == ETokenKind::Number)
                            args.push_back((st[m - 1].IsSymbol('-') ? "-" : "") + st[m].text);
                    if (args.size() >= 1) col.seed = std::stoll(args[0]);
                    if (args.size() >= 2) col.increment = std::stoll(args[1]);
                    k = c + 1;
                }
            } else if (t.Is("constraint") && k + 1 < b) {
                // A CONSTRAINT name waits for the next PRIMARY KEY, UNIQUE or DEFAULT in this
                // column and is cleared once used.
                pending = st[k + 1].Name();
                k += 2;
            } else if (t.Is("primary") || t.Is("unique")) {
                TIndexDef idx;
                idx.primaryKey = t.Is("primary");
                idx.unique = true;
                idx.uniqueConstraint = !idx.primaryKey;
                idx.clustered = idx.primaryKey;
                k += idx.primaryKey ? 2 : 1;
                if (k < b && st[k].Is("clustered")) idx.clustered = true, ++k;
                if (k < b && st[k].Is("nonclustered")) idx.clustered = false, ++k;
                idx.columns = {col.name};
                idx.name = constraintName(idx.primaryKey ? "PK" : "UQ", pending);
                if (idx.primaryKey) col.nullable = false;
                pending.clear();
                obj.indexes.push_back(idx);
            } else if (t.Is("default")) {
                size_t e = k + 1;
                // The default runs to the end of an optional sign followed by a bracketed group, a
                // function call or one token. DEFAULT -1 takes "-1", DEFAULT getdate() takes
                // "getdate()" and DEFAULT (0) takes "(0)".
                if (e < b && (st[e].IsSymbol('-') || st[e].IsSymbol('+'))) ++e;
                if (e < b && st[e].IsSymbol('(')) e = MatchingParen(st, e) + 1;
                else if (e + 1 < b && st[e].kind == ETokenKind::Word && st[e + 1].IsSymbol('('))
                    e = MatchingParen(st, e + 1) + 1;
                else ++e;
                const TTokens expr(st.begin() + static_cast<long>(k) + 1, st.begin() + static_cast<long>(e));
                col.defaultText = CatalogDefault(JoinTokens(expr));
                // The generated name is "DF__", then the first 9 characters of the table, "__",
                // the first 5 of the column, "__" and 8 hex digits.
                col.defaultName = !pending.empty() ? pending
                                                   : "DF__" + name.substr(0, 9) + "__" + col.name.substr(0, 5) + "__" +
                                                         HexId(schema + name + col.name).substr(0, 8);
                pending.clear();
                // The store default is the translated expression in brackets, as SQLite requires
                // for expression defaults.
                sqliteDefault = "(" + Translate(expr) + ")";
                k = e;
            } else if (t.Is("collate")) {
                // COLLATE and its name are skipped, so the store compares text with its own
                // collation.
                k += 2;
            } else if (t.Is("references")) {
                ++k;
                while (k < b && (st[k].IsName() || st[k].IsSymbol('.')) && !st[k].Is("on")) ++k;
                if (k < b && st[k].IsSymbol('(')) k = MatchingParen(st, k) + 1;
                while (k + 1 < b && st[k].Is("on")) {
                    k += 2;
                    while (k < b && (st[k].Is("cascade") || st[k].Is("no") || st[k].Is("action") || st[k].Is("set") ||
                                     st[k].Is("null") || st[k].Is("default")))
                        ++k;
                }
            } else if (t.Is("check")) {
                k = (k + 1 < b && st[k + 1].IsSymbol('(')) ? MatchingParen(st, k + 1) + 1 : k + 1;
            } else if (t.Is("rowguidcol") || t.Is("clustered") || t.Is("nonclustered") || t.Is("asc") || t.Is("desc")) {
                ++k;
            } else {
                throw ESqlServerError(102, "Incorrect syntax near '" + t.text + "'.", 15, 1);
            }
        }
        obj.columns.push_back(col);
        sqliteDefaults.push_back(sqliteDefault);
        sqliteGenerated.push_back({});
    }
    if (obj.columns.empty()) throw ESqlServerError(102, "Incorrect syntax near ')'.", 15);
    for (size_t c = 0; c < obj.columns.size(); ++c)
        if (obj.columns[c].columnSet) sqliteGenerated[c] = ColumnSetClause(obj);
    const auto history = ReadSystemVersioning(st, close + 1, obj);
    // SQLite table: an integer single-column primary key becomes the row id,
    // so identity values are given out by SQLite.
    std::string rowIdColumn;
    std::string ddl = "CREATE TABLE " + QuoteIdent(obj.StoreName()) + " (";
    for (const TIndexDef& idx : obj.indexes) {
        // SQLite makes a single INTEGER PRIMARY KEY an alias of the row id. That is chosen for an
        // integer key that is not an identity, or is an identity counting by one.
        if (idx.primaryKey && idx.columns.size() == 1) {
            const TColumnDef* c = obj.FindColumn(idx.columns[0]);
            // SQLite's own numbering counts by one: other identities number by trigger.
            if (c && c->type.IsInteger() && (!c->identity || c->increment == 1)) rowIdColumn = c->name;
        }
        for (const std::string& cn : idx.columns) {
            if (!obj.FindColumn(cn))
                throw ESqlServerError(1911, "Column name '" + cn + "' does not exist in the target table or view.", 16,
                                      1);
            if (idx.primaryKey)
                for (TColumnDef& c : obj.columns)
                    if (SameText(c.name, cn)) c.nullable = false;
        }
    }
    for (size_t c = 0; c < obj.columns.size(); ++c) {
        const TColumnDef& col = obj.columns[c];
        if (c) ddl += ", ";
        ddl += QuoteIdent(col.name) + " ";
        if (SameText(col.name, rowIdColumn)) {
            ddl += "INTEGER PRIMARY KEY";
            // AUTOINCREMENT keeps numbers from being reused after deletes and counts through
            // sqlite_sequence, which is seeded below.
            if (col.identity) ddl += " AUTOINCREMENT";
        } else {
            // "INT": integer affinity without becoming the row id, which a key
            // declared INTEGER would, so that the identity trigger numbers it.
            ddl += col.identity && col.type.StoreType() == "INTEGER" ? std::string("INT") : col.type.StoreType();
            // A rowversion is set by the triggers below, after the row is in.
            // A rowversion, an identity and period columns are set by triggers, after the row is in.
            if (!col.nullable && !col.type.rowVersion && !col.generatedAlways && !col.identity) ddl += " NOT NULL";
            // A CLR type's values are checked as its Parse checks them.
            if (col.type.IsUdt())
                ddl += " CHECK (kv_clr_check(" + QuoteIdent(col.name) + ", " +
                       std::to_string(UdtKindNumber(col.type.udt)) + "))";
        }
        if (!sqliteDefaults[c].empty()) ddl += " DEFAULT " + sqliteDefaults[c];
        ddl += sqliteGenerated[c];
    }
    for (const TIndexDef& idx : obj.indexes) {
        // A composite or non-integer key is declared as a table constraint instead of through the
        // row id.
        if (idx.primaryKey && rowIdColumn.empty()) {
            ddl += ", PRIMARY KEY (";
            for (size_t m = 0; m < idx.columns.size(); ++m) ddl += (m ? ", " : "") + QuoteIdent(idx.columns[m]);
            ddl += ")";
        }
        if (idx.uniqueConstraint) {
            ddl += ", UNIQUE (";
            for (size_t m = 0; m < idx.columns.size(); ++m) ddl += (m ? ", " : "") + QuoteIdent(idx.columns[m]);
            ddl += ")";
        }
    }
    ddl += ")";
    Exec(ddl);
    for (const TColumnDef& col : obj.columns) {
        if (col.type.rowVersion) {
            AddRowVersionTriggers(obj.StoreName(), col.name);
            break;
        }
    }
    for (const TColumnDef& col : obj.columns)
        if (col.identity && !SameText(col.name, rowIdColumn)) AddIdentityTrigger(obj.StoreName(), col);
    if (history) AddTemporalStore(obj, *history);
    for (const TColumnDef& col : obj.columns)
        if (col.identity && SameText(col.name, rowIdColumn))
            Exec("INSERT INTO sqlite_sequence (name, seq) VALUES (" + QuoteString(obj.StoreName()) + ", " +
                 std::to_string(col.seed - col.increment) + ")");
    for (const TIndexDef& idx : obj.indexes) {
        if (idx.primaryKey || idx.uniqueConstraint) continue;
        // Store index names carry the table's store name, so the same index name can be used on
        // two tables.
        std::string sql = std::string("CREATE ") + (idx.unique ? "UNIQUE " : "") + "INDEX " +
                          QuoteIdent(obj.StoreName() + "." + idx.name) + " ON " + QuoteIdent(obj.StoreName()) + " (";
        for (size_t m = 0; m < idx.columns.size(); ++m) sql += (m ? ", " : "") + QuoteIdent(idx.columns[m]);
        Exec(sql + ")");
    }
    // The catalogue learns of the table only after every store statement has succeeded.
    catalog_.AddObject(std::move(obj));
}

void TSqlEngine::AddIdentityTrigger(const std::string& storeName, const TColumnDef& column) {
    // One counter per table: the next value to give out.
    Exec("CREATE TABLE IF NOT EXISTS kv_identity (name TEXT PRIMARY KEY, next INTEGER NOT NULL)");
    // INSERT OR REPLACE resets the counter to the seed when a table with the same store name is
    // created again.
    Exec("INSERT OR REPLACE INTO kv_identity (name, next) VALUES (" + QuoteString(storeName) + ", " +
         std::to_string(column.seed) + ")");
    const std::string table = QuoteIdent(storeName);
    const std::string counter = "kv_identity WHERE name = " + QuoteString(storeName);
    // Fires only when the insert left the column NULL. The row takes the counter's value and the
    // counter moves by the increment, so explicit values leave the counter alone.
    Exec("CREATE TRIGGER " + QuoteIdent(storeName + ".kv_identity") + " AFTER INSERT ON " + table + " WHEN NEW." +
         QuoteIdent(column.name) + " IS NULL BEGIN UPDATE " + table + " SET " + QuoteIdent(column.name) +
         " = (SELECT next FROM " + counter + ") WHERE rowid = NEW.rowid; UPDATE kv_identity SET next = next + " +
         std::to_string(column.increment) + " WHERE name = " + QuoteString(storeName) + "; END");
}

void TSqlEngine::AddRowVersionTriggers(const std::string& storeName, const std::string& column) {
    // One counter for the database, as SQL Server's @@DBTS: every insert and
    // every update of a row with a rowversion column takes the next value.
    Exec("CREATE TABLE IF NOT EXISTS kv_dbts (v INTEGER NOT NULL)");
    // Starts the counter only when kv_dbts is empty, so later tables share it instead of resetting
    // it.
    Exec("INSERT INTO kv_dbts (v) SELECT 2000 WHERE NOT EXISTS (SELECT 1 FROM kv_dbts)");
    const std::string table = QuoteIdent(storeName);
    const std::string set = "BEGIN UPDATE kv_dbts SET v = v + 1; UPDATE " + table + " SET " + QuoteIdent(column) +
                            " = kv_rowversion_bytes((SELECT v FROM kv_dbts)) WHERE rowid = NEW.rowid; END";
    Exec("CREATE TRIGGER " + QuoteIdent(storeName + ".kv_rowversion_insert") + " AFTER INSERT ON " + table + " " + set);
    // The trigger's own update changes the column, so it does not fire again.
    Exec("CREATE TRIGGER " + QuoteIdent(storeName + ".kv_rowversion_update") + " AFTER UPDATE ON " + table +
         " WHEN NEW." + QuoteIdent(column) + " IS OLD." + QuoteIdent(column) + " " + set);
}

void TSqlEngine::CreateIndex(const TTokens& st) {
    size_t k = 1;
    TIndexDef idx;
    if (st[k].Is("unique")) idx.unique = true, ++k;
    if (st[k].Is("clustered")) idx.clustered = true, ++k;
    if (st[k].Is("nonclustered")) ++k;
    // The INDEX keyword is stepped over without checking it.
    ++k;  // INDEX
    if (k >= st.size()) throw ESqlServerError(102, "Incorrect syntax near 'INDEX'.", 15);
    idx.name = st[k++].Name();
    if (k >= st.size() || !st[k].Is("on")) throw ESqlServerError(102, "Incorrect syntax near '" + idx.name + "'.", 15);
    ++k;
    const auto [schema, name] = ReadObjectName(st, k);
    auto found = catalog_.Find(schema, name);
    if (!found || found->isView)
        throw ESqlServerError(
            1088, "Cannot find the object \"" + name + "\" because it does not exist or you do not have permissions.",
            16, 12);
    auto readList = [&](size_t& at) {
        std::vector<std::string> cols;
        if (at >= st.size() || !st[at].IsSymbol('(')) return cols;
        const size_t c = MatchingParen(st, at);
        for (size_t m = at + 1; m < c; ++m)
            if (st[m].IsName() && !st[m].Is("asc") && !st[m].Is("desc")) cols.push_back(st[m].Name());
        at = c + 1;
        return cols;
    };
    idx.columns = readList(k);
    if (k < st.size() && st[k].Is("include")) {
        ++k;
        // INCLUDE columns are kept only in the catalogue; the store index covers the key columns
        // alone.
        idx.included = readList(k);
    }
    // A copy of the catalogue entry gets the new index and is added back once the store index
    // exists.
    TObjectDef obj = *found;
    for (const std::string& c : idx.columns)
        if (!obj.FindColumn(c))
            throw ESqlServerError(1911, "Column name '" + c + "' does not exist in the target table or view.", 16, 1);
    std::string sql = std::string("CREATE ") + (idx.unique ? "UNIQUE " : "") + "INDEX " +
                      QuoteIdent(obj.StoreName() + "." + idx.name) + " ON " + QuoteIdent(obj.StoreName()) + " (";
    for (size_t m = 0; m < idx.columns.size(); ++m) sql += (m ? ", " : "") + QuoteIdent(idx.columns[m]);
    Exec(sql + ")");
    obj.indexes.push_back(idx);
    catalog_.AddObject(std::move(obj));
}

// A computed column: AS expression [PERSISTED [NOT NULL]], the expression at
// tokens [from, end). Its type is the expression's, which the server tells
// for CAST and CONVERT only. Returns the SQLite clause that computes it.
std::string TSqlEngine::ReadComputedColumn(const TTokens& st, size_t from, size_t end, TColumnDef& col) const {
    // PERSISTED ends the expression, and a NOT right after it makes the column NOT NULL.
    size_t to = end;
    for (size_t m = from; m < end; ++m)
        if (st[m].Is("persisted")) {
            to = m;
            col.persisted = true;
            if (m + 1 < end && st[m + 1].Is("not")) col.nullable = false;
            break;
        }
    while (to - from >= 2 && st[from].IsSymbol('(') && MatchingParen(st, from) == to - 1) ++from, --to;
    const TTokens expr(st.begin() + static_cast<long>(from), st.begin() + static_cast<long>(to));
    if (expr.size() < 3 || !(expr[0].Is("cast") || expr[0].Is("convert")) || !expr[1].IsSymbol('(') ||
        MatchingParen(expr, 1) != expr.size() - 1)
        throw ESqlServerError(50000,
                              "The test server tells the type of a computed column from CAST or CONVERT only: write " +
                                  col.name + " AS CAST(expression AS type).",
                              16);
    col.type = TExpressionTypes::TargetType(expr, 0);
    col.computed = true;
    col.computedText = "(" + JoinTokens(expr) + ")";
    // A persisted column is stored in the row; any other computed column is worked out each time
    // it is read.
    return " GENERATED ALWAYS AS (" + Translate(expr) + ")" + (col.persisted ? " STORED" : " VIRTUAL");
}

// CREATE TYPE [schema.]name FROM base_type [NULL | NOT NULL]: an alias type.
void TSqlEngine::CreateType(const TTokens& st) {
    size_t k = 2;
    const auto [schema, name] = ReadObjectName(st, k);
    const bool external = k + 1 < st.size() && st[k].Is("external") && st[k + 1].Is("name");
    if (k >= st.size() || !(st[k].Is("from") || external))
        throw ESqlServerError(50000, "The test server supports CREATE TYPE ... FROM and ... EXTERNAL NAME only.", 16);
    if (catalog_.FindAliasType(name))
        throw ESqlServerError(
            219, "The type '" + name + "' already exists, or you do not have permission to create it.", 16, 1);
    TAliasTypeDef alias;
    alias.schema = schema;
    alias.name = name;
    if (external) {
        // EXTERNAL NAME assembly.[class]: the server keeps the values' text
        // (what the type's Parse takes and ToString gives).
        k += 2;
        // Needs assembly.class after EXTERNAL NAME; that gives the name "class, assembly" followed
        // by fixed version, culture and key fields.
        if (k + 2 >= st.size() || !st[k].IsName() || !st[k + 1].IsSymbol('.') || !st[k + 2].IsName())
            throw ESqlServerError(102, "Incorrect syntax near 'NAME'.", 15, 1);
        alias.base.id = ESqlType::Udt;
        alias.base.udt = EUdtKind::Clr;
        alias.base.udtName = name;
        alias.base.udtSchema = schema;
        alias.base.length = -1;
        alias.base.assemblyQualifiedName =
            st[k + 2].Name() + ", " + st[k].Name() + ", Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
        catalog_.AddAliasType(std::move(alias));
        return;
    }
    // The pre-increment steps over FROM to the base type's name.
    std::string typeText = ++k < st.size() ? st[k++].Name() : std::string();
    if (k < st.size() && st[k].IsSymbol('(')) {
        const size_t c = MatchingParen(st, k);
        typeText += "(" + JoinTokens(st, k + 1, c) + ")";
        k = c + 1;
    }
    // A rowversion cannot be the base of an alias type.
    if (!TSqlType::Parse(typeText, alias.base) || alias.base.rowVersion)
        throw ESqlServerError(2715, "Column, parameter, or variable #1: Cannot find data type " + typeText + ".", 16,
                              6);
    if (k + 1 < st.size() && st[k].Is("not") && st[k + 1].Is("null")) alias.nullable = false;
    catalog_.AddAliasType(std::move(alias));
}

void TSqlEngine::CreateView(const TTokens& st) {
    size_t k = 2;
    const auto [schema, name] = ReadObjectName(st, k);
    while (k < st.size() && !st[k].Is("as")) ++k;
    if (k >= st.size()) throw ESqlServerError(102, "Incorrect syntax near '" + name + "'.", 15);
    const TTokens body(st.begin() + static_cast<long>(k) + 1, st.end());
    TObjectDef obj;
    obj.schema = schema;
    obj.name = name;
    obj.isView = true;
    obj.objectId = catalog_.NextObjectId();
    obj.definition = JoinTokens(st);
    // The store view is created first, and its columns are then read back by preparing a SELECT *
    // from it.
    Exec("CREATE VIEW " + QuoteIdent(obj.StoreName()) + " AS " + Translate(body));
    sqlite3_stmt* stmt = nullptr;
    const std::string probe = "SELECT * FROM " + QuoteIdent(obj.StoreName());
    if (sqlite3_prepare_v2(db_, probe.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ESqlServerError e = TranslateError(db_, SQLITE_ERROR, probe);
        sqlite3_finalize(stmt);
        throw e;
    }
    // One step lets expression columns take their first value's type, as in DescribeBatch.
    const bool hasRow = sqlite3_step(stmt) == SQLITE_ROW;
    for (const TResultColumn& c :
         DescribeColumns(stmt, hasRow, TExpressionTypes(body, catalog_, nullptr).SelectList())) {
        TColumnDef col;
        col.name = c.name;
        col.type = c.type;
        col.nullable = c.nullable;
        col.identity = c.identity;
        obj.columns.push_back(col);
    }
    sqlite3_finalize(stmt);
    catalog_.AddObject(std::move(obj));
}

void TSqlEngine::DropObject(const TTokens& st) {
    size_t k = 2;
    bool ifExists = false;
    if (k + 1 < st.size() && st[k].Is("if") && st[k + 1].Is("exists")) ifExists = true, k += 2;
    // DROP SCHEMA is accepted and does nothing.
    if (st[1].Is("schema")) return;
    if (st[1].Is("index")) {
        const std::string idxName = st[k].Name();
        ++k;
        if (k < st.size() && st[k].Is("on")) ++k;
        const auto [schema, name] = ReadObjectName(st, k);
        auto found = catalog_.Find(schema, name);
        if (!found) return;
        TObjectDef obj = *found;
        // The index leaves the catalogue by name. IF EXISTS keeps the store drop from failing when
        // the index is not there.
        std::erase_if(obj.indexes, [&](const TIndexDef& i) { return SameText(i.name, idxName); });
        Exec("DROP INDEX IF EXISTS " + QuoteIdent(obj.StoreName() + "." + idxName));
        catalog_.AddObject(std::move(obj));
        return;
    }
    const bool view = st[1].Is("view");
    if (!view && !st[1].Is("table"))
        throw ESqlServerError(50000, "The test server does not support DROP " + st[1].text + ".", 16);
    const auto [schema, name] = ReadObjectName(st, k);
    auto found = catalog_.Find(schema, name);
    // A missing object, the wrong kind (TABLE for a view or VIEW for a table) and system objects
    // all raise the same error, unless IF EXISTS was given.
    if (!found || found->isView != view || found->isSystem) {
        if (ifExists) return;
        throw ESqlServerError(3701,
                              "Cannot drop the " + std::string(view ? "view" : "table") + " '" + name +
                                  "', because it does not exist or you do not have permission.",
                              11, 5);
    }
    // Tables the catalogue marks as system-versioned cannot be dropped.
    if (found->temporalType == 2)
        throw ESqlServerError(13552,
                              "Drop table operation failed on table '" + catalog_.DatabaseName() + "." + schema + "." +
                                  name +
                                  "' because it is not a supported operation on system-versioned temporal tables.",
                              16, 1);
    Exec(std::string("DROP ") + (view ? "VIEW " : "TABLE ") + QuoteIdent(found->StoreName()));
    catalog_.RemoveObject(schema, name);
}

// Rebuilds the store's catalogue views from catalog_, so that queries on them see the DDL just
// run.
void TSqlEngine::RefreshCatalog() { BuildCatalogViews(db_, catalog_); }

}  // namespace kalverin::tds
