// The catalogue views of the fixture database (sys.*, INFORMATION_SCHEMA.*,
// master's sysdatabases), made as SQLite tables from the catalogue with the
// columns and values SQL Server gives.

#include "SqlEngine.h"

#include "SqlError.h"
#include "base/TextUtil.h"

#include <initializer_list>
#include <optional>
#include <type_traits>

namespace kalverin::tds {

namespace {

// One cell: NULL, an integer or a text.
struct TCell {
    // Says which member holds the value: i for Int, s for Text, neither for Null, which MakeTable
    // binds as SQL NULL.
    enum { Null, Int, Text } kind = Null;
    long long i = 0;
    std::string s;
    TCell() = default;
    // These implicit constructors let a TRow be written as a braced list of mixed literals. int
    // and long long both become Int cells and are bound with sqlite3_bind_int64.
    TCell(long long v) : kind(Int), i(v) {}
    TCell(int v) : kind(Int), i(v) {}
    // Bit columns are filled with integers: true is stored as 1 and false as 0.
    TCell(bool v) : kind(Int), i(v ? 1 : 0) {}
    // Without this overload a string literal would take the standard pointer-to-bool conversion
    // over the user-defined one to std::string, and would be stored as the integer 1 instead of as
    // text.
    TCell(const char* v) : kind(Text), s(v) {}
    TCell(std::string v) : kind(Text), s(std::move(v)) {}
};
// Values below nullBelow become NULL. With the default of 0, IntOrNull(-1) is NULL and
// IntOrNull(0) is 0. With nullBelow = -1, IntOrNull(-1, -1) keeps -1 and only values from -2 down
// are NULL.
TCell IntOrNull(long long v, long long nullBelow = 0) { return v < nullBelow ? TCell() : TCell(v); }
// An empty string always becomes NULL, so this helper can never store an empty text.
TCell TextOrNull(const std::string& v) { return v.empty() ? TCell() : TCell(v); }

using TRow = std::vector<TCell>;

// Runs one or more SQL statements and throws the engine's translated error on failure.
void Run(sqlite3* db, const std::string& sql) {
    char* msg = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
    // SQLite's own message text is freed and not used; the thrown error is built from db, rc and
    // the statement text.
    if (msg) sqlite3_free(msg);
    if (rc != SQLITE_OK) throw TSqlEngine::TranslateError(db, rc, sql);
}

// Makes one catalogue table with its declared column types and fills it.
void MakeTable(sqlite3* db, TCatalog& catalog, const std::string& schema, const std::string& name,
               const std::vector<std::pair<std::string, std::string>>& columns, const std::vector<TRow>& rows) {
    // The table is registered as a system view. This way the next BuildCatalogViews pass filters
    // it out of the user objects and never lists it as a user table.
    TObjectDef obj;
    obj.schema = schema;
    obj.name = name;
    obj.isView = true;
    obj.isSystem = true;
    auto old = catalog.Find(schema, name);
    // A rebuild keeps an existing entry's objectId, so ids stay stable across passes. A new entry
    // gets a negative id from the current object count: with 40 objects it gets -1040.
    obj.objectId = old ? old->objectId : -1000 - static_cast<int>(catalog.Objects().size());
    std::string ddl = "CREATE TABLE " + QuoteIdent(obj.StoreName()) + " (";
    std::string insert = "INSERT INTO " + QuoteIdent(obj.StoreName()) + " VALUES (";
    for (size_t i = 0; i < columns.size(); ++i) {
        TColumnDef c;
        c.name = columns[i].first;
        std::string type = columns[i].second;
        // A type written as "int null" marks the column nullable, and the five-character suffix is
        // cut off to leave "int". Nullability is kept only in the catalogue's TColumnDef; the
        // SQLite DDL carries just the stored type.
        c.nullable = EndsWithText(type, " null");
        if (c.nullable) type = type.substr(0, type.size() - 5);
        // A type spec TSqlType cannot parse raises error 50000 before any SQL runs for this table.
        if (!TSqlType::Parse(type, c.type)) throw ESqlServerError(50000, "bad catalogue type " + type);
        ddl += (i ? ", " : "") + QuoteIdent(c.name) + " " + c.type.StoreType();
        // There is one placeholder per declared column, so every row must supply exactly one cell
        // per column.
        insert += i ? ",?" : "?";
        obj.columns.push_back(c);
    }
    // The old table is dropped first, so a rebuild replaces its contents instead of failing on
    // CREATE TABLE.
    Run(db, "DROP TABLE IF EXISTS " + QuoteIdent(obj.StoreName()));
    Run(db, ddl + ")");
    sqlite3_stmt* stmt = nullptr;
    // The INSERT is prepared once and reused for every row.
    if (sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw TSqlEngine::TranslateError(db, SQLITE_ERROR, insert);
    for (const TRow& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            // SQLite parameter indexes are 1-based.
            const int p = static_cast<int>(i) + 1;
            // For text, SQLITE_TRANSIENT makes SQLite copy the string, so the binding does not
            // depend on how long the row lives.
            if (row[i].kind == TCell::Int) sqlite3_bind_int64(stmt, p, row[i].i);
            else if (row[i].kind == TCell::Text) sqlite3_bind_text(stmt, p, row[i].s.c_str(), -1, SQLITE_TRANSIENT);
            else sqlite3_bind_null(stmt, p);
        }
        sqlite3_step(stmt);
        // Reset does not clear the bindings. Each row overwrites all of its parameters before the
        // next step.
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    // The catalogue learns of the table only after it is built and filled. If a step throws
    // earlier, no entry is added for it.
    catalog.AddObject(std::move(obj));
}

// One fixed timestamp fills every create and modify date, so the views give the same output on
// every run.
const char* kCreated = "2024-01-15 09:30:00.000";

// A type of 1 gives AS_ROW_START and 2 gives AS_ROW_END. Anything else, including 0, gives
// NOT_APPLICABLE.
const char* GeneratedAlwaysDesc(int type) {
    return type == 1 ? "AS_ROW_START" : type == 2 ? "AS_ROW_END" : "NOT_APPLICABLE";
}

// `head` followed by `tail`: for catalogue views that begin as another does.
template <typename T>
std::vector<T> Joined(std::vector<T> head, std::type_identity_t<std::initializer_list<T>> tail) {
    // head is taken by value, so the caller's vector is left unchanged and can be reused, as
    // columnHead is for two views. type_identity_t keeps T from being deduced from the braced
    // tail, so T comes from head alone and mixed literals in the tail convert to T.
    head.insert(head.end(), tail);
    return head;
}

// A row of sys.tables: the object's row and what it says of system versioning.
TRow TableRow(TRow row, const TObjectDef& table) {
    // Indexed by temporalType. The descriptions follow the type numbers 0, 1 and 2 in order.
    static const char* const kTemporalDesc[] = {"NON_TEMPORAL_TABLE", "HISTORY_TABLE",
                                                "SYSTEM_VERSIONED_TEMPORAL_TABLE"};
    // The cells are appended in the order of the temporal_type, temporal_type_desc and
    // history_table_id columns declared for sys.tables.
    row.push_back(table.temporalType);
    row.push_back(kTemporalDesc[table.temporalType]);
    // A history table id of 0 becomes NULL.
    row.push_back(table.historyTableId ? TCell(table.historyTableId) : TCell());
    return row;
}
// The collation reported for every character column, for character types in sys.types, and for
// each database.
const char* kCollation = "SQL_Latin1_General_CP1_CI_AS";

}  // namespace

// Builds every view's rows in memory first, then creates all the tables inside one savepoint.
// Either the whole set is replaced or the database is left as it was.
void BuildCatalogViews(sqlite3* db, TCatalog& catalog) {
    const std::string dbName = catalog.DatabaseName();
    std::vector<std::shared_ptr<const TObjectDef>> objects;
    for (auto& o : catalog.Objects())
        if (!o->isSystem) objects.push_back(o);
    const auto schemas = catalog.Schemas();
    // Schema names are matched with SameText, and an unknown schema falls back to id 1.
    auto schemaId = [&](const std::string& s) {
        for (const auto& [n, id] : schemas)
            if (SameText(n, s)) return id;
        return 1;
    };

    std::vector<TRow> sysSchemas, schemata, sysObjects, sysTables, sysViews, sysColumns, sysIndexes, indexColumns,
        isTables, isColumns, isViews, tableConstraints, keyColumnUsage, computedColumns;
    for (const auto& [name, id] : schemas) {
        // A schema whose name begins with db_ is treated as a role: it is its own principal and
        // its own owner.
        const bool role = StartsWithText(name, "db_");
        // principal_id is 2 for guest and 3 for INFORMATION_SCHEMA and sys. Any other non-role
        // schema gets 1; for example, "sales" gets 1.
        sysSchemas.push_back({name, id,
                              role ? id
                                   : (name == "guest"                                   ? 2
                                      : (name == "INFORMATION_SCHEMA" || name == "sys") ? 3
                                                                                        : 1)});
        // SCHEMA_OWNER follows the same choice by name: the role itself, guest, INFORMATION_SCHEMA
        // for the two system schemas, or dbo.
        schemata.push_back({dbName, name,
                            role ? name
                                 : (name == "guest"                                   ? "guest"
                                    : (name == "INFORMATION_SCHEMA" || name == "sys") ? "INFORMATION_SCHEMA"
                                                                                      : "dbo"),
                            TCell(), TCell(), "iso_1"});
    }
    for (const auto& o : objects) {
        const int sid = schemaId(o->schema);
        const char* type = o->isView ? "V " : "U ";
        const char* typeDesc = o->isView ? "VIEW" : "USER_TABLE";
        // The cells follow the objectColumns order: principal_id is NULL, parent_object_id is 0,
        // and the three published/shipped flags are false.
        TRow obj{o->name, o->objectId, TCell(), sid, 0, type, typeDesc, kCreated, kCreated, false, false, false};
        sysObjects.push_back(obj);
        if (o->isView) sysViews.push_back(obj);
        else sysTables.push_back(TableRow(obj, *o));
        isTables.push_back({dbName, o->schema, o->name, o->isView ? "VIEW" : "BASE TABLE"});
        // The definition is cut to 4000 characters to fit VIEW_DEFINITION's nvarchar(4000).
        if (o->isView) isViews.push_back({dbName, o->schema, o->name, o->definition.substr(0, 4000), "NONE", "NO"});
        // columnId is the 1-based position in o->columns. The index column lookup below derives
        // column_id the same way.
        int columnId = 0;
        for (const TColumnDef& c : o->columns) {
            ++columnId;
            const TSqlType& t = c.type;
            const bool chars = t.IsCharacter();
            // INFORMATION_SCHEMA names the base type and, for an alias of the
            // database's own (not sysname), the alias as the column's domain.
            const bool userAlias = c.userTypeId > 256 && !t.IsUdt();
            int defaultId = 0;
            if (!c.defaultText.empty()) {
                // A default constraint gets a derived id and its table as parent. For example,
                // object 500, column 3 gives 500 + 21 + 1 = 522.
                defaultId = o->objectId + columnId * 7 + 1;
                sysObjects.push_back({c.defaultName, defaultId, TCell(), sid, o->objectId, "D ", "DEFAULT_CONSTRAINT",
                                      kCreated, kCreated, false, false, false});
            }
            // sys.computed_columns begins with the columns sys.columns begins with.
            const TRow columnHead{o->objectId,
                                  c.name,
                                  columnId,
                                  t.SystemTypeId(),
                                  c.userTypeId ? c.userTypeId : t.UserTypeId(),
                                  t.MaxLengthBytes(),
                                  t.CatalogPrecision(),
                                  t.CatalogScale()};
            // The tail follows the sys.columns declaration order. is_ansi_padded is true for
            // character and binary types, is_rowguidcol is always false, and default_object_id is
            // 0 when there is no default.
            sysColumns.push_back(
                Joined(columnHead, {chars ? TCell(kCollation) : TCell(), c.nullable, chars || t.IsBinary(), false,
                                    c.identity, c.computed, defaultId, c.sparse, c.columnSet, c.generatedAlways,
                                    GeneratedAlwaysDesc(c.generatedAlways), c.hidden}));
            // Only computed columns appear in sys.computed_columns, with the same eight leading
            // cells as sys.columns.
            if (c.computed) computedColumns.push_back(Joined(columnHead, {c.nullable, c.computedText, c.persisted}));
            // The 23 cells follow the INFORMATION_SCHEMA.COLUMNS declaration. CHARACTER_SET_NAME
            // is UNICODE or iso_1 for character types and NULL otherwise. The length cells keep
            // -1, while the numeric cells turn only negatives into NULL.
            isColumns.push_back({dbName,
                                 o->schema,
                                 o->name,
                                 c.name,
                                 columnId,
                                 TextOrNull(c.defaultText),
                                 c.nullable ? "YES" : "NO",
                                 t.Name(),
                                 IntOrNull(t.CharacterMaximumLength(), -1),
                                 IntOrNull(t.CharacterOctetLength(), -1),
                                 IntOrNull(t.NumericPrecision()),
                                 IntOrNull(t.NumericPrecisionRadix()),
                                 IntOrNull(t.NumericScale()),
                                 IntOrNull(t.DatetimePrecision()),
                                 TCell(),
                                 TCell(),
                                 chars ? TCell(t.IsUnicode() ? "UNICODE" : "iso_1") : TCell(),
                                 TCell(),
                                 TCell(),
                                 chars ? TCell(kCollation) : TCell(),
                                 userAlias ? TCell(dbName) : TCell(),
                                 userAlias ? TCell(c.aliasSchema) : TCell(),
                                 userAlias ? TCell(c.aliasName) : TCell()});
        }
        // Views have no index, key or constraint rows.
        if (o->isView) continue;
        // Indexes: the clustered one is index 1, a table without one is a heap (index 0).
        bool hasClustered = false;
        for (const TIndexDef& i : o->indexes) hasClustered = hasClustered || i.clustered;
        // A table with no clustered index gets a HEAP row: index_id 0, a NULL name and type 0.
        if (!hasClustered)
            sysIndexes.push_back({o->objectId, TCell(), 0, 0, "HEAP", false, 1, false, false, false, 0, false, false,
                                  false, true, true, false});
        // Nonclustered indexes are numbered from 2 in list order, while a clustered one is always
        // 1. For example, [IX_a, clustered PK, IX_b] gives ids 2, 1, 3.
        int nextIndexId = 2;
        for (const TIndexDef& i : o->indexes) {
            const int indexId = i.clustered ? 1 : nextIndexId++;
            sysIndexes.push_back({o->objectId, i.name, indexId, i.clustered ? 1 : 2,
                                  i.clustered ? "CLUSTERED" : "NONCLUSTERED", i.unique, 1, false, i.primaryKey,
                                  i.uniqueConstraint, 0, false, false, false, true, true, false});
            int ordinal = 0;
            for (const std::string& cn : i.columns) {
                int cid = 0;
                // Columns are matched by case-insensitive name and the last match wins. A name
                // that matches nothing gives column_id 0.
                for (size_t k = 0; k < o->columns.size(); ++k)
                    if (SameText(o->columns[k].name, cn)) cid = static_cast<int>(k) + 1;
                ++ordinal;
                // For key columns, index_column_id and key_ordinal are both the 1-based key
                // position.
                indexColumns.push_back({o->objectId, indexId, ordinal, cid, ordinal, 0, false, false});
                // Primary key and unique constraint keys are also listed in KEY_COLUMN_USAGE, in
                // key order.
                if (i.primaryKey || i.uniqueConstraint)
                    keyColumnUsage.push_back({dbName, o->schema, i.name, dbName, o->schema, o->name,
                                              o->columns[static_cast<size_t>(cid ? cid - 1 : 0)].name, ordinal});
            }
            // Included columns continue index_column_id after the keys, with key_ordinal 0 and
            // is_included_column true. For example, two keys and one included column give the
            // included column index_column_id 3.
            int included = ordinal;
            for (const std::string& cn : i.included) {
                int cid = 0;
                for (size_t k = 0; k < o->columns.size(); ++k)
                    if (SameText(o->columns[k].name, cn)) cid = static_cast<int>(k) + 1;
                indexColumns.push_back({o->objectId, indexId, ++included, cid, 0, 0, false, true});
            }
            if (i.primaryKey || i.uniqueConstraint) {
                // The constraint's object id is derived from its table and index. For example, a
                // clustered primary key on object 500 gets 500 + 3 + 1 = 504.
                const int cid = o->objectId + 3 + indexId;
                sysObjects.push_back({i.name, cid, TCell(), sid, o->objectId, i.primaryKey ? "PK" : "UQ",
                                      i.primaryKey ? "PRIMARY_KEY_CONSTRAINT" : "UNIQUE_CONSTRAINT", kCreated, kCreated,
                                      false, false, false});
                tableConstraints.push_back({dbName, o->schema, i.name, dbName, o->schema, o->name,
                                            i.primaryKey ? "PRIMARY KEY" : "UNIQUE", "NO", "NO"});
            }
        }
    }
    std::vector<TRow> sysTypes, assemblyTypes;
    // sys.assembly_types: the row of sys.types, then the assembly's figures.
    auto addAssemblyType = [&](TRow row, const TSqlType& t) {
        const std::string& aqn = t.assemblyQualifiedName;
        const size_t comma = aqn.find(',');
        // is_binary_ordered is true only for HierarchyId.
        row.insert(row.end(), {t.udt == EUdtKind::Clr ? 65536 + t.udtUserTypeId : 1, aqn.substr(0, comma),
                               t.udt == EUdtKind::HierarchyId, false, TCell(), aqn});
        assemblyTypes.push_back(row);
    };
    for (const TSqlType& t : TSqlType::SystemTypes()) {
        // Built-in types all get schema_id 4, are nullable and are not user-defined.
        sysTypes.push_back({t.Name(), t.SystemTypeId(), t.UserTypeId(), 4, TCell(), t.MaxLengthBytes(),
                            t.CatalogPrecision(), t.CatalogScale(), t.IsCharacter() ? TCell(kCollation) : TCell(), true,
                            false, t.IsUdt(), 0, 0, false});
        // back() is the row just pushed, so sys.types and sys.assembly_types share the leading
        // cells.
        if (t.IsUdt()) addAssemblyType(sysTypes.back(), t);
    }
    for (const TAliasTypeDef& a : catalog.AliasTypes()) {
        const TSqlType& t = a.base;
        // Alias types take their schema through schemaId and are marked user-defined only when
        // their userTypeId is above 256.
        sysTypes.push_back({a.name, t.SystemTypeId(), a.userTypeId, schemaId(a.schema), TCell(), t.MaxLengthBytes(),
                            t.CatalogPrecision(), t.CatalogScale(), t.IsCharacter() ? TCell(kCollation) : TCell(),
                            a.nullable, a.userTypeId > 256, t.IsUdt(), 0, 0, false});
        if (t.IsUdt()) addAssemblyType(sysTypes.back(), t);
    }
    std::vector<TRow> sysdatabases, databases;
    // The four system databases come first, so the fixture database always gets id 5.
    const std::vector<std::string> dbNames = {"master", "tempdb", "model", "msdb", dbName};
    for (size_t k = 0; k < dbNames.size(); ++k) {
        const int id = static_cast<int>(k) + 1;
        // k == 1 picks tempdb, the only database with a different status value. The filename is
        // built from each database's name.
        sysdatabases.push_back({dbNames[k], id, "\x01", 0, k == 1 ? 8 : 65544, 1090520064, kCreated, kCreated, 0, 160,
                                "/var/opt/mssql/data/" + dbNames[k] + ".mdf", 957});
        databases.push_back({dbNames[k], id, kCreated, 160, kCollation, 0, "ONLINE"});
    }

    // sysname columns are declared as nvarchar(128), either NOT NULL or with the " null" suffix.
    const std::string sysname = "nvarchar(128)";
    const std::string sysnameNull = "nvarchar(128) null";
    // Outside a transaction SQLite's SAVEPOINT opens one, and RELEASE then commits it. Inside a
    // transaction it nests.
    Run(db, "SAVEPOINT catalogue");
    try {
        MakeTable(db, catalog, "sys", "schemas",
                  {{"name", sysname}, {"schema_id", "int"}, {"principal_id", "int null"}}, sysSchemas);
        // Shared by sys.objects, sys.tables and sys.views. It must match the order of the object
        // rows built above.
        const std::vector<std::pair<std::string, std::string>> objectColumns = {{"name", sysname},
                                                                                {"object_id", "int"},
                                                                                {"principal_id", "int null"},
                                                                                {"schema_id", "int"},
                                                                                {"parent_object_id", "int"},
                                                                                {"type", "char(2) null"},
                                                                                {"type_desc", "nvarchar(60) null"},
                                                                                {"create_date", "datetime"},
                                                                                {"modify_date", "datetime"},
                                                                                {"is_ms_shipped", "bit"},
                                                                                {"is_published", "bit"},
                                                                                {"is_schema_published", "bit"}};
        MakeTable(db, catalog, "sys", "objects", objectColumns, sysObjects);
        MakeTable(db, catalog, "sys", "tables",
                  Joined(objectColumns, {{"temporal_type", "tinyint null"},
                                         {"temporal_type_desc", "nvarchar(60) null"},
                                         {"history_table_id", "int null"}}),
                  sysTables);
        MakeTable(db, catalog, "sys", "views", objectColumns, sysViews);
        // Matches the eight leading cells of the columnHead row, which both sys.columns and
        // sys.computed_columns begin with.
        const std::vector<std::pair<std::string, std::string>> columnHead = {
            {"object_id", "int"},          {"name", sysnameNull},   {"column_id", "int"},
            {"system_type_id", "tinyint"}, {"user_type_id", "int"}, {"max_length", "smallint"},
            {"precision", "tinyint"},      {"scale", "tinyint"}};
        MakeTable(db, catalog, "sys", "columns",
                  Joined(columnHead, {{"collation_name", sysnameNull},
                                      {"is_nullable", "bit null"},
                                      {"is_ansi_padded", "bit"},
                                      {"is_rowguidcol", "bit"},
                                      {"is_identity", "bit"},
                                      {"is_computed", "bit"},
                                      {"default_object_id", "int"},
                                      {"is_sparse", "bit null"},
                                      {"is_column_set", "bit null"},
                                      {"generated_always_type", "tinyint null"},
                                      {"generated_always_type_desc", "nvarchar(60) null"},
                                      {"is_hidden", "bit null"}}),
                  sysColumns);
        MakeTable(db, catalog, "sys", "computed_columns",
                  Joined(columnHead,
                         {{"is_nullable", "bit null"}, {"definition", "nvarchar(max) null"}, {"is_persisted", "bit"}}),
                  computedColumns);
        // Not const: it is extended in place after sys.types is made. sys.types must therefore be
        // built before the insert that follows.
        std::vector<std::pair<std::string, std::string>> typeColumns = {{"name", sysname},
                                                                        {"system_type_id", "tinyint"},
                                                                        {"user_type_id", "int"},
                                                                        {"schema_id", "int"},
                                                                        {"principal_id", "int null"},
                                                                        {"max_length", "smallint"},
                                                                        {"precision", "tinyint"},
                                                                        {"scale", "tinyint"},
                                                                        {"collation_name", sysnameNull},
                                                                        {"is_nullable", "bit null"},
                                                                        {"is_user_defined", "bit"},
                                                                        {"is_assembly_type", "bit"},
                                                                        {"default_object_id", "int"},
                                                                        {"rule_object_id", "int"},
                                                                        {"is_table_type", "bit"}};
        MakeTable(db, catalog, "sys", "types", typeColumns, sysTypes);
        // The six added columns match the cells that addAssemblyType appends.
        typeColumns.insert(typeColumns.end(), {{"assembly_id", "int"},
                                               {"assembly_class", "nvarchar(128) null"},
                                               {"is_binary_ordered", "bit null"},
                                               {"is_fixed_length", "bit null"},
                                               {"prog_id", "nvarchar(40) null"},
                                               {"assembly_qualified_name", "nvarchar(4000) null"}});
        MakeTable(db, catalog, "sys", "assembly_types", typeColumns, assemblyTypes);
        MakeTable(db, catalog, "sys", "indexes",
                  {{"object_id", "int"},
                   {"name", sysnameNull},
                   {"index_id", "int"},
                   {"type", "tinyint"},
                   {"type_desc", "nvarchar(60) null"},
                   {"is_unique", "bit null"},
                   {"data_space_id", "int null"},
                   {"ignore_dup_key", "bit null"},
                   {"is_primary_key", "bit null"},
                   {"is_unique_constraint", "bit null"},
                   {"fill_factor", "tinyint"},
                   {"is_padded", "bit null"},
                   {"is_disabled", "bit null"},
                   {"is_hypothetical", "bit null"},
                   {"allow_row_locks", "bit null"},
                   {"allow_page_locks", "bit null"},
                   {"has_filter", "bit null"}},
                  sysIndexes);
        MakeTable(db, catalog, "sys", "index_columns",
                  {{"object_id", "int"},
                   {"index_id", "int"},
                   {"index_column_id", "int"},
                   {"column_id", "int"},
                   {"key_ordinal", "tinyint"},
                   {"partition_ordinal", "tinyint"},
                   {"is_descending_key", "bit null"},
                   {"is_included_column", "bit null"}},
                  indexColumns);
        // The twelve cells of each sysdatabases row follow this list. sid is declared binary and
        // filled from a one-byte text.
        MakeTable(db, catalog, "sys", "sysdatabases",
                  {{"name", sysnameNull},
                   {"dbid", "smallint null"},
                   {"sid", "varbinary(85) null"},
                   {"mode", "smallint null"},
                   {"status", "int null"},
                   {"status2", "int null"},
                   {"crdate", "datetime"},
                   {"reserved", "datetime null"},
                   {"category", "int null"},
                   {"cmptlevel", "tinyint"},
                   {"filename", "nvarchar(260) null"},
                   {"version", "smallint null"}},
                  sysdatabases);
        MakeTable(db, catalog, "sys", "databases",
                  {{"name", sysname},
                   {"database_id", "int"},
                   {"create_date", "datetime"},
                   {"compatibility_level", "tinyint"},
                   {"collation_name", sysnameNull},
                   {"state", "tinyint null"},
                   {"state_desc", "nvarchar(60) null"}},
                  databases);
        // Every cell from the schemata loop lands here; the two character-set location columns are
        // NULL.
        MakeTable(db, catalog, "INFORMATION_SCHEMA", "SCHEMATA",
                  {{"CATALOG_NAME", sysnameNull},
                   {"SCHEMA_NAME", sysname},
                   {"SCHEMA_OWNER", sysnameNull},
                   {"DEFAULT_CHARACTER_SET_CATALOG", "varchar(6) null"},
                   {"DEFAULT_CHARACTER_SET_SCHEMA", "varchar(3) null"},
                   {"DEFAULT_CHARACTER_SET_NAME", sysnameNull}},
                  schemata);
        MakeTable(db, catalog, "INFORMATION_SCHEMA", "TABLES",
                  {{"TABLE_CATALOG", "nvarchar(128) null"},
                   {"TABLE_SCHEMA", "nvarchar(128) null"},
                   {"TABLE_NAME", sysname},
                   {"TABLE_TYPE", "varchar(10) null"}},
                  isTables);
        MakeTable(db, catalog, "INFORMATION_SCHEMA", "VIEWS",
                  {{"TABLE_CATALOG", "nvarchar(128) null"},
                   {"TABLE_SCHEMA", "nvarchar(128) null"},
                   {"TABLE_NAME", sysname},
                   {"VIEW_DEFINITION", "nvarchar(4000) null"},
                   {"CHECK_OPTION", "varchar(7) null"},
                   {"IS_UPDATABLE", "varchar(2) null"}},
                  isViews);
        MakeTable(db, catalog, "INFORMATION_SCHEMA", "COLUMNS",
                  {{"TABLE_CATALOG", "nvarchar(128) null"},
                   {"TABLE_SCHEMA", "nvarchar(128) null"},
                   {"TABLE_NAME", sysname},
                   {"COLUMN_NAME", sysnameNull},
                   {"ORDINAL_POSITION", "int null"},
                   {"COLUMN_DEFAULT", "nvarchar(4000) null"},
                   {"IS_NULLABLE", "varchar(3) null"},
                   {"DATA_TYPE", "nvarchar(128) null"},
                   {"CHARACTER_MAXIMUM_LENGTH", "int null"},
                   {"CHARACTER_OCTET_LENGTH", "int null"},
                   {"NUMERIC_PRECISION", "tinyint null"},
                   {"NUMERIC_PRECISION_RADIX", "smallint null"},
                   {"NUMERIC_SCALE", "int null"},
                   {"DATETIME_PRECISION", "smallint null"},
                   {"CHARACTER_SET_CATALOG", sysnameNull},
                   {"CHARACTER_SET_SCHEMA", sysnameNull},
                   {"CHARACTER_SET_NAME", sysnameNull},
                   {"COLLATION_CATALOG", sysnameNull},
                   {"COLLATION_SCHEMA", sysnameNull},
                   {"COLLATION_NAME", sysnameNull},
                   {"DOMAIN_CATALOG", sysnameNull},
                   {"DOMAIN_SCHEMA", sysnameNull},
                   {"DOMAIN_NAME", sysnameNull}},
                  isColumns);
        // IS_DEFERRABLE and INITIALLY_DEFERRED are NOT NULL and are always "NO".
        MakeTable(db, catalog, "INFORMATION_SCHEMA", "TABLE_CONSTRAINTS",
                  {{"CONSTRAINT_CATALOG", "nvarchar(128) null"},
                   {"CONSTRAINT_SCHEMA", "nvarchar(128) null"},
                   {"CONSTRAINT_NAME", sysname},
                   {"TABLE_CATALOG", "nvarchar(128) null"},
                   {"TABLE_SCHEMA", "nvarchar(128) null"},
                   {"TABLE_NAME", sysname},
                   {"CONSTRAINT_TYPE", "varchar(11) null"},
                   {"IS_DEFERRABLE", "varchar(2)"},
                   {"INITIALLY_DEFERRED", "varchar(2)"}},
                  tableConstraints);
        MakeTable(db, catalog, "INFORMATION_SCHEMA", "KEY_COLUMN_USAGE",
                  {{"CONSTRAINT_CATALOG", "nvarchar(128) null"},
                   {"CONSTRAINT_SCHEMA", "nvarchar(128) null"},
                   {"CONSTRAINT_NAME", sysname},
                   {"TABLE_CATALOG", "nvarchar(128) null"},
                   {"TABLE_SCHEMA", "nvarchar(128) null"},
                   {"TABLE_NAME", sysname},
                   {"COLUMN_NAME", sysnameNull},
                   {"ORDINAL_POSITION", "int"}},
                  keyColumnUsage);
        // Commits every table built above as one unit.
        Run(db, "RELEASE catalogue");
    } catch (...) {
        // Undoes the partial tables and ends the savepoint. Errors from this cleanup are ignored
        // so the original exception is the one rethrown.
        sqlite3_exec(db, "ROLLBACK TO catalogue; RELEASE catalogue", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace kalverin::tds
