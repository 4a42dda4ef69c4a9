#pragma once
// TTableCreator: turns a table description (TTableInfo) into the CREATE TABLE
// statement and the index statements of one database kind, cleans and checks
// table, field and index names for that kind, and runs the statements through
// the kind's SQL executor. TDBFTableCreator and TMsSqlTableCreator supply
// their kind's types, limits and clauses.
//
// Use: SetTableInfo (the caller's description, not owned), SetSqlExecutor
// (not owned), then CreateTableAndIndexes, or CreateTable now and
// CreateIndexes later. After CreateTable, CreatedFieldName(i) is the name the
// database gave column i (a DBF table may cut or rename it). Every name goes
// into the SQL through the kind's quoting; default values as quoted literals.
// An index the kind or format cannot build is left out with a warning (see
// Warnings) instead of failing a creation whose table already exists; a
// failing CREATE TABLE raises the executor's error. One creator serves one
// thread at a time.

#include <memory>
#include <string>
#include <vector>

#include "base/RttiUtil.h"
#include "db/DBHelper.h"
#include "values/TableInfo.h"

namespace kalverin {

class TSqlExecutor;

class TTableCreator : public TObject {
    KALVERIN_CLASS(TTableCreator)
public:
    TTableCreator();
    ~TTableCreator() override;

    // The dialect's rules, which each kind of database overrides.
    virtual std::string MapFieldType(const std::string& type) const { return type; }
    // The clause a column's default value adds; empty where the kind keeps no defaults.
    virtual std::string GetDefaultClause(const std::string& value) const { return {}; }
    virtual std::string GetIdentityClause() const { return {}; }
    virtual std::string GetTableSuffix() const { return {}; }
    virtual size_t MaxTableNameLength() const { return 255; }
    // Also the longest index and key name.
    virtual size_t MaxFieldNameLength() const { return 255; }
    // The type names offered to the user, and those of them that are large objects.
    virtual std::vector<std::string> TypeNames() const { return {}; }
    virtual std::vector<std::string> LobTypeNames() const { return {}; }
    // The type names the created tables accept, for the user to choose from; all of TypeNames
    // unless the kind's table format takes only some of them.
    virtual std::vector<std::string> AcceptedTypeNames() const { return TypeNames(); }
    virtual std::string AdjustName(const std::string& name) const { return name; }
    virtual bool SupportsAutoInc() const { return false; }
    virtual bool SupportsDefaultValue() const { return true; }
    virtual bool SupportsNotNull() const { return true; }
    virtual bool SupportsIndexes() const { return true; }
    // The type of a column without one: the "DBImport" DefaultFieldType of config.ini (read when
    // the creator is made) when set, else the kind's own default.
    std::string DefaultType() const;

    void SetTableInfo(TTableInfo* info) { tableInfo_ = info; }
    TTableInfo* GetTableInfo() const { return tableInfo_; }
    void SetSqlExecutor(TSqlExecutor* executor) { executor_ = executor; }
    const TDBHelper& Helper() const { return *helper_; }

    // Trimmed, cleaned of the characters no name may hold, cut to the kind's maximum.
    std::string CleanTableName(const std::string& name) const;
    std::string CleanFieldName(const std::string& name) const;
    // An empty text when the name is fine, else what is wrong with it.
    std::string CheckTableName(const std::string& name) const;
    std::string CheckFieldName(const std::string& name) const;
    std::string CheckIndexName(const std::string& name) const;

    // Builds the CREATE TABLE text and the index statements from the description.
    void BuildSQL();
    // BuildSQL, runs CREATE TABLE, then every index statement; false when CREATE TABLE reports failure.
    bool CreateTableAndIndexes();
    // BuildSQL and CREATE TABLE only.
    bool CreateTable();
    // Runs the index statements; one that fails is logged as a warning and the others still run.
    void CreateIndexes();
    // The CREATE TABLE text, CR LF, and the index statements one per line.
    std::string GetSQLText() const;

    const std::string& CreateTableSQL() const { return createTableSQL_; }
    const std::vector<std::string>& IndexSQLs() const { return indexSQLs_; }
    // What was left out of the creation and why, in order; also written to the log as warnings.
    const std::vector<std::string>& Warnings() const { return warnings_; }
    // The name column i of the description has in the created table.
    std::string CreatedFieldName(size_t i) const;

protected:
    // The kind's default type, used when config.ini sets none.
    virtual std::string KindDefaultType() const { return {}; }
    // The kind's index statements for the description; the default builds one statement per
    // index with its columns in brackets.
    virtual void BuildIndexSQL();
    // Whether the NOT NULL flags of the described columns are kept as they are
    // (the key's columns made NOT NULL); otherwise only key and one-column
    // unique index columns are NOT NULL.
    virtual bool KeepsSourceNullability() const { return false; }
    // Called before CREATE TABLE runs; raises when the kind cannot create the described table.
    virtual void CheckBeforeCreate() const {}
    // Called after CREATE TABLE ran; a kind that renames fields reads the names back here
    // (into createdFieldNames_); the index statements are then built again with them.
    virtual void AfterCreateTable() {}
    // Whether key column `field` goes into the primary key; a kind that cannot index it says why
    // with Warn and answers false.
    virtual bool KeepPrimaryKeyColumn(const std::string& field) { return true; }

    // Adds to Warnings; written to the log when the statement it concerns would have run.
    void Warn(const std::string& text);
    void LogWarnings(size_t from) const;
    // The column's type, or the default type when it has none.
    std::string ColumnType(const std::string& field) const;
    // `name` made free among the index names used so far (compared without regard to case after
    // cutting to `width`): the first free of name, name_1, name_2, ... each cut to `width`.
    std::string FreeIndexName(const std::string& name, size_t width);
    // The columns of an Indexes entry, trimmed.
    static std::vector<std::string> IndexColumns(const std::string& list);
    bool IsPrimaryKeyColumn(const std::string& field) const;
    // "pk_" + table without blanks and with "-" as "_", cut to MaxFieldNameLength.
    std::string PrimaryKeyName() const;

    std::unique_ptr<TDBHelper> helper_;
    std::string configuredDefaultType_;
    TTableInfo* tableInfo_ = nullptr;
    TSqlExecutor* executor_ = nullptr;
    std::string createTableSQL_;
    std::vector<std::string> indexSQLs_;
    std::vector<std::string> usedIndexNames_;
    std::vector<std::string> warnings_;
    size_t tableWarningCount_ = 0;  // warnings_ up to here concern CREATE TABLE
    std::vector<std::string> createdFieldNames_;
    std::vector<std::string> primaryKeys_;  // the key columns written into CREATE TABLE
};

// The creator of a kind ("Dbf", "MsSql", or a provider name), from the class registry.
std::unique_ptr<TTableCreator> CreateTableCreator(const std::string& kindOrProvider);

}  // namespace kalverin
