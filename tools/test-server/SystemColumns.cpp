// Columns the store fills itself besides computed ones: the period columns
// of system-versioned (temporal) tables, whose old rows go to a history
// table, and the column set that shows a table's sparse columns as XML.

#include "SqlEngine.h"
#include "StoreFunctionValues.h"

#include "base/TextUtil.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kalverin::tds {

namespace {

// The digits of a second's fraction kept at `scale` (0 to 7) places.
std::string Fraction(long long ticks, int scale) {
    if (scale <= 0) return {};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%07lld", ticks);
    return "." + std::string(buf, static_cast<size_t>(scale > 7 ? 7 : scale));
}

// kv_period_time(scale): the current UTC time as datetime2(scale) text.
void PeriodTime(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const long long ticks =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000 * 10;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    ResultText(ctx, buf + Fraction(ticks, sqlite3_value_int(argv[0])));
}

// kv_period_end(scale): the end of a current row's period, the largest datetime2(scale).
void PeriodEnd(sqlite3_context* ctx, int, sqlite3_value** argv) {
    ResultText(ctx, "9999-12-31 23:59:59" + Fraction(9999999, sqlite3_value_int(argv[0])));
}

std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

// kv_column_set(name, text, ...): the sparse columns that hold a value as
// <name>text</name>, in column order; NULL when none holds one.
void ColumnSet(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    std::string xml;
    bool any = false;
    for (int i = 0; i + 1 < argc; i += 2) {
        if (sqlite3_value_type(argv[i + 1]) == SQLITE_NULL) continue;
        const std::string name = ArgText(argv[i]);
        xml += "<" + name + ">" + XmlEscaped(ArgText(argv[i + 1])) + "</" + name + ">";
        any = true;
    }
    if (!any) return sqlite3_result_null(ctx);
    ResultText(ctx, xml);
}

// The columns of `object` as a list for SQLite, each prefixed by `prefix`
// ("OLD." or nothing); `endValue` replaces the value of the column `endColumn`.
std::string StoreColumnList(const TObjectDef& object, const std::string& prefix, const std::string& endColumn = {},
                            const std::string& endValue = {}) {
    std::string out;
    for (const TColumnDef& c : object.columns) {
        if (c.columnSet || c.computed) continue;
        if (!out.empty()) out += ", ";
        out += !endColumn.empty() && SameText(c.name, endColumn) ? endValue : prefix + QuoteIdent(c.name);
    }
    return out;
}

const TColumnDef* PeriodColumn(const TObjectDef& object, int generated) {
    for (const TColumnDef& c : object.columns)
        if (c.generatedAlways == generated) return &c;
    return nullptr;
}

}  // namespace

void RegisterSystemColumnFunctions(sqlite3* db) {
    sqlite3_create_function(db, "kv_period_time", 1, SQLITE_UTF8, nullptr, PeriodTime, nullptr, nullptr);
    sqlite3_create_function(db, "kv_period_end", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, PeriodEnd, nullptr,
                            nullptr);
    sqlite3_create_function(db, "kv_column_set", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, ColumnSet, nullptr,
                            nullptr);
}

bool TSqlEngine::ReadSystemColumnOption(const TTokens& st, size_t& k, size_t end, TColumnDef& col) const {
    // GENERATED ALWAYS AS ROW START | END [HIDDEN]
    if (st[k].Is("generated") && k + 4 < end && st[k + 1].Is("always") && st[k + 2].Is("as") && st[k + 3].Is("row") &&
        (st[k + 4].Is("start") || st[k + 4].Is("end"))) {
        if (col.type.id != ESqlType::DateTime2)
            throw ESqlServerError(50000, "The period column '" + col.name + "' must be of type datetime2.", 16, 1);
        col.generatedAlways = st[k + 4].Is("start") ? 1 : 2;
        col.nullable = false;
        k += 5;
        return true;
    }
    if (st[k].Is("hidden")) {
        col.hidden = true;
        ++k;
        return true;
    }
    if (st[k].Is("sparse")) {
        col.sparse = true;
        ++k;
        return true;
    }
    // xml COLUMN_SET FOR ALL_SPARSE_COLUMNS
    if (st[k].Is("column_set") && k + 2 < end && st[k + 1].Is("for") && st[k + 2].Is("all_sparse_columns")) {
        if (col.type.id != ESqlType::Xml)
            throw ESqlServerError(50000, "The column set '" + col.name + "' must be of type xml.", 16, 1);
        col.columnSet = true;
        k += 3;
        return true;
    }
    return false;
}

bool TSqlEngine::IsPeriodClause(const TTokens& st, size_t a, size_t b) {
    return b - a >= 3 && st[a].Is("period") && st[a + 1].Is("for") && st[a + 2].Is("system_time");
}

std::string TSqlEngine::ColumnSetClause(const TObjectDef& object) {
    // Each sparse column as its text in SQL Server's form (dates in ISO 8601,
    // as XML writes them), named by the column.
    std::string args;
    for (const TColumnDef& c : object.columns) {
        if (!c.sparse) continue;
        args += (args.empty() ? "" : ", ") + QuoteString(c.name) + ", kv_convert(" + QuoteIdent(c.name) +
                ", 'nvarchar(max)', 126, '0', " + QuoteString(c.type.FullName()) + ")";
    }
    if (args.empty()) return " GENERATED ALWAYS AS (NULL) VIRTUAL";
    return " GENERATED ALWAYS AS (kv_column_set(" + args + ")) VIRTUAL";
}

std::optional<std::pair<std::string, std::string>> TSqlEngine::ReadSystemVersioning(const TTokens& st, size_t from,
                                                                                    TObjectDef& object) const {
    // WITH (SYSTEM_VERSIONING = ON [(HISTORY_TABLE = [schema.]name [, ...])])
    if (from + 1 >= st.size() || !st[from].Is("with") || !st[from + 1].IsSymbol('(')) return std::nullopt;
    const size_t close = MatchingParen(st, from + 1);
    size_t k = from + 2;
    if (!(k + 2 < close && st[k].Is("system_versioning") && st[k + 1].IsSymbol('=') && st[k + 2].Is("on")))
        return std::nullopt;
    k += 3;
    std::pair<std::string, std::string> history{object.schema, ""};
    if (k < close && st[k].IsSymbol('(')) {
        const size_t end = MatchingParen(st, k);
        for (size_t m = k + 1; m + 2 < end; ++m)
            if (st[m].Is("history_table") && st[m + 1].IsSymbol('=')) {
                size_t at = m + 2;
                history = ReadObjectName(st, at);
            }
    }
    if (!PeriodColumn(object, 1) || !PeriodColumn(object, 2))
        throw ESqlServerError(13510, "Cannot set SYSTEM_VERSIONING to ON when SYSTEM_TIME period is not defined.", 16,
                              1);
    if (history.second.empty()) history.second = "MSSQL_TemporalHistoryFor_" + std::to_string(object.objectId);
    return history;
}

void TSqlEngine::AddTemporalStore(TObjectDef& object, const std::pair<std::string, std::string>& historyName) {
    if (catalog_.Find(historyName.first, historyName.second))
        throw ESqlServerError(
            50000,
            "The test server makes the history table '" + historyName.second + "' itself; it must not exist yet.", 16,
            1);
    // The history table: the same columns, plain (no key, no identity, nothing hidden).
    TObjectDef history;
    history.schema = historyName.first;
    history.name = historyName.second;
    history.objectId = catalog_.NextObjectId();
    history.temporalType = 1;
    std::string ddl;
    for (const TColumnDef& c : object.columns) {
        if (c.columnSet || c.computed) continue;
        TColumnDef copy;
        copy.name = c.name;
        copy.type = c.type;
        copy.type.rowVersion = false;
        copy.nullable = c.nullable;
        copy.aliasSchema = c.aliasSchema;
        copy.aliasName = c.aliasName;
        copy.userTypeId = c.userTypeId;
        ddl += (ddl.empty() ? "" : ", ") + QuoteIdent(copy.name) + " " + copy.type.StoreType();
        history.columns.push_back(copy);
    }
    Exec("CREATE TABLE " + QuoteIdent(history.StoreName()) + " (" + ddl + ")");
    object.temporalType = 2;
    object.historyTableId = history.objectId;

    // SQL Server sets the period from the time of the change, in UTC, to the
    // columns' precision; a current row ends at the largest datetime2.
    const TColumnDef& start = *PeriodColumn(object, 1);
    const TColumnDef& end = *PeriodColumn(object, 2);
    const std::string table = QuoteIdent(object.StoreName());
    const std::string now = "kv_period_time(" + std::to_string(start.type.scale) + ")";
    const std::string endOfTime = "kv_period_end(" + std::to_string(end.type.scale) + ")";
    const std::string toHistory =
        "INSERT INTO " + QuoteIdent(history.StoreName()) + " (" + StoreColumnList(history, "") + ") VALUES (" +
        StoreColumnList(history, "OLD.", end.name, "kv_period_time(" + std::to_string(end.type.scale) + ")") + ");";
    Exec("CREATE TRIGGER " + QuoteIdent(object.StoreName() + ".kv_period_insert") + " AFTER INSERT ON " + table +
         " BEGIN UPDATE " + table + " SET " + QuoteIdent(start.name) + " = " + now + ", " + QuoteIdent(end.name) +
         " = " + endOfTime + " WHERE rowid = NEW.rowid; END");
    // A version ends when a column of the row's own changes: the updates of
    // these triggers, of a rowversion's and of an identity's change none, so
    // they add none.
    std::string changed;
    for (const TColumnDef& c : object.columns)
        if (!c.generatedAlways && !c.computed && !c.columnSet && !c.type.rowVersion && !c.identity)
            changed +=
                (changed.empty() ? "" : " OR ") + ("NEW." + QuoteIdent(c.name)) + " IS NOT OLD." + QuoteIdent(c.name);
    Exec("CREATE TRIGGER " + QuoteIdent(object.StoreName() + ".kv_period_update") + " AFTER UPDATE ON " + table +
         " WHEN " + (changed.empty() ? "0" : changed) + " BEGIN " + toHistory + " UPDATE " + table + " SET " +
         QuoteIdent(start.name) + " = " + now + " WHERE rowid = NEW.rowid; END");
    Exec("CREATE TRIGGER " + QuoteIdent(object.StoreName() + ".kv_period_delete") + " AFTER DELETE ON " + table +
         " BEGIN " + toHistory + " END");
    catalog_.AddObject(std::move(history));
}

}  // namespace kalverin::tds
