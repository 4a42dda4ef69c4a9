#pragma once
// What the server knows about the fixture database beyond what SQLite keeps:
// the schemas, and for every table and view its SQL Server column types,
// identity columns, defaults and indexes. It answers the type of a result
// column and fills the catalogue views (sys.*, INFORMATION_SCHEMA.*).

#include "SqlType.h"

#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace kalverin::tds {

// An alias type (sysname, CREATE TYPE name FROM base): its columns are the
// base type on the wire and in every conversion; the catalogue names the alias.
// A CLR type (CREATE TYPE name EXTERNAL NAME assembly.class) is kept here too,
// its base being the CLR type itself.
struct TAliasTypeDef {
    std::string schema;  // "sys" for sysname
    std::string name;
    TSqlType base;
    bool nullable = true;
    int userTypeId = 0;  // sys.types.user_type_id: 256 for sysname, then 257 on
};

struct TColumnDef {
    std::string name;
    TSqlType type;
    std::string aliasSchema;  // the alias type the column was declared with, if any
    std::string aliasName;
    int userTypeId = 0;  // the alias type's id; 0 for a system type
    bool nullable = true;
    bool identity = false;
    bool computed = false;     // AS expression: the store computes it
    bool persisted = false;    // a computed column kept with the row
    std::string computedText;  // a computed column's expression as sys.computed_columns shows it
    bool sparse = false;       // SPARSE: NULL takes no room; SELECT * leaves it out when the table has a column set
    bool columnSet = false;    // xml COLUMN_SET FOR ALL_SPARSE_COLUMNS: the sparse columns' values as XML
    int generatedAlways = 0;   // period column of a temporal table: 1 AS ROW START, 2 AS ROW END
    bool hidden = false;       // HIDDEN: named in the catalogue, left out of SELECT *
    long long seed = 1;
    long long increment = 1;
    std::string defaultText;  // as the catalogue shows it: ((0)), (getdate()), ('abc')
    std::string defaultName;  // name of the default constraint
};

struct TIndexDef {
    std::string name;
    std::vector<std::string> columns;
    std::vector<std::string> included;
    bool unique = false;
    bool primaryKey = false;
    bool uniqueConstraint = false;
    bool clustered = false;
};

struct TObjectDef {
    std::string schema;
    std::string name;
    bool isView = false;
    bool isSystem = false;  // catalogue views made by the server
    int objectId = 0;
    std::vector<TColumnDef> columns;
    std::vector<TIndexDef> indexes;
    std::string definition;  // a view's SELECT text
    int temporalType = 0;    // sys.tables.temporal_type: 2 system-versioned, 1 the history table of one
    int historyTableId = 0;  // a system-versioned table's history table

    // The table's name in the SQLite store: dbo objects keep their name,
    // others are "schema.name".
    std::string StoreName() const;
    const TColumnDef* FindColumn(const std::string& column) const;
    // Whether SELECT * leaves the column out: a hidden column, or a sparse
    // column of a table that has a column set (the set stands for them).
    bool LeftOutOfStar(const TColumnDef& column) const;
    bool HasColumnSet() const;
};

class TCatalog {
public:
    TCatalog();
    const std::string& DatabaseName() const { return database_; }
    void SetDatabaseName(const std::string& name) { database_ = name; }

    bool IsSchema(const std::string& name) const;
    bool IsDatabase(const std::string& name) const;
    // The schema's name as declared (letter case of the declaration).
    std::string SchemaName(const std::string& name) const;
    void AddSchema(const std::string& name);
    std::vector<std::pair<std::string, int>> Schemas() const;  // name, schema_id

    void AddObject(TObjectDef object);
    void RemoveObject(const std::string& schema, const std::string& name);
    std::shared_ptr<const TObjectDef> Find(const std::string& schema, const std::string& name) const;
    // Looks an object up by its SQLite store name.
    std::shared_ptr<const TObjectDef> FindByStoreName(const std::string& storeName) const;
    std::vector<std::shared_ptr<const TObjectDef>> Objects() const;
    int NextObjectId();

    // Alias types: sysname and the fixture's CREATE TYPE ... FROM. Adding one
    // gives it the next user type id; names are looked up without their schema.
    void AddAliasType(TAliasTypeDef type);
    std::optional<TAliasTypeDef> FindAliasType(const std::string& name) const;
    std::vector<TAliasTypeDef> AliasTypes() const;

private:
    mutable std::shared_mutex mutex_;
    std::string database_ = "KalverinDemo";
    std::vector<std::pair<std::string, int>> schemas_;
    std::map<std::string, std::shared_ptr<const TObjectDef>> objects_;  // key: lower-case store name
    int nextObjectId_ = 245575913;
    int nextSchemaId_ = 5;
    std::vector<TAliasTypeDef> aliasTypes_;
    int nextUserTypeId_ = 257;
};

}  // namespace kalverin::tds
