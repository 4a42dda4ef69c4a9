#pragma once
// TDBFDatabase: the private SQLite engine of one connection and its table
// registry. Every registered DBF table is a virtual table of the engine's
// in-memory database, declared when a statement first names it; row
// statements run through the engine, table statements change the registry.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbf/formats/DBFFormat.h"
#include "dbf/codec/DBFValueChanges.h"
#include "dbf/codec/VirtualValue.h"
#include "dbf/sql/DBFConnection.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kalverin {

class TDBFData;
class TDBFDatabase;

// Keeps a connection's table files open while it lives: an open cursor or a
// prepared statement holds one. It may outlive its database.
class TDBFTablesInUse {
public:
    explicit TDBFTablesInUse(TDBFDatabase& database);
    ~TDBFTablesInUse();
    TDBFTablesInUse(const TDBFTablesInUse&) = delete;
    TDBFTablesInUse& operator=(const TDBFTablesInUse&) = delete;

private:
    std::shared_ptr<TDBFDatabase*> database_;
};

struct TDBFFieldDescription;
// A field's column type as the engine declares it: "CHAR(50)",
// "NUMERIC(12, 2)", "DATE", ...
std::string DeclaredFieldType(const TDBFFieldDescription& field);

class TDBFDatabase {
public:
    TDBFDatabase(const std::string& path, int codePage);
    ~TDBFDatabase();
    TDBFDatabase(const TDBFDatabase&) = delete;
    TDBFDatabase& operator=(const TDBFDatabase&) = delete;

    const std::string& Path() const { return FPath; }
    int CodePage() const { return FCodePage; }
    // The format CREATE TABLE gives new tables.
    TDBFFormat NewTableFormat() const { return FNewTableFormat; }
    void SetNewTableFormat(TDBFFormat format) { FNewTableFormat = format; }
    // The single-key index files (itNTX, itNDX) new indexes of dBASE III and
    // HiPerSix tables get.
    TIndexFileType NewIndexType() const { return FNewIndexType; }
    void SetNewIndexType(TIndexFileType type) { FNewIndexType = type; }
    // Whether CREATE TABLE names new files in lower case ("customers.dbf").
    bool LowerCaseFileNames() const { return FLowerCaseFileNames; }
    void SetLowerCaseFileNames(bool lower) { FLowerCaseFileNames = lower; }

    // Opens the engine's in-memory database and registers the module.
    void Open();
    // Drops every virtual table, empties the registry and closes the engine.
    void Close();
    sqlite3* Handle() const { return FConnection; }
    // Ends the statement running now (from any thread); a scan that started
    // before it fails with "interrupted" too.
    void Interrupt();
    uint64_t Interrupts() const { return FInterrupts; }

    // Registers `fileName` (full path) as table `name`; fails with "Table %s
    // already registered" or "Table name cannot be empty".
    void RegisterTable(const std::string& name, const std::string& fileName);
    void UnregisterTable(const std::string& name);
    // The table of that name (case-insensitive), or null. Table files that
    // appeared in the folder after it was opened (made by another connection
    // of the folder) are registered when looked for by name or listed; a
    // table whose file another program deleted is forgotten then, unless it
    // is open or a transaction runs.
    TDBFData* FindTable(const std::string& name) const;
    std::vector<std::string> TableNames() const;
    // The zero-based number of `field` in registered table `table` (the
    // table is opened for the lookup and closed again if it was not open);
    // -1 when the field does not exist; "Table %s not found" without table.
    int FieldNumber(const std::string& table, const std::string& field);

    // Runs a row statement; returns the rows it changed.
    long long Execute(const std::string& sql, const TDBFParams& params);
    // Prepares a row statement with its parameters bound.
    sqlite3_stmt* Prepare(const std::string& sql, const TDBFParams& params);
    // Binds named parameters into a prepared statement (names without
    // regard to case, ":", "@" or "$" marks ignored).
    static void Bind(sqlite3_stmt* statement, const TDBFParams& params);
    // After a statement: flushes the tables it changed (outside a transaction).
    void StatementDone();

    // The connection's transaction over every registered table.
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const { return FInTransaction; }

    // Closes every table file (other programs may then open the tables) when
    // nothing uses them: no cursor or prepared statement holds them and no
    // transaction is open. The tables' declarations go too, so that the
    // next statement reads each table's fields afresh from its file.
    void ReleaseIdleTables();

    // Called by the virtual tables.
    void TableChanged(TDBFData* table) { FChanged.insert(table); }
    // Appends a record to registered table `table` (one value per field;
    // the values it generates are written back into `values`) and keeps the
    // running statement's account of it: the table counts as changed, what
    // the values lost is added to ValueChanges, and a generated
    // autoincrement value becomes LastAutoIncValue. Returns the record's row
    // id. The one insert path of the engine's tables and of direct appends.
    int64_t InsertRecord(TDBFData& table, std::vector<TVirtualValue>& values);
    // What the values stored by the running statement lost on their way in;
    // reset when a statement starts.
    void AddValueChanges(const TDBFValueChanges& changes) { FValueChanges += changes; }
    void ResetValueChanges() {
        FValueChanges = {};
        FUnchangedEdits = 0;
    }
    // Records an UPDATE matched whose bytes stayed as they were, since ResetValueChanges.
    void AddUnchangedEdit() { ++FUnchangedEdits; }
    long long UnchangedEdits() const { return FUnchangedEdits; }
    const TDBFValueChanges& ValueChanges() const { return FValueChanges; }
    void SetLastAutoIncValue(int64_t value) { FLastAutoIncValue = value; }
    int64_t LastAutoIncValue() const { return FLastAutoIncValue; }
    // The engine's column list of a registered table ("CREATE TABLE x(...)").
    std::string DeclareTable(TDBFData& table);

private:
    friend class TDBFTablesInUse;

    // Declares the virtual table of a registered name the first time a
    // statement names it; false when the name is not registered.
    bool DeclareOnDemand(const std::string& name);
    void DropDeclaration(const std::string& name);
    void Exec(const std::string& sql);
    // Registers the folder's table files not registered yet (`only`: the one of that name).
    void RegisterArrivedTables(const std::string& only) const;
    // Unregisters `table` when its file is gone and nothing holds it; true then.
    bool ForgetIfVanished(TDBFData& table) const;

    std::string FPath;
    int FCodePage;
    TDBFFormat FNewTableFormat = TDBFFormat::dfdBaseVII;
    TIndexFileType FNewIndexType = TIndexFileType::itNTX;
    bool FLowerCaseFileNames = false;
    sqlite3* FConnection = nullptr;
    std::atomic<uint64_t> FInterrupts{0};
    // Registry: upper-case name -> table.
    std::map<std::string, std::unique_ptr<TDBFData>> FDataSets;
    std::set<std::string> FDeclared;  // upper-case names with a virtual table
    std::set<TDBFData*> FChanged;
    bool FInTransaction = false;
    int64_t FLastAutoIncValue = 0;
    TDBFValueChanges FValueChanges;
    long long FUnchangedEdits = 0;
    // What holds the tables open (TDBFTablesInUse), and the pointer they
    // reach the database through, emptied when the database goes.
    int FUses = 0;
    std::shared_ptr<TDBFDatabase*> FSelf = std::make_shared<TDBFDatabase*>(this);
};

}  // namespace kalverin
