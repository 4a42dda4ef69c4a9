#pragma once
// Runs T-SQL batches of one client connection on the SQLite store: splits the
// batch into statements, answers SET, USE, transactions and the DDL the
// fixtures use, translates the rest to SQLite and hands results to a sink.

#include "Catalog.h"
#include "SqlError.h"
#include "SqlParam.h"
#include "SqlText.h"

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kalverin::tds {

// Known types of a statement's result columns by position (see TExpressionTypes).
using TColumnTypes = std::vector<std::optional<TSqlType>>;

struct TResultColumn {
    std::string name;
    TSqlType type;
    bool nullable = true;
    bool identity = false;
    std::string table;     // the base table for text, ntext and image columns
    std::string database;  // the database of a CLR type (sent with its name)
};

// Receives what running a batch produces, in order.
class IResultSink {
public:
    virtual ~IResultSink() = default;
    // A result set begins; the statement is positioned on its first row when
    // `hasRow` is true.
    virtual void BeginResult(const std::vector<TResultColumn>& columns) = 0;
    // One row; returning false stops the result (attention, dropped client).
    virtual bool Row(sqlite3_stmt* stmt) = 0;
    // A statement ended; `curCmd` is the token's command code.
    virtual void StatementDone(bool hasCount, long long count, uint16_t curCmd) = 0;
    virtual void Info(int number, const std::string& text) = 0;
    virtual void DatabaseChanged(const std::string& oldName, const std::string& newName) = 0;
    enum class ETransaction { Begun, Committed, RolledBack };
    virtual void TransactionChanged(ETransaction change) { (void)change; }
};

class TSqlEngine {
public:
    // Opens a connection to the store file of `catalog`.
    TSqlEngine(const std::string& storePath, TCatalog& catalog, int spid, bool loader = false);
    ~TSqlEngine();
    TSqlEngine(const TSqlEngine&) = delete;
    TSqlEngine& operator=(const TSqlEngine&) = delete;

    // Runs a batch; raises ESqlServerError at the first failing statement.
    // `params` are values bound to @names, or by position when unnamed
    // (sp_executesql, sp_execute).
    void ExecuteBatch(const std::string& sql, IResultSink& sink, const TSqlParams* params = nullptr);

    // Sends the column metadata of each query of a batch without running
    // it (sp_prepare); other statements are left alone.
    // `params` declare the types of the @names (values unused).
    void DescribeBatch(const std::string& sql, IResultSink& sink, const TSqlParams& params);

    const std::string& CurrentDatabase() const { return database_; }
    void SetCurrentDatabase(const std::string& name) { database_ = name; }
    bool NoCount() const { return noCount_; }
    // Transactions on the store; BEGIN nests as in T-SQL, ROLLBACK ends all
    // levels. Ending one that is not open raises 3902 / 3903.
    void BeginTransaction(IResultSink& sink);
    void CommitTransaction(IResultSink& sink);
    void RollbackTransaction(IResultSink& sink);
    int TranCount() const { return tranCount_; }
    sqlite3* Handle() const { return db_; }
    // Turns SQLite's error into the server's error (number and text).
    static ESqlServerError TranslateError(sqlite3* db, int rc, const std::string& sql);
    // The text a SQL function reports an error of the server with, so that
    // TranslateError gives the same error back.
    static std::string EncodeError(const ESqlServerError& error);
    const TCatalog& Catalog() const { return catalog_; }
    // Runs a catalogue procedure (see CatalogProcedureName) with arguments
    // by @name or position; raises the server's error for bad arguments.
    void CallProcedure(const std::string& name, const TSqlParams& args, IResultSink& sink);
    // The SQLite text of one T-SQL statement; `params` give the types of
    // the @names it uses.
    std::string Translate(const TTokens& statement, const TSqlParams* params = nullptr) const;

    // Adds the T-SQL functions the server understands (getdate(), left(), ...).
    static void RegisterFunctions(sqlite3* db, TSqlEngine* engine);

private:
    void ExecuteStatement(const TTokens& st, IResultSink& sink, const TSqlParams* params);
    // The object name of an error 208 as the statement `st` wrote it.
    static std::string WrittenObjectName(const TTokens& st, const std::string& message);
    void ExecuteSet(const TTokens& st, IResultSink& sink);
    // IF condition statement (without ELSE).
    void ExecuteIf(const TTokens& st, IResultSink& sink, const TSqlParams* params);
    // EXEC procedure args, the procedure's name at st[at].
    void ExecuteProcedure(const TTokens& st, size_t at, IResultSink& sink);
    void RunQuery(const std::string& sql, IResultSink& sink, uint16_t curCmd, const TSqlParams* params,
                  const TColumnTypes& types = {});
    void CreateTable(const TTokens& st);
    // The trigger that numbers an identity column SQLite's row id cannot:
    // one that is no integer primary key, or counts by more than one.
    void AddIdentityTrigger(const std::string& storeName, const TColumnDef& column);
    // Triggers that set a rowversion column on every insert and update.
    void AddRowVersionTriggers(const std::string& storeName, const std::string& column);
    void CreateIndex(const TTokens& st);
    void CreateView(const TTokens& st);
    void CreateType(const TTokens& st);
    std::string ReadComputedColumn(const TTokens& st, size_t from, size_t end, TColumnDef& col) const;
    // Column options of period columns and sparse columns (GENERATED ALWAYS
    // AS ROW START|END, HIDDEN, SPARSE, COLUMN_SET FOR ALL_SPARSE_COLUMNS) at
    // st[k]; moves k past the option read and returns false for any other.
    bool ReadSystemColumnOption(const TTokens& st, size_t& k, size_t end, TColumnDef& col) const;
    // PERIOD FOR SYSTEM_TIME (start, end): a table item with nothing to keep.
    static bool IsPeriodClause(const TTokens& st, size_t a, size_t b);
    // The SQLite clause that computes a column set from the sparse columns.
    static std::string ColumnSetClause(const TObjectDef& object);
    // WITH (SYSTEM_VERSIONING = ON ...) after the column list at st[from]:
    // the history table's schema and name, or nothing for another table.
    std::optional<std::pair<std::string, std::string>> ReadSystemVersioning(const TTokens& st, size_t from,
                                                                            TObjectDef& object) const;
    // Makes the history table and the triggers that keep the period columns
    // and move each row's old version into the history.
    void AddTemporalStore(TObjectDef& object, const std::pair<std::string, std::string>& history);
    void DropObject(const TTokens& st);
    void Exec(const std::string& sql);
    void RefreshCatalog();
    sqlite3_stmt* Prepare(const std::string& sql);
    static void BindParams(sqlite3_stmt* stmt, const TSqlParams& params);
    std::vector<TResultColumn> DescribeColumns(sqlite3_stmt* stmt, bool hasRow, const TColumnTypes& types = {});
    // Reads a multi-part name starting at tokens[i]; returns schema and name
    // and moves i past it.
    std::pair<std::string, std::string> ReadObjectName(const TTokens& st, size_t& i) const;

    sqlite3* db_ = nullptr;
    TCatalog& catalog_;
    int spid_;
    bool loader_;
    std::string database_;
    bool noCount_ = false;
    bool fmtOnly_ = false;
    long long lastRowCount_ = 0;
    int tranCount_ = 0;
    std::map<std::string, sqlite3_stmt*> cache_;
};

// The store functions behind period columns and column sets.
void RegisterSystemColumnFunctions(sqlite3* db);
// TYPE_NAME and COLUMNPROPERTY, answered from the engine's catalogue.
void RegisterCatalogFunctions(sqlite3* db, TSqlEngine* engine);

// Makes or refreshes the catalogue views (sys.*, INFORMATION_SCHEMA.*,
// master's sysdatabases) from the catalogue.
void BuildCatalogViews(sqlite3* db, TCatalog& catalog);

}  // namespace kalverin::tds
