#pragma once
// TDBFPreparedStatement: one row statement prepared once and run many times
// with different parameters (the writer's INSERT, UPDATE and DELETE).

#include <memory>
#include <string>
#include <vector>

#include "dbf/codec/DBFValueChanges.h"
#include "dbf/sql/DBFConnection.h"
#include "dbf/sql/DBFDatabase.h"

struct sqlite3_stmt;

namespace kalverin {

class TDBFDatabase;

class TDBFPreparedStatement {
public:
    TDBFPreparedStatement(TDBFDatabase& database, const std::string& sql);
    ~TDBFPreparedStatement();
    TDBFPreparedStatement(const TDBFPreparedStatement&) = delete;
    TDBFPreparedStatement& operator=(const TDBFPreparedStatement&) = delete;

    // Binds `params` (by name, without regard to case; parameters not given
    // are NULL) and runs the statement; returns the rows it changed.
    long long Execute(const TDBFParams& params);
    // What the values stored by the last Execute lost on their way into
    // the table: how many had characters the table's code page cannot hold
    // (stored as "?") and how many character values were cut to their
    // field's length. Read it after each Execute for the row it stored.
    const TDBFValueChanges& ValueChanges() const { return changes_; }
    // Of the rows the last Execute changed (an UPDATE counts every row it
    // matched), those whose record stayed byte for byte as it was.
    long long UnchangedRows() const { return unchanged_; }

private:
    // Finds the statement's positions of each parameter; a run with the
    // same names as the last one reuses them.
    void MatchParams(const TDBFParams& params);

    TDBFDatabase& database_;
    // Holds the tables open until the statement is gone (after statement_).
    TDBFTablesInUse inUse_;
    sqlite3_stmt* statement_ = nullptr;
    // The statement's parameter names without their marks, by position - 1.
    std::vector<std::string> names_;
    std::vector<std::string> matchedNames_;    // the parameter names MatchParams saw last
    std::vector<std::vector<int>> positions_;  // their positions, by parameter
    bool allBound_ = false;                    // every position has a parameter of those names
    TDBFValueChanges changes_;
    long long unchanged_ = 0;
};

}  // namespace kalverin
