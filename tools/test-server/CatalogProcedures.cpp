/*
 * Answers the ODBC catalogue procedures from the catalogue rather than from the store.
 * CatalogProcedureName recognises a call from the text the client wrote. RunCatalogProcedure
 * checks the call's arguments against that procedure's parameter list in a TArguments, then hands
 * them to the procedure's builder, which returns result columns and rows. The builders share
 * Objects for name filtering and ordering and Like for patterns. They also share one set of type
 * functions (OdbcType, ColumnSize, ByteLength, Scale, Radix), so every procedure describes a given
 * type the same way.
 */
#include "CatalogProcedures.h"

#include "SqlError.h"
#include "base/TextUtil.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kalverin::tds {

namespace {

using TRow = std::vector<TSqlValue>;

// Lower-case names that CatalogProcedureName accepts; any other name is not treated as a catalogue
// procedure.
const char* const kProcedures[] = {
    "sp_tables",      "sp_columns",           "sp_pkeys",        "sp_statistics", "sp_special_columns",
    "sp_server_info", "sp_datatype_info_100", "sp_datatype_info"};

// The arguments of one call by parameter name, after checking them against
// the procedure's parameter list.
class TArguments {
public:
    // Positional arguments take parameter names in list order, and named arguments are matched in
    // lower case; the position counts named arguments too. For sp_pkeys, ('Orders', 'dbo') binds
    // @table_name and @table_owner. A fourth positional argument raises error 8144 and an unknown
    // name raises 8145. A parameter given twice keeps the later value.
    TArguments(const std::string& procedure, std::vector<std::string> names, const TSqlParams& args)
        : procedure_(procedure), names_(std::move(names)) {
        size_t position = 0;
        for (const TSqlParam& a : args) {
            std::string name = LowerAscii(a.name);
            if (name.empty()) {
                if (position >= names_.size())
                    throw ESqlServerError(
                        8144, "Procedure or function " + procedure_ + " has too many arguments specified.", 16, 2);
                name = names_[position];
            }
            ++position;
            if (std::find(names_.begin(), names_.end(), name) == names_.end())
                throw ESqlServerError(8145, a.name + " is not a parameter for procedure " + procedure_ + ".", 16, 1);
            values_[name] = a.value;
        }
    }
    // False both for an absent parameter and for one passed as NULL.
    bool Has(const std::string& name) const {
        const auto it = values_.find(name);
        return it != values_.end() && !it->second.IsNull();
    }
    // Integer values come back as decimal text and other kinds as their bytes; an absent or NULL
    // parameter gives the fallback.
    std::string Text(const std::string& name, const std::string& fallback = "") const {
        const auto it = values_.find(name);
        if (it == values_.end() || it->second.IsNull()) return fallback;
        const TSqlValue& v = it->second;
        if (v.kind == TSqlValue::EKind::Integer) return std::to_string(v.integer);
        return v.bytes;
    }
    // Integers pass through. Reals are truncated toward zero when their magnitude is under 2^31
    // (3.9 gives 3), and text is parsed ('12' gives 12). Anything else raises 8114, worded as
    // numeric for a real and as nvarchar otherwise.
    long long Int(const std::string& name, long long fallback) const {
        const auto it = values_.find(name);
        if (it == values_.end() || it->second.IsNull()) return fallback;
        long long n = fallback;
        const TSqlValue& v = it->second;
        if (v.kind == TSqlValue::EKind::Integer) return v.integer;
        if (v.kind == TSqlValue::EKind::Real && std::fabs(v.real) < 2147483648.0) return static_cast<long long>(v.real);
        if (v.kind == TSqlValue::EKind::Text && TryParseInt64(v.bytes, n)) return n;
        throw ESqlServerError(8114,
                              std::string("Error converting data type ") +
                                  (v.kind == TSqlValue::EKind::Real ? "numeric" : "nvarchar") + " to int.",
                              16, 1);
    }
    // Raises 201 when the parameter is absent or NULL; an empty string still counts as supplied.
    std::string Required(const std::string& name) const {
        if (!Has(name))
            throw ESqlServerError(
                201,
                "Procedure or function '" + procedure_ + "' expects parameter '" + name + "', which was not supplied.",
                16, 4);
        return Text(name);
    }

private:
    std::string procedure_;
    std::vector<std::string> names_;
    // Keyed by lower-case parameter name.
    std::map<std::string, TSqlValue> values_;
};

// LIKE with % and _ and [...] classes, ignoring letter case.
bool Like(std::string_view text, std::string_view pattern) {
    // An exhausted pattern matches only exhausted text.
    if (pattern.empty()) return text.empty();
    if (pattern[0] == '%') {
        for (size_t k = 0; k <= text.size(); ++k)
            if (Like(text.substr(k), pattern.substr(1))) return true;
        return false;
    }
    // Every remaining pattern element needs one more character of text.
    if (text.empty()) return false;
    if (pattern[0] == '[') {
        const size_t close = pattern.find(']', 1);
        if (close != std::string_view::npos) {
            const std::string_view set = pattern.substr(1, close - 1);
            bool hit = false;
            for (char c : set)
                hit |= std::tolower(static_cast<unsigned char>(c)) == std::tolower(static_cast<unsigned char>(text[0]));
            return hit && Like(text.substr(1), pattern.substr(close + 1));
        }
    }
    if (pattern[0] != '_' &&
        std::tolower(static_cast<unsigned char>(pattern[0])) != std::tolower(static_cast<unsigned char>(text[0])))
        return false;
    return Like(text.substr(1), pattern.substr(1));
}

// A name matches an argument: NULL or empty matches all, patterns when allowed.
bool Matches(const std::string& name, const std::string& argument, bool pattern) {
    // Text returns NULL arguments as the empty string, so both NULL and '' match every name; exact
    // names otherwise go through SameText.
    if (argument.empty()) return true;
    return pattern ? Like(name, argument) : SameText(name, argument);
}

TResultColumn Column(const char* name, const char* type, bool nullable = true) {
    TResultColumn c;
    c.name = name;
    // The type is given as SQL text, such as "varchar(254)", and parsed into the column's type.
    TSqlType::Parse(type, c.type);
    c.nullable = nullable;
    return c;
}

TSqlValue Str(const std::string& s) { return TSqlValue::Str(s); }
TSqlValue Int(long long v) { return TSqlValue::Int(v); }
// Scale and Radix return -1 for types without one, and such cells become NULL.
TSqlValue IntOrNull(long long v) { return v < 0 ? TSqlValue() : TSqlValue::Int(v); }

bool IsNewDateType(ESqlType t) {
    return t == ESqlType::Date || t == ESqlType::Time || t == ESqlType::DateTime2 || t == ESqlType::DateTimeOffset;
}

// The ODBC type code of a type; the date types of ODBC 2 when asked.
int OdbcType(const TSqlType& t, bool odbc3) {
    // odbc3 changes only the codes of date, datetime, datetime2 and smalldatetime. A type not
    // listed falls back to 12, the same code varchar gets.
    switch (t.id) {
        case ESqlType::TinyInt: return -6;
        case ESqlType::SmallInt: return 5;
        case ESqlType::Int: return 4;
        case ESqlType::BigInt: return -5;
        case ESqlType::Bit: return -7;
        case ESqlType::Decimal:
        case ESqlType::Money:
        case ESqlType::SmallMoney: return 3;
        case ESqlType::Numeric: return 2;
        case ESqlType::Float: return 6;
        case ESqlType::Real: return 7;
        case ESqlType::Char: return 1;
        case ESqlType::VarChar: return 12;
        case ESqlType::NChar: return -8;
        case ESqlType::NVarChar: return -9;
        case ESqlType::Text: return -1;
        case ESqlType::NText: return -10;
        case ESqlType::Binary: return -2;
        case ESqlType::VarBinary: return -3;
        case ESqlType::Image: return -4;
        case ESqlType::Date: return odbc3 ? 91 : 9;
        case ESqlType::Time: return -154;
        case ESqlType::DateTime:
        case ESqlType::DateTime2:
        case ESqlType::SmallDateTime: return odbc3 ? 93 : 11;
        case ESqlType::DateTimeOffset: return -155;
        case ESqlType::UniqueIdentifier: return -11;
        case ESqlType::Xml: return -152;
        case ESqlType::Variant: return -150;
        case ESqlType::Udt: return -151;
    }
    return 12;
}

// Column size in characters or digits.
long long ColumnSize(const TSqlType& t) {
    // Numeric and date types take their catalogue precision. max types report the largest size for
    // their kind, and xml and sql_variant report 0.
    switch (t.id) {
        case ESqlType::Float: return 15;
        case ESqlType::Real: return 7;
        case ESqlType::Char:
        case ESqlType::VarChar:
        case ESqlType::Binary:
        case ESqlType::VarBinary: return t.IsMax() ? 2147483647 : t.length;
        case ESqlType::NChar:
        case ESqlType::NVarChar: return t.IsMax() ? 1073741823 : t.length;
        case ESqlType::Text:
        case ESqlType::Image: return 2147483647;
        case ESqlType::NText: return 1073741823;
        case ESqlType::UniqueIdentifier: return 36;
        case ESqlType::Xml: return 0;
        case ESqlType::Variant: return 0;
        case ESqlType::Udt: return t.IsMax() ? 2147483647 : t.MaxLengthBytes();
        default: return t.CatalogPrecision();
    }
}

// Transfer length in bytes.
long long ByteLength(const TSqlType& t) {
    // Decimal and numeric add 2 to the precision, so decimal(10,2) gives 12. Unicode types count
    // two bytes per character, so nvarchar(50) gives 100. The newer date types take twice their
    // column size, other character and binary types take their size, and everything else takes its
    // storage size.
    switch (t.id) {
        case ESqlType::Decimal:
        case ESqlType::Numeric: return t.precision + 2;
        case ESqlType::Money: return 21;
        case ESqlType::SmallMoney: return 12;
        case ESqlType::NChar:
        case ESqlType::NVarChar: return t.IsMax() ? 2147483647 : 2LL * t.length;
        case ESqlType::DateTime:
        case ESqlType::SmallDateTime: return 16;
        case ESqlType::NText: return 2147483646;
        case ESqlType::Xml: return 0;
        case ESqlType::Variant: return 8000;
        case ESqlType::Udt: return ColumnSize(t);
        default:
            if (IsNewDateType(t.id)) return 2 * ColumnSize(t);
            if (t.IsCharacter() || t.IsBinary()) return ColumnSize(t);
            return t.MaxLengthBytes();
    }
}

long long Scale(const TSqlType& t) {
    // -1 marks a type without a scale; integers and bit have 0, and the money types have 4.
    if (t.IsInteger() || t.id == ESqlType::Bit) return 0;
    switch (t.id) {
        case ESqlType::Decimal:
        case ESqlType::Numeric: return t.scale;
        case ESqlType::Money:
        case ESqlType::SmallMoney: return 4;
        case ESqlType::DateTime: return 3;
        case ESqlType::SmallDateTime: return 0;
        case ESqlType::Time:
        case ESqlType::DateTime2:
        case ESqlType::DateTimeOffset: return t.scale;
        default: return -1;
    }
}

long long Radix(const TSqlType& t) {
    // 10 for every numeric type and -1 otherwise; DataTypeInfo treats a positive radix as the sign
    // of a numeric type.
    switch (t.id) {
        case ESqlType::TinyInt:
        case ESqlType::SmallInt:
        case ESqlType::Int:
        case ESqlType::BigInt:
        case ESqlType::Bit:
        case ESqlType::Decimal:
        case ESqlType::Numeric:
        case ESqlType::Money:
        case ESqlType::SmallMoney:
        case ESqlType::Float:
        case ESqlType::Real: return 10;
        default: return -1;
    }
}

// sp_columns describes the date and time types that came after the first
// ODBC drivers as nvarchar, for the drivers that do not know them.
TSqlType DownlevelType(const TSqlType& t) {
    // The replacement's length is the original type's ColumnSize. Columns and SpecialColumns pass
    // this type to OdbcType, so a date or datetime2 column gets the nvarchar codes there, while
    // its TYPE_NAME still comes from the declared type.
    if (!IsNewDateType(t.id)) return t;
    TSqlType text;
    text.id = ESqlType::NVarChar;
    text.length = static_cast<int>(ColumnSize(t));
    return text;
}

// The objects a call names, in name order.
std::vector<std::shared_ptr<const TObjectDef>> Objects(const TCatalog& catalog, const std::string& owner,
                                                       const std::string& table, bool pattern, bool withSystem) {
    // System objects are skipped unless withSystem is set, and the table and owner filters apply
    // together. The result is sorted by lower-cased "schema.name", not in the store-name order the
    // catalogue returns.
    std::vector<std::shared_ptr<const TObjectDef>> out;
    for (const auto& o : catalog.Objects()) {
        if (o->isSystem && !withSystem) continue;
        if (Matches(o->name, table, pattern) && Matches(o->schema, owner, pattern)) out.push_back(o);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return LowerAscii(a->schema + "." + a->name) < LowerAscii(b->schema + "." + b->name);
    });
    return out;
}

bool QualifierMatches(const TCatalog& catalog, const std::string& qualifier) {
    // Accepts no qualifier, "%", or the fixture database's name; otherwise callers return an empty
    // result that still carries its full column list.
    return qualifier.empty() || qualifier == "%" || SameText(qualifier, catalog.DatabaseName());
}

const TIndexDef* PrimaryKey(const TObjectDef& o) {
    // Returns the first index marked as a primary key, or null when there is none.
    for (const TIndexDef& i : o.indexes)
        if (i.primaryKey) return &i;
    return nullptr;
}

TProcedureResult Tables(const TCatalog& catalog, const TArguments& a) {
    // Serves ODBC SQLTables. Three special calls enumerate the database, the schemas or the table
    // types. All other calls list objects grouped by type, in the order SYSTEM TABLE, TABLE, VIEW,
    // with each group in name order. Patterns are on unless @fusepattern is 0.
    TProcedureResult r;
    r.columns = {Column("TABLE_QUALIFIER", "sysname"), Column("TABLE_OWNER", "sysname"),
                 Column("TABLE_NAME", "sysname"), Column("TABLE_TYPE", "varchar(32)"),
                 Column("REMARKS", "varchar(254)")};
    const std::string name = a.Text("@table_name"), owner = a.Text("@table_owner"),
                      qualifier = a.Text("@table_qualifier"), types = a.Text("@table_type");
    const bool pattern = a.Int("@fusepattern", 1) != 0;
    const std::string db = catalog.DatabaseName();
    // The enumerations of ODBC's SQLTables: catalogues, owners, table types.
    if (qualifier == "%" && owner.empty() && name.empty()) {
        // A catalogue-only row: just TABLE_QUALIFIER is filled and the rest are NULL.
        r.rows.push_back({Str(db), TSqlValue(), TSqlValue(), TSqlValue(), TSqlValue()});
        return r;
    }
    if (owner == "%" && qualifier.empty() && name.empty()) {
        // One row per schema, including the fixed ones TCatalog starts with.
        for (const auto& [schema, id] : catalog.Schemas())
            r.rows.push_back({TSqlValue(), Str(schema), TSqlValue(), TSqlValue(), TSqlValue()});
        return r;
    }
    if (types == "%" && qualifier.empty() && owner.empty() && name.empty()) {
        for (const char* t : {"SYSTEM TABLE", "TABLE", "VIEW"})
            r.rows.push_back({TSqlValue(), TSqlValue(), TSqlValue(), Str(t), TSqlValue()});
        return r;
    }
    if (!QualifierMatches(catalog, qualifier)) return r;
    // A type is wanted when no list was given, when the list holds it in quotes ('TABLE','VIEW'),
    // or when the whole trimmed argument is that one word. "'TABLE'" does not occur inside
    // "'SYSTEM TABLE'", so the two stay apart.
    auto wanted = [&](const char* type) {
        return types.empty() || FindText(types, std::string("'") + type + "'") != std::string::npos ||
               SameText(Trim(types), type);
    };
    for (const char* type : {"SYSTEM TABLE", "TABLE", "VIEW"}) {
        if (!wanted(type)) continue;
        // System objects are fetched only in the SYSTEM TABLE pass.
        const bool system = std::string(type) == "SYSTEM TABLE";
        for (const auto& o : Objects(catalog, owner, name, pattern, system)) {
            // System objects appear only as SYSTEM TABLE, and user objects are split between TABLE
            // and VIEW by isView.
            if (o->isSystem != system || (!system && o->isView != (std::string(type) == "VIEW"))) continue;
            r.rows.push_back({Str(db), Str(o->schema), Str(o->name), Str(type), TSqlValue()});
        }
    }
    return r;
}

TProcedureResult Columns(const TCatalog& catalog, const TArguments& a) {
    // Serves ODBC SQLColumns: one row per matching column of each matching object, system
    // catalogue views included. Each column is described through its type as downlevelled for
    // older drivers.
    TProcedureResult r;
    r.columns = {Column("TABLE_QUALIFIER", "sysname"),
                 Column("TABLE_OWNER", "sysname"),
                 Column("TABLE_NAME", "sysname"),
                 Column("COLUMN_NAME", "sysname"),
                 Column("DATA_TYPE", "smallint"),
                 Column("TYPE_NAME", "sysname"),
                 Column("PRECISION", "int"),
                 Column("LENGTH", "int"),
                 Column("SCALE", "smallint"),
                 Column("RADIX", "smallint"),
                 Column("NULLABLE", "smallint"),
                 Column("REMARKS", "varchar(254)"),
                 Column("COLUMN_DEF", "nvarchar(4000)"),
                 Column("SQL_DATA_TYPE", "smallint"),
                 Column("SQL_DATETIME_SUB", "smallint"),
                 Column("CHAR_OCTET_LENGTH", "int"),
                 Column("ORDINAL_POSITION", "int"),
                 Column("IS_NULLABLE", "varchar(254)"),
                 Column("SS_DATA_TYPE", "tinyint")};
    // A missing @table_name raises 201 before anything is looked up.
    const std::string name = a.Required("@table_name");
    // @odbcver defaults to 2, so the ODBC 2 date codes are reported unless the caller asks for
    // version 3.
    const bool odbc3 = a.Int("@odbcver", 2) >= 3;
    const bool pattern = a.Int("@fusepattern", 1) != 0;
    if (!QualifierMatches(catalog, a.Text("@table_qualifier"))) return r;
    // The same pattern setting applies to the owner and to the table name.
    for (const auto& o : Objects(catalog, a.Text("@table_owner"), name, pattern, true)) {
        int position = 0;
        for (const TColumnDef& c : o->columns) {
            // Counted before the column filter, so ORDINAL_POSITION stays the column's place in
            // the table even when @column_name skips some columns.
            ++position;
            if (!Matches(c.name, a.Text("@column_name"), pattern)) continue;
            const TSqlType t = DownlevelType(c.type);
            const int odbc = OdbcType(t, odbc3);
            // After downlevelling, only datetime and smalldatetime reach these codes; the newer
            // date types already report as nvarchar.
            const bool dateTime = odbc == 91 || odbc == 93 || odbc == 9 || odbc == 11;
            // The first matching test wins, so integer types are caught before bit; every type not
            // named here, nvarchar included, gets 39.
            const int ssType = t.IsInteger()                                                     ? 38
                               : t.id == ESqlType::Bit                                           ? 50
                               : t.id == ESqlType::Decimal                                       ? 106
                               : t.id == ESqlType::Numeric                                       ? 108
                               : (t.id == ESqlType::Money || t.id == ESqlType::SmallMoney)       ? 110
                               : (t.id == ESqlType::Float || t.id == ESqlType::Real)             ? 109
                               : t.id == ESqlType::Char                                          ? 47
                               : (t.id == ESqlType::DateTime || t.id == ESqlType::SmallDateTime) ? 111
                               : (t.id == ESqlType::Text || t.id == ESqlType::NText)             ? 35
                               : t.id == ESqlType::Image                                         ? 34
                               : t.id == ESqlType::Binary                                        ? 45
                               : t.id == ESqlType::VarBinary                                     ? 37
                                                                                                 : 39;
            const bool chars = t.IsCharacter() || t.IsBinary();
            // TYPE_NAME shows the alias name when the column was declared with one, plus "
            // identity" for identity columns. SQL_DATA_TYPE is 9 for the date and time codes and
            // equals DATA_TYPE otherwise; SQL_DATETIME_SUB is then 1 for dates and 3 for
            // timestamps. CHAR_OCTET_LENGTH is filled only for character and binary types.
            r.rows.push_back(
                {Str(catalog.DatabaseName()), Str(o->schema), Str(o->name), Str(c.name), Int(odbc),
                 Str((c.aliasName.empty() ? c.type.Name() : c.aliasName) + (c.identity ? " identity" : "")),
                 Int(ColumnSize(t)), Int(ByteLength(t)), IntOrNull(Scale(t)), IntOrNull(Radix(t)),
                 Int(c.nullable ? 1 : 0), TSqlValue(), c.defaultText.empty() ? TSqlValue() : Str(c.defaultText),
                 Int(dateTime ? 9 : odbc), dateTime ? Int(odbc == 91 || odbc == 9 ? 1 : 3) : TSqlValue(),
                 chars ? Int(ByteLength(t)) : TSqlValue(), Int(position), Str(c.nullable ? "YES" : "NO"), Int(ssType)});
        }
    }
    return r;
}

TProcedureResult PrimaryKeys(const TCatalog& catalog, const TArguments& a) {
    // Serves sp_pkeys, with exact names only and no system objects.
    TProcedureResult r;
    r.columns = {Column("TABLE_QUALIFIER", "sysname"), Column("TABLE_OWNER", "sysname"),
                 Column("TABLE_NAME", "sysname"),      Column("COLUMN_NAME", "sysname"),
                 Column("KEY_SEQ", "smallint"),        Column("PK_NAME", "sysname")};
    const std::string name = a.Required("@table_name");
    if (!QualifierMatches(catalog, a.Text("@table_qualifier"))) return r;
    for (const auto& o : Objects(catalog, a.Text("@table_owner"), name, false, false)) {
        // Objects without a primary key give no rows.
        const TIndexDef* pk = PrimaryKey(*o);
        if (!pk) continue;
        for (size_t k = 0; k < pk->columns.size(); ++k) {
            const TColumnDef* c = o->FindColumn(pk->columns[k]);
            // KEY_SEQ is the column's 1-based place in the key. The column name is the declared
            // one when the key's name is found among the columns, and otherwise as the key lists
            // it.
            r.rows.push_back({Str(catalog.DatabaseName()), Str(o->schema), Str(o->name),
                              Str(c ? c->name : pk->columns[k]), Int(static_cast<long long>(k) + 1), Str(pk->name)});
        }
    }
    return r;
}

TProcedureResult Statistics(const TCatalog& catalog, const TArguments& a) {
    // Serves sp_statistics. For each table, but not for views, a row with TYPE 0 describing the
    // table comes first, followed by one row per column of each index that passes the filters.
    TProcedureResult r;
    r.columns = {Column("TABLE_QUALIFIER", "sysname"),
                 Column("TABLE_OWNER", "sysname"),
                 Column("TABLE_NAME", "sysname"),
                 Column("NON_UNIQUE", "smallint"),
                 Column("INDEX_QUALIFIER", "sysname"),
                 Column("INDEX_NAME", "sysname"),
                 Column("TYPE", "smallint"),
                 Column("SEQ_IN_INDEX", "smallint"),
                 Column("COLUMN_NAME", "sysname"),
                 Column("COLLATION", "char(1)"),
                 Column("CARDINALITY", "int"),
                 Column("PAGES", "int"),
                 Column("FILTER_CONDITION", "varchar(128)")};
    const std::string name = a.Required("@table_name");
    // Only 'Y' limits the result to unique indexes; any other value, or none, lists them all.
    const bool uniqueOnly = SameText(a.Text("@is_unique", "N"), "Y");
    // @index_name is always matched as a Like pattern, with % as the default.
    const std::string indexName = a.Text("@index_name", "%");
    if (!QualifierMatches(catalog, a.Text("@table_qualifier"))) return r;
    for (const auto& o : Objects(catalog, a.Text("@table_owner"), name, false, false)) {
        if (o->isView) continue;
        const std::string db = catalog.DatabaseName();
        // The table's own statistics row comes first.
        r.rows.push_back({Str(db), Str(o->schema), Str(o->name), TSqlValue(), TSqlValue(), TSqlValue(), Int(0),
                          TSqlValue(), TSqlValue(), TSqlValue(), TSqlValue(), TSqlValue(), TSqlValue()});
        std::vector<TRow> indexRows;
        for (const TIndexDef& i : o->indexes) {
            if ((uniqueOnly && !i.unique) || !Like(i.name, indexName)) continue;
            for (size_t k = 0; k < i.columns.size(); ++k) {
                const TColumnDef* c = o->FindColumn(i.columns[k]);
                // INDEX_QUALIFIER is the table's name; NON_UNIQUE is 0 for unique indexes, and
                // TYPE is 1 for clustered and 3 for other indexes.
                indexRows.push_back({Str(db), Str(o->schema), Str(o->name), Int(i.unique ? 0 : 1), Str(o->name),
                                     Str(i.name), Int(i.clustered ? 1 : 3), Int(static_cast<long long>(k) + 1),
                                     Str(c ? c->name : i.columns[k]), Str("A"), TSqlValue(), TSqlValue(), TSqlValue()});
            }
        }
        // Unique indexes come before others, then clustered before nonclustered, then indexes are
        // ordered by lower-cased name. Because the sort is stable, each index's columns stay in
        // SEQ_IN_INDEX order.
        std::stable_sort(indexRows.begin(), indexRows.end(), [](const TRow& x, const TRow& y) {
            if (x[3].integer != y[3].integer) return x[3].integer < y[3].integer;
            if (x[6].integer != y[6].integer) return x[6].integer < y[6].integer;
            return LowerAscii(x[5].bytes) < LowerAscii(y[5].bytes);
        });
        r.rows.insert(r.rows.end(), indexRows.begin(), indexRows.end());
    }
    return r;
}

TProcedureResult SpecialColumns(const TCatalog& catalog, const TArguments& a) {
    // Serves sp_special_columns for the best row identifier only; any @col_type other than R gives
    // an empty result.
    TProcedureResult r;
    r.columns = {Column("SCOPE", "smallint"),    Column("COLUMN_NAME", "sysname"),   Column("DATA_TYPE", "smallint"),
                 Column("TYPE_NAME", "sysname"), Column("PRECISION", "int"),         Column("LENGTH", "int"),
                 Column("SCALE", "smallint"),    Column("PSEUDO_COLUMN", "smallint")};
    const std::string name = a.Required("@table_name");
    const bool odbc3 = a.Int("@odbcver", 2) >= 3;
    // Row versions ('V') do not exist here; the best row identifier ('R')
    // is the primary key, else the first unique index.
    if (!SameText(a.Text("@col_type", "R"), "R") || !QualifierMatches(catalog, a.Text("@table_qualifier"))) return r;
    for (const auto& o : Objects(catalog, a.Text("@table_owner"), name, false, false)) {
        const TIndexDef* key = PrimaryKey(*o);
        // A primary key found above is kept; otherwise the first unique index in declaration order
        // is used.
        for (const TIndexDef& i : o->indexes)
            if (!key && i.unique) key = &i;
        if (!key) continue;
        for (const std::string& cn : key->columns) {
            const TColumnDef* c = o->FindColumn(cn);
            // Key columns missing from the table are skipped rather than reported.
            if (!c) continue;
            const TSqlType t = DownlevelType(c->type);
            // TYPE_NAME is the declared type's name, while the codes and sizes come from the
            // downlevelled type; SCOPE and PSEUDO_COLUMN are always 1.
            r.rows.push_back({Int(1), Str(c->name), Int(OdbcType(t, odbc3)), Str(c->type.Name()), Int(ColumnSize(t)),
                              Int(ByteLength(t)), IntOrNull(Scale(t)), Int(1)});
        }
        // Only the first object in name order that has a key is reported, even when the owner is
        // left open and several schemas hold the table name.
        break;
    }
    return r;
}

TProcedureResult ServerInfo(const TArguments& a) {
    // Serves sp_server_info from a fixed table of attributes.
    TProcedureResult r;
    r.columns = {Column("ATTRIBUTE_ID", "int", false), Column("ATTRIBUTE_NAME", "varchar(60)", false),
                 Column("ATTRIBUTE_VALUE", "varchar(255)")};
    static const struct {
        int id;
        const char* name;
        const char* value;
    } kInfo[] = {
        {1, "DBMS_NAME", "Microsoft SQL Server"},
        {2, "DBMS_VER", "Microsoft SQL Server 2022 - 16.0.1000.6"},
        {10, "OWNER_TERM", "owner"},
        {11, "TABLE_TERM", "table"},
        {12, "MAX_OWNER_NAME_LENGTH", "128"},
        {13, "TABLE_LENGTH", "128"},
        {14, "MAX_QUAL_LENGTH", "128"},
        {15, "COLUMN_LENGTH", "128"},
        {16, "IDENTIFIER_CASE", "MIXED"},
        {17, "TX_ISOLATION", "2"},
        {18, "COLLATION_SEQ", "charset=iso_1 sort_order=nocase_iso charset_num=1 sort_order_num=52"},
        {19, "SAVEPOINT_SUPPORT", "Y"},
        {20, "MULTI_RESULT_SETS", "Y"},
        {22, "ACCESSIBLE_TABLES", "Y"},
        {100, "USERID_LENGTH", "128"},
        {101, "QUALIFIER_TERM", "database"},
        {102, "NAMED_TRANSACTIONS", "Y"},
        {103, "SPROC_AS_LANGUAGE", "Y"},
        {104, "ACCESSIBLE_SPROC", "Y"},
        {105, "MAX_INDEX_COLS", "16"},
        {106, "RENAME_TABLE", "Y"},
        {107, "RENAME_COLUMN", "Y"},
        {108, "DROP_COLUMN", "Y"},
        {109, "INCREASE_COLUMN_LENGTH", "Y"},
        {110, "DDL_IN_TRANSACTION", "Y"},
        {111, "DESCENDING_INDEXES", "Y"},
        {112, "SP_RENAME", "Y"},
        {113, "REMOTE_SPROC", "Y"},
        {500, "SYS_SPROC_VERSION", "16.00.1000"},
    };
    // Without @attribute_id every attribute is listed; with one, only that id is listed, and an
    // unknown id gives no rows.
    const long long only = a.Int("@attribute_id", -1);
    for (const auto& i : kInfo)
        if (only < 0 || only == i.id) r.rows.push_back({Int(i.id), Str(i.name), Str(i.value)});
    return r;
}

TProcedureResult DataTypeInfo(const TArguments& a) {
    // Serves sp_datatype_info: one row per entry of the fixed type list, described with the same
    // helpers as sp_columns but without downlevelling, so the date types keep their own codes
    // here.
    TProcedureResult r;
    r.columns = {Column("TYPE_NAME", "sysname"),
                 Column("DATA_TYPE", "smallint"),
                 Column("PRECISION", "int"),
                 Column("LITERAL_PREFIX", "varchar(32)"),
                 Column("LITERAL_SUFFIX", "varchar(32)"),
                 Column("CREATE_PARAMS", "varchar(32)"),
                 Column("NULLABLE", "smallint"),
                 Column("CASE_SENSITIVE", "smallint"),
                 Column("SEARCHABLE", "smallint"),
                 Column("UNSIGNED_ATTRIBUTE", "smallint"),
                 Column("MONEY", "smallint"),
                 Column("AUTO_INCREMENT", "smallint"),
                 Column("LOCAL_TYPE_NAME", "sysname"),
                 Column("MINIMUM_SCALE", "smallint"),
                 Column("MAXIMUM_SCALE", "smallint"),
                 Column("SQL_DATA_TYPE", "smallint"),
                 Column("SQL_DATETIME_SUB", "smallint"),
                 Column("NUM_PREC_RADIX", "int"),
                 Column("INTERVAL_PRECISION", "smallint"),
                 Column("USERTYPE", "smallint")};
    const bool odbc3 = a.Int("@odbcver", 2) >= 3;
    // 0, the default, keeps every type; any other value keeps only the types whose code under the
    // chosen ODBC version equals it.
    const long long only = a.Int("@data_type", 0);
    static const char* const kTypes[] = {"bit",
                                         "tinyint",
                                         "smallint",
                                         "int",
                                         "bigint",
                                         "decimal(38,0)",
                                         "numeric(38,0)",
                                         "money",
                                         "smallmoney",
                                         "float",
                                         "real",
                                         "char(8000)",
                                         "varchar(8000)",
                                         "nchar(4000)",
                                         "nvarchar(4000)",
                                         "text",
                                         "ntext",
                                         "binary(8000)",
                                         "varbinary(8000)",
                                         "image",
                                         "date",
                                         "time(7)",
                                         "datetime",
                                         "datetime2(7)",
                                         "smalldatetime",
                                         "datetimeoffset(7)",
                                         "uniqueidentifier",
                                         "xml"};
    for (const char* text : kTypes) {
        TSqlType t;
        TSqlType::Parse(text, t);
        const int odbc = OdbcType(t, odbc3);
        if (only != 0 && only != odbc) continue;
        // A positive radix marks a numeric type; only those rows fill UNSIGNED_ATTRIBUTE, MONEY,
        // AUTO_INCREMENT and NUM_PREC_RADIX.
        const bool numeric = Radix(t) > 0;
        const bool quoted = t.IsCharacter() || IsNewDateType(t.id) || t.id == ESqlType::DateTime ||
                            t.id == ESqlType::SmallDateTime || t.id == ESqlType::UniqueIdentifier ||
                            t.id == ESqlType::Xml;
        // Binary literals start with 0x, Unicode ones other than xml with N', and other quoted
        // types with '. Numeric types have no prefix. The suffix follows the prefix: NULL when
        // there is no prefix, empty for binary, and ' otherwise.
        const char* prefix = t.IsBinary()                             ? "0x"
                             : t.IsUnicode() && t.id != ESqlType::Xml ? "N'"
                             : quoted                                 ? "'"
                                                                      : nullptr;
        // Decimal and numeric take a precision and scale, sized character types (not text or
        // ntext) and the binary types take a length, and the fractional-second types take a scale;
        // other types get NULL.
        const char* params = t.id == ESqlType::Decimal || t.id == ESqlType::Numeric ? "precision,scale"
                             : (t.IsCharacter() && t.id != ESqlType::Text && t.id != ESqlType::NText) ||
                                     t.id == ESqlType::Binary || t.id == ESqlType::VarBinary
                                 ? "max length"
                             : t.id == ESqlType::Time || t.id == ESqlType::DateTime2 || t.id == ESqlType::DateTimeOffset
                                 ? "scale"
                                 : nullptr;
        // Long types are marked 1 in SEARCHABLE and all others 3.
        const bool longType =
            t.id == ESqlType::Text || t.id == ESqlType::NText || t.id == ESqlType::Image || t.id == ESqlType::Xml;
        const bool dateTime = odbc == 91 || odbc == 93 || odbc == 9 || odbc == 11;
        const long long scale = Scale(t);
        // UNSIGNED_ATTRIBUTE is 1 only for tinyint, and MONEY is 1 for the money types. Decimal
        // and numeric report scales from 0 to 38; other types with a scale report it as both
        // bounds, and types without one report NULL.
        r.rows.push_back(
            {Str(t.Name()),
             Int(odbc),
             Int(ColumnSize(t)),
             prefix ? Str(prefix) : TSqlValue(),
             prefix ? Str(t.IsBinary() ? "" : "'") : TSqlValue(),
             params ? Str(params) : TSqlValue(),
             Int(1),
             Int(0),
             Int(longType ? 1 : 3),
             numeric ? Int(t.id == ESqlType::TinyInt ? 1 : 0) : TSqlValue(),
             numeric ? Int(t.id == ESqlType::Money || t.id == ESqlType::SmallMoney ? 1 : 0) : TSqlValue(),
             numeric ? Int(0) : TSqlValue(),
             Str(t.Name()),
             scale < 0 ? TSqlValue() : Int(t.id == ESqlType::Decimal || t.id == ESqlType::Numeric ? 0 : scale),
             scale < 0 ? TSqlValue() : Int(t.id == ESqlType::Decimal || t.id == ESqlType::Numeric ? 38 : scale),
             Int(dateTime ? 9 : odbc),
             dateTime ? Int(odbc == 91 || odbc == 9 ? 1 : 3) : TSqlValue(),
             numeric ? Int(10) : TSqlValue(),
             TSqlValue(),
             Int(0)});
    }
    // Rows are ordered by DATA_TYPE, then by name in byte order; decimal, money and smallmoney
    // share one code and so sit together.
    std::stable_sort(r.rows.begin(), r.rows.end(), [](const TRow& x, const TRow& y) {
        if (x[1].integer != y[1].integer) return x[1].integer < y[1].integer;
        return x[0].bytes < y[0].bytes;
    });
    return r;
}

}  // namespace

std::string CatalogProcedureName(const std::string& written) {
    // Tokenizes the text as written and keeps the last token that is a name, so a qualified call
    // is judged by its final part. Text that fails to tokenize, or a name outside kProcedures,
    // gives "".
    std::string name;
    try {
        for (const TToken& t : Tokenize(written))
            if (t.IsName()) name = t.Name();
    } catch (const ESqlServerError&) {
        return "";
    }
    name = LowerAscii(name);
    for (const char* p : kProcedures)
        if (name == p) return name;
    return "";
}

TProcedureResult RunCatalogProcedure(const TCatalog& catalog, const std::string& name, const TSqlParams& args) {
    // The three common parameters come first, so positional arguments bind @table_name,
    // @table_owner and @table_qualifier before the procedure's own parameters.
    const std::vector<std::string> common = {"@table_name", "@table_owner", "@table_qualifier"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = common;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    if (name == "sp_tables") return Tables(catalog, TArguments(name, with({"@table_type", "@fusepattern"}), args));
    if (name == "sp_columns")
        return Columns(catalog, TArguments(name, with({"@column_name", "@odbcver", "@fusepattern"}), args));
    if (name == "sp_pkeys") return PrimaryKeys(catalog, TArguments(name, common, args));
    if (name == "sp_statistics")
        return Statistics(catalog, TArguments(name, with({"@index_name", "@is_unique", "@accuracy"}), args));
    if (name == "sp_special_columns")
        return SpecialColumns(catalog, TArguments(name, with({"@col_type", "@scope", "@nullable", "@odbcver"}), args));
    if (name == "sp_server_info") return ServerInfo(TArguments(name, {"@attribute_id"}, args));
    // Every other name ends up here, which covers both sp_datatype_info and sp_datatype_info_100
    // when the name comes from CatalogProcedureName.
    return DataTypeInfo(TArguments(name, {"@data_type", "@odbcver"}, args));
}

}  // namespace kalverin::tds
