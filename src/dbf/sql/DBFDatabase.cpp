/*
 * Runs one connection's SQL over DBF files through a private in-memory SQLite database, in which
 * each registered table becomes a virtual table declared lazily when Prepare meets "no such
 * table". The registry is keyed by upper-case name and owns the TDBFData objects. FindTable and
 * TableNames keep it in step with the folder, adding newly appeared .dbf files and dropping ones
 * whose file is gone. Execute prepares and steps a statement, then StatementDone flushes the
 * tables it changed unless a transaction runs. TDBFTablesInUse counts holders through a shared
 * self pointer that the destructor empties, and the last holder's release closes idle files. Open
 * must run before Prepare or Execute.
 */
#include "dbf/sql/DBFDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/sql/DBFData.h"
#include "dbf/sql/DBFSQLLexer.h"
#include "dbf/sql/DBFSQLiteValue.h"
#include "dbf/sql/DBFVirtualTable.h"
#include "dbf/index/DBFIndexTableHooks.h"

namespace kalverin {

namespace {

// Doubles embedded quotes and wraps the result, e.g. my"t becomes "my""t", so any table or field
// name can be spliced into SQL text.
std::string QuoteIdentifier(const std::string& name) { return "\"" + ReplaceAll(name, "\"", "\"\"") + "\""; }

// True when nothing but blanks, comments and semicolons follows a statement.
bool OnlySeparatorsLeft(const char* tail) {
    if (!tail) return true;
    // sqlite3_prepare_v2 stops after the first statement and points tail at the rest; "SELECT 1;
    // ;" passes, while "SELECT 1; SELECT 2" fails at the second SELECT token.
    TDBFSQLLexer lexer(tail);
    for (TDBFToken token = lexer.Next(); !token.IsEnd(); token = lexer.Next())
        if (!token.IsSymbol(';')) return false;
    return true;
}

// The parameter name without its ":", "@" or "$" mark.
std::string BareParamName(const char* name) {
    // SQLite gives a null name for a nameless "?" parameter; it becomes empty here, and Bind skips
    // it.
    std::string text = name ? name : "";
    if (!text.empty() && (text[0] == ':' || text[0] == '@' || text[0] == '$')) text.erase(0, 1);
    return text;
}

// Runs `step` on every table of `tables`, also after one fails, so that one
// table's fault leaves none of the others unwritten or open; gives the text
// of the first failure, empty when none failed.
template <class Tables, class Step>
std::string FirstErrorOfEach(Tables& tables, Step step) {
    std::string firstError;
    for (auto& table : tables) {
        try {
            step(table);
        } catch (const std::exception& e) {
            // Only the first message is kept, but every later table has still had its step run.
            if (firstError.empty()) firstError = e.what();
        }
    }
    return firstError;
}

}  // namespace

// Holds the shared self pointer rather than a reference, so a holder can later tell whether the
// database still exists.
TDBFTablesInUse::TDBFTablesInUse(TDBFDatabase& database) : database_(database.FSelf) { ++database.FUses; }

TDBFTablesInUse::~TDBFTablesInUse() {
    // The database destructor empties this pointer, so a holder that outlives its database does
    // nothing.
    TDBFDatabase* database = *database_;
    if (!database) return;
    // Only the last holder releases the tables; earlier ones just lower the count.
    if (--database->FUses > 0) return;
    try {
        database->ReleaseIdleTables();
    } catch (...) {
        // The tables were flushed after each statement; a failure to close
        // one cannot be reported from here and loses nothing written.
    }
}

// No engine is opened here; Open must be called before statements run.
TDBFDatabase::TDBFDatabase(const std::string& path, int codePage) : FPath(path), FCodePage(codePage) {}

// The self pointer is emptied before closing, so any TDBFTablesInUse still alive stops reaching
// this object.
TDBFDatabase::~TDBFDatabase() {
    *FSelf = nullptr;
    try {
        Close();
    } catch (...) {
        // Closing flushes the tables; nothing can report a failure here.
    }
}

void TDBFDatabase::Open() {
    // A second call keeps the existing connection.
    if (FConnection) return;
    // The index files hook into every table through one factory, installed
    // once for the whole process before any connection opens a table.
    static std::once_flag indexFilesRegistered;
    std::call_once(indexFilesRegistered, [] { RegisterDBFIndexFiles(); });
    // A private in-memory database used by one thread at a time: no mutex,
    // no shared cache, nothing shared with other connections.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX |
                      SQLITE_OPEN_PRIVATECACHE;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // With a handle, its message is the more specific one; sqlite3_close accepts a null
        // handle.
        const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw EKalverinError("Cannot open the SQL engine: " + message);
    }
    FConnection = db;
    // If module registration fails, the half-opened engine is closed and FConnection reset, so a
    // later Open starts afresh.
    try {
        RegisterDBFModule(db, this);
    } catch (...) {
        sqlite3_close(db);
        FConnection = nullptr;
        throw;
    }
}

void TDBFDatabase::Close() {
    // Every table is closed before the engine. The first error is thrown only after the state is
    // cleared, so Open can be called again.
    const std::string firstError = FirstErrorOfEach(FDataSets, [](auto& entry) { entry.second->Close(); });
    if (FConnection) {
        // sqlite3_close_v2 defers the real close while statements are still unfinalized.
        sqlite3_close_v2(FConnection);
        FConnection = nullptr;
    }
    FDeclared.clear();
    FDataSets.clear();
    FChanged.clear();
    FInTransaction = false;
    if (!firstError.empty()) throw EKalverinError(firstError);
}

void TDBFDatabase::Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(FConnection, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The message sqlite3_exec allocates must go back through sqlite3_free; without one, the
        // connection's message is used.
        const std::string message = error ? error : sqlite3_errmsg(FConnection);
        sqlite3_free(error);
        throw EKalverinError(message);
    }
}

void TDBFDatabase::RegisterTable(const std::string& name, const std::string& fileName) {
    if (name.empty()) throw EKalverinError("Table name cannot be empty");
    // Keys are upper-case ASCII, so "Orders" and "ORDERS" are the same table.
    const std::string key = UpperAscii(name);
    if (FDataSets.count(key)) throw EKalverinError(FormatMessage("Table %s already registered", {name}));
    auto data = std::make_unique<TDBFData>(name, fileName, FCodePage, FNewTableFormat);
    // A table registered during a transaction joins it, so Commit and Rollback cover it as well.
    if (FInTransaction) data->StartTransactionNoSQLite();
    FDataSets.emplace(key, std::move(data));
}

void TDBFDatabase::DropDeclaration(const std::string& name) {
    const std::string key = UpperAscii(name);
    if (!FDeclared.count(key)) return;
    FDeclared.erase(key);
    // The set entry goes even without an engine; SQLite matches the quoted name
    // case-insensitively, so an upper-case key drops the same table.
    if (FConnection) Exec("DROP TABLE IF EXISTS main." + QuoteIdentifier(name));
}

void TDBFDatabase::UnregisterTable(const std::string& name) {
    const std::string key = UpperAscii(name);
    auto it = FDataSets.find(key);
    if (it == FDataSets.end()) throw EKalverinError(FormatMessage("Table %s is not found", {name}));
    // The declaration is dropped first, and the pointer leaves FChanged so StatementDone never
    // flushes a freed table. The table is moved out of the map before Close, so it leaves the
    // registry even if Close throws.
    DropDeclaration(it->second->Name());
    FChanged.erase(it->second.get());
    std::unique_ptr<TDBFData> data = std::move(it->second);
    FDataSets.erase(it);
    data->Close();
}

TDBFData* TDBFDatabase::FindTable(const std::string& name) const {
    auto it = FDataSets.find(UpperAscii(name));
    // A registered entry is returned unless its file has gone. Otherwise the folder is scanned for
    // just this name, which finds a file another connection created.
    if (it != FDataSets.end() && !ForgetIfVanished(*it->second)) return it->second.get();
    RegisterArrivedTables(name);
    it = FDataSets.find(UpperAscii(name));
    return it == FDataSets.end() ? nullptr : it->second.get();
}

void TDBFDatabase::RegisterArrivedTables(const std::string& only) const {
    if (FPath.empty()) return;
    std::error_code error;
    // A folder that cannot be opened gives an empty scan instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(FPath, error)) {
        const std::filesystem::path& file = entry.path();
        if (!SameText(file.extension().string(), ".dbf")) continue;
        const std::string name = file.stem().string();
        // The file stem is the table name ("orders.dbf" gives "orders"); names already registered
        // are skipped.
        if (name.empty() || (!only.empty() && !SameText(name, only)) || FDataSets.count(UpperAscii(name))) continue;
        std::error_code statError;
        // A folder named like "x.dbf" is skipped; on a stat error is_directory is false, so the
        // entry is registered.
        if (entry.is_directory(statError)) continue;
        // Registering adds to the registry only; the object stays what it was to its callers.
        const_cast<TDBFDatabase*>(this)->RegisterTable(name, file.string());
    }
}

bool TDBFDatabase::ForgetIfVanished(TDBFData& table) const {
    // An open table or a running transaction keeps the entry, since its state still matters.
    if (table.IsOpen() || FInTransaction) return false;
    std::error_code error;
    // A stat error counts as the file being present, so only a confirmed missing file unregisters
    // the table.
    if (std::filesystem::exists(table.FileName(), error) || error) return false;
    // Forgetting changes the registry only; the object stays what it was to its callers.
    const_cast<TDBFDatabase*>(this)->UnregisterTable(table.Name());
    return true;
}

std::vector<std::string> TDBFDatabase::TableNames() const {
    RegisterArrivedTables("");
    // Pointers are gathered first because ForgetIfVanished erases map entries, which would break a
    // loop over the map itself.
    std::vector<TDBFData*> tables;
    for (const auto& [key, data] : FDataSets) tables.push_back(data.get());
    std::vector<std::string> names;
    for (TDBFData* table : tables)
        if (!ForgetIfVanished(*table)) names.push_back(table->Name());
    return names;
}

int TDBFDatabase::FieldNumber(const std::string& table, const std::string& field) {
    TDBFData* data = FindTable(table);
    if (!data) throw EKalverinError(FormatMessage("Table %s not found", {table}));
    // File() leaves the table open, so a table that was closed before is closed again afterwards.
    const bool wasOpen = data->IsOpen();
    const int number = data->File().GetFieldNo(field);
    if (!wasOpen) data->Close();
    return number;
}

std::string DeclaredFieldType(const TDBFFieldDescription& field) {
    // A zero length gives the bare type, e.g. DATE. NUMERIC 12/2 gives "NUMERIC(12, 2)" and CHAR
    // 50 gives "CHAR(50)".
    if (field.Length <= 0) return field.DataType;
    if (field.DataType == "NUMERIC" || field.DataType == "FLOAT")
        return field.DataType + "(" + std::to_string(field.Length) + ", " + std::to_string(field.Scale) + ")";
    return field.DataType + "(" + std::to_string(field.Length) + ")";
}

void TDBFDatabase::Interrupt() {
    // The atomic counter rises even without an engine, so code that noted its earlier value sees
    // the interrupt.
    ++FInterrupts;
    if (FConnection) sqlite3_interrupt(FConnection);
}

std::string TDBFDatabase::DeclareTable(TDBFData& table) {
    const auto& fields = table.DescribeFields();
    // The table name x is not used, because sqlite3_declare_vtab ignores the name in the statement
    // it is given.
    std::string sql = "CREATE TABLE x(";
    for (size_t i = 0; i < fields.size(); ++i) {
        const auto& field = fields[i];
        if (i) sql += ", ";
        sql += QuoteIdentifier(field.Name) + " " + DeclaredFieldType(field);
        // HIDDEN columns are left out of SELECT * but can still be named.
        if (field.IsHidden) sql += " HIDDEN";
    }
    sql += ")";
    return sql;
}

bool TDBFDatabase::DeclareOnDemand(const std::string& name) {
    TDBFData* data = FindTable(name);
    if (!data) return false;
    const std::string key = UpperAscii(name);
    // An already declared name returns false, so Prepare reports the engine's error instead of
    // retrying.
    if (FDeclared.count(key)) return false;
    Exec("CREATE VIRTUAL TABLE main." + QuoteIdentifier(data->Name()) + " USING dbf(" + QuoteIdentifier(data->Name()) +
         ")");
    FDeclared.insert(key);
    return true;
}

sqlite3_stmt* TDBFDatabase::Prepare(const std::string& sql, const TDBFParams& params) {
    if (!FConnection) throw EKalverinError("Connection is not open");
    // Each pass can declare one missing table, so a join of three undeclared tables needs four
    // prepares; the bound of registry size plus one stops endless retrying.
    for (int attempt = 0; attempt <= static_cast<int>(FDataSets.size()); ++attempt) {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(FConnection, sql.c_str(), static_cast<int>(sql.size()), &statement, &tail);
        if (rc == SQLITE_OK) {
            // Text with only comments or blanks prepares successfully with no statement.
            if (!statement) throw EKalverinError("The statement is empty");
            if (!OnlySeparatorsLeft(tail)) {
                sqlite3_finalize(statement);
                throw EKalverinError("Only one statement can be run at a time");
            }
            Bind(statement, params);
            return statement;
        }
        const std::string message = sqlite3_errmsg(FConnection);
        static const std::string kNoSuchTable = "no such table: ";
        // The table is taken from the message, e.g. "no such table: main.orders" gives "orders".
        if (message.rfind(kNoSuchTable, 0) == 0) {
            std::string name = message.substr(kNoSuchTable.size());
            if (StartsWithText(name, "main.")) name.erase(0, 5);
            if (DeclareOnDemand(name)) continue;
        }
        throw EKalverinError(message);
    }
    throw EKalverinError("Cannot prepare the statement: " + sql);
}

void TDBFDatabase::Bind(sqlite3_stmt* statement, const TDBFParams& params) {
    // Without params, every parameter stays unbound, which SQLite treats as NULL.
    if (params.empty()) return;
    const int count = sqlite3_bind_parameter_count(statement);
    for (int i = 1; i <= count; ++i) {
        const std::string name = BareParamName(sqlite3_bind_parameter_name(statement, i));
        if (name.empty()) continue;
        // Both sides drop their mark and compare without case, so ":ID" takes a param named "@id";
        // the first match wins, and unmatched parameters stay NULL.
        for (const auto& param : params)
            if (SameText(BareParamName(param.Name.c_str()), name)) {
                BindVirtualValue(statement, i, param.Value);
                break;
            }
    }
}

long long TDBFDatabase::Execute(const std::string& sql, const TDBFParams& params) {
    ResetValueChanges();
    sqlite3_stmt* statement = Prepare(sql, params);
    // The difference in total changes counts every row the statement changed.
    const sqlite3_int64 before = sqlite3_total_changes64(FConnection);
    int rc;
    // Result rows are discarded; only the final code matters.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {}
    const sqlite3_int64 changes = sqlite3_total_changes64(FConnection) - before;
    if (rc != SQLITE_DONE) {
        const std::string message = sqlite3_errmsg(FConnection);
        // The statement is finalized and the tables flushed even on failure, so rows changed
        // before the error get written.
        sqlite3_finalize(statement);
        StatementDone();
        throw EKalverinError(message);
    }
    sqlite3_finalize(statement);
    StatementDone();
    return changes;
}

int64_t TDBFDatabase::InsertRecord(TDBFData& table, std::vector<TVirtualValue>& values) {
    const int64_t rowId = table.InsertRecord(values);
    TableChanged(&table);
    AddValueChanges(table.File().LastRecordChanges());
    const auto& fields = table.DescribeFields();
    // Generated values are written back into values, so an integer autoincrement field becomes
    // LastAutoIncValue; with several such fields, the last one wins.
    for (size_t i = 0; i < fields.size() && i < values.size(); ++i)
        if (fields[i].IsAutoIncrement && values[i].Kind == vkInteger)
            SetLastAutoIncValue(std::get<int64_t>(values[i].Value));
    return rowId;
}

void TDBFDatabase::StatementDone() {
    // Inside a transaction, changed tables stay pending until Commit or Rollback.
    if (FInTransaction) return;
    const std::string firstError = FirstErrorOfEach(FChanged, [](TDBFData* data) { data->Flush(); });
    // The set is cleared even when a flush fails, so the failed table is not flushed again by the
    // next statement.
    FChanged.clear();
    if (!firstError.empty()) throw EKalverinError(firstError);
}

void TDBFDatabase::ReleaseIdleTables() {
    // Any holder, a running transaction or a closed engine leaves everything open.
    if (FUses > 0 || FInTransaction || !FConnection) return;
    // Copied because DropDeclaration erases from FDeclared while the loop runs.
    const std::set<std::string> declared = FDeclared;
    for (const std::string& key : declared) DropDeclaration(key);
    const std::string firstError = FirstErrorOfEach(FDataSets, [](auto& entry) {
        if (entry.second->IsOpen()) entry.second->Close();
    });
    FChanged.clear();
    if (!firstError.empty()) throw EKalverinError(firstError);
}

void TDBFDatabase::StartTransaction() {
    // Every registered table starts its own transaction before the flag is set.
    for (auto& [key, data] : FDataSets) data->StartTransactionNoSQLite();
    FInTransaction = true;
}

void TDBFDatabase::Commit() {
    // The flag is cleared first, so a failed commit does not leave the connection in a
    // transaction.
    FInTransaction = false;
    const std::string firstError = FirstErrorOfEach(FDataSets, [](auto& entry) { entry.second->CommitNoSQLite(); });
    FChanged.clear();
    if (!firstError.empty()) throw EKalverinError(firstError);
}

void TDBFDatabase::Rollback() {
    FInTransaction = false;
    const std::string firstError = FirstErrorOfEach(FDataSets, [](auto& entry) {
        entry.second->RollbackNoSQLite();
        // After the rollback, Flush writes the restored state out to the files.
        entry.second->Flush();
    });
    FChanged.clear();
    if (!firstError.empty()) throw EKalverinError(firstError);
}

}  // namespace kalverin
