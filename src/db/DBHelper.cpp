/*
 * Builds the SQL text that differs between database kinds: name quoting, qualified names, select
 * lists, a SQL Server upsert, date parameters and a row limit. The base class's GetQualifiedName,
 * JoinQuotedNames and ReadableColumns call the virtual QuoteName and ReadableColumn, so each
 * kind's overrides decide the final text. SQL Server names go in brackets and DBF names in double
 * quotes. A DBF name stays bare only when neither the DBF lexer's keyword table nor SQLite's
 * keyword list knows it.
 */
#include "db/DBHelper.h"

#include <sqlite3.h>

#include <cctype>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/sql/DBFSQLLexer.h"

namespace kalverin {

namespace {

// True when `name` is "[" ... "]" with every "]" inside doubled.
bool IsBracketedName(const std::string& name) {
    // Fewer than two characters cannot hold both brackets. The loop checks only the inner
    // characters, so "[a]]b]" passes: the "]" at index 2 is paired with index 3, and the scan
    // skips to 4.
    if (name.size() < 2 || name.front() != '[' || name.back() != ']') return false;
    for (size_t i = 1; i + 1 < name.size(); ++i) {
        if (name[i] != ']') continue;
        // Here i + 2 >= size means the next "]" is the closing bracket, so a lone inner "]" fails:
        // "[a]]" has its only inner "]" at index 2 with 2 + 2 = 4, giving false.
        if (i + 2 >= name.size() || name[i + 1] != ']') return false;
        ++i;
    }
    return true;
}

// Bytes from 0x80 up count as name characters, so UTF-8 letters keep a name plain.
bool IsPlainNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool IsPlainNameChar(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// A name the store's SQL reads as one identifier without quotes.
bool IsPlainDBFName(const std::string& name) {
    if (name.empty() || !IsPlainNameStart(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!IsPlainNameChar(static_cast<unsigned char>(c))) return false;
    // A name that either grammar reads as a keyword is quoted; sqlite3_keyword_check returns
    // nonzero for an SQLite keyword.
    if (DBFKeywordCode(name) != kwNone) return false;
    return sqlite3_keyword_check(name.data(), static_cast<int>(name.size())) == 0;
}

}  // namespace

// Only doubles the single quotes, as in O'Brien to O''Brien; the caller adds the surrounding
// quotes.
std::string TDBHelper::QuoteString(const std::string& text) const { return ReplaceAll(text, "'", "''"); }

std::string TDBHelper::GetUpsertSQL(const std::string&, const std::string&, const std::vector<std::string>&,
                                    const std::vector<std::string>&, const std::string&) const {
    throw EKalverinError("Class: " + ClassName() + " Should implement GetUpsertSQL");
}

// Raises only when a subclass says it needs the function but gives no text of its own; otherwise
// the result is empty.
std::string TDBHelper::GetStringToDateFunction() const {
    if (NeedsStringToDateFunction())
        throw EKalverinError("Class: " + ClassName() + " Should implement GetStringToDateFunction");
    return {};
}

// Trimming comes before quoting so that spaces never land inside the brackets: schema " dbo " with
// table "Orders" gives [dbo].[Orders] on SQL Server, and an empty schema gives just [Orders].
std::string TDBHelper::GetQualifiedName(const std::string& schema, const std::string& table) const {
    std::string result = QuoteName(Trim(table));
    const std::string trimmedSchema = Trim(schema);
    if (!trimmedSchema.empty()) result = QuoteName(trimmedSchema) + "." + result;
    return result;
}

std::string TDBHelper::JoinQuotedNames(const std::vector<std::string>& names) const {
    std::string result;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) result += ",";
        result += QuoteName(names[i]);
    }
    return result;
}

std::string TDBHelper::ReadableColumns(const std::vector<std::string>& names, const TNameValueList& types) const {
    std::string result;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) result += ",";
        result += ReadableColumn(names[i], types.Value(names[i]));
    }
    return result;
}

namespace {

// SQL Server's own types; any other catalogue type of a column is a CLR type.
bool IsMsSqlSystemType(const std::string& base) {
    // Entries are lower case, and ReadableColumn lowers the type before comparing.
    static const char* const kTypes[] = {"bigint",
                                         "binary",
                                         "bit",
                                         "char",
                                         "date",
                                         "datetime",
                                         "datetime2",
                                         "datetimeoffset",
                                         "decimal",
                                         "float",
                                         "image",
                                         "int",
                                         "money",
                                         "nchar",
                                         "ntext",
                                         "numeric",
                                         "nvarchar",
                                         "real",
                                         "smalldatetime",
                                         "smallint",
                                         "smallmoney",
                                         "sql_variant",
                                         "sysname",
                                         "text",
                                         "time",
                                         "timestamp",
                                         "rowversion",
                                         "tinyint",
                                         "uniqueidentifier",
                                         "varbinary",
                                         "varchar",
                                         "xml"};
    for (const char* t : kTypes)
        if (base == t) return true;
    return false;
}

}  // namespace

// The type is cut at "(" and a missing "(" keeps the whole text, so "nvarchar(50)" gives
// "nvarchar". An empty or system type gives the bare quoted name; "Geography" on column Loc gives
// [Loc].STAsText() AS [Loc].
std::string TMsSqlDBHelper::ReadableColumn(const std::string& name, const std::string& type) const {
    const std::string quoted = QuoteName(name);
    const std::string base = LowerAscii(Trim(type.substr(0, type.find('('))));
    if (base.empty() || IsMsSqlSystemType(base)) return quoted;
    if (base == "hierarchyid") return "CAST(" + quoted + " AS nvarchar(4000)) AS " + quoted;
    if (base == "geography" || base == "geometry") return quoted + ".STAsText() AS " + quoted;
    return quoted + ".ToString() AS " + quoted;
}

// A complete bracketed name is returned unchanged so that "[dbo]" does not become "[[dbo]]]".
std::string TMsSqlDBHelper::QuoteName(const std::string& name) const {
    if (IsBracketedName(name)) return name;
    return "[" + ReplaceAll(name, "]", "]]") + "]";
}

std::string TDBFDBHelper::QuoteName(const std::string& name) const {
    // A name that is not plain is put in double quotes, as in "my orders".
    if (IsPlainDBFName(name)) return name;
    return "\"" + ReplaceAll(name, "\"", "\"\"") + "\"";
}

// Columns and values are paired by index, and a column without a value gets empty text. Values go
// in verbatim as SQL expressions. With columns {Id,Name}, values {:a,:b} and key Id, the text is
// "if not exists (select 1 from [T] where [Id]=:a) insert ... else update [T] set
// [Id]=:a,[Name]=:b where [Id]=:a".
std::string TMsSqlDBHelper::GetUpsertSQL(const std::string& schema, const std::string& table,
                                         const std::vector<std::string>& values,
                                         const std::vector<std::string>& columns, const std::string& keyColumn) const {
    const std::string q = GetQualifiedName(schema, table);
    std::string cols, vals, sets, key;
    for (size_t i = 0; i < columns.size(); ++i) {
        const std::string column = QuoteName(columns[i]);
        const std::string value = i < values.size() ? values[i] : std::string();
        if (i > 0) {
            cols += ",";
            vals += ",";
            sets += ",";
        }
        cols += column;
        vals += value;
        sets += column + "=" + value;
        // Only the first column matching keyColumn by SameText sets the key condition.
        if (key.empty() && SameText(columns[i], keyColumn)) key = column + "=" + value;
    }
    // Without a key, both where clauses would be empty, so this raises instead.
    if (key.empty()) throw EKalverinError("Upsert key column " + keyColumn + " is not among the columns");
    return "if not exists (select 1 from " + q + " where " + key + ")\r\n\tinsert into " + q + " (" + cols +
           ") values (" + vals + ")\r\nelse\r\n\tupdate " + q + " set " + sets + " where " + key;
}

// The named parameter is converted on the server to the given type, as in
// convert(datetime2,:p_Date_0).
std::string TMsSqlDBHelper::GetDateParamSQL(const std::string& param, const std::string& typeText) const {
    return "convert(" + typeText + ",:" + param + ")";
}

std::string TMsSqlDBHelper::GetTimeParamSQL(const std::string& param, const std::string& typeText) const {
    return GetDateParamSQL(param, typeText);
}

// pos + 6 skips the six letters of "select", and any text before them is dropped. "select a from
// t" with rows 10 gives "select top 10 a from t". Text without "select" comes back unchanged.
std::string TMsSqlDBHelper::GetLimitSQL(const std::string& sql, int rows) const {
    const size_t pos = FindText(sql, "select");
    if (pos == std::string::npos) return sql;
    return "select top " + std::to_string(rows) + sql.substr(pos + 6);
}

}  // namespace kalverin
