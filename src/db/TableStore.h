#pragma once
// TTableStore: what a provider that keeps its tables as files it writes
// itself (the DBF store) offers a writer besides SQL statements: prepared row
// statements that report the values they changed, rows appended straight
// into a table, a table told to refuse changed values, and a table's rows
// replaced all at once through a copy. A driver session hands it out
// (TUniDriverSession::TableStore); it lives as long as that session and is
// used by the session's thread. Failures raise EKalverinError with the
// store's message.

#include <memory>
#include <string>
#include <vector>

#include "dbf/codec/DBFValueChanges.h"
#include "dbf/codec/VirtualValue.h"

namespace kalverin {

// One row statement (INSERT, UPDATE or a key's row count) prepared once and
// run once per row.
class TStoreStatement {
public:
    virtual ~TStoreStatement() = default;
    // Runs the statement with `values`, one for each parameter name given to
    // TTableStore::Prepare, in that order. The values are lent to the store
    // for the call and are back in place when it returns or raises. Returns
    // the rows the statement changed (an UPDATE counts every row it matched).
    virtual long long Execute(std::vector<TVirtualValue>& values) = 0;
    // What the values stored by the last Execute lost on their way into the
    // table (code page "?", cut texts, rounded numbers).
    virtual const TDBFValueChanges& ValueChanges() const = 0;
    // Of the rows the last Execute changed, those that stayed byte for byte
    // as they were.
    virtual long long UnchangedRows() const = 0;
};

// Appends rows to one table straight through the store, without the SQL
// engine; a row stored this way is the same as one a plain INSERT of the
// same values stores.
class TStoreAppender {
public:
    virtual ~TStoreAppender() = default;
    // Appends one record; `values` (one per column named when the appender
    // was made, moved from) are left unspecified.
    virtual void Append(std::vector<TVirtualValue>& values) = 0;
    // What the values of the last Append lost on their way into the table.
    virtual const TDBFValueChanges& ValueChanges() const = 0;
};

// The rows of one key found and changed straight through the store, without
// the SQL engine: what the UPDATE keyed by that column does, row by row.
class TStoreKeyedRows {
public:
    virtual ~TStoreKeyedRows() = default;
    // Finds the live rows whose key equals the key among `values` (one per
    // column named when it was made). False, with nothing found, when only
    // the SQL statement can compare this key: the row then takes it.
    virtual bool Find(const std::vector<TVirtualValue>& values) = 0;
    virtual long long Found() const = 0;
    // Gives the rows Find found the values of the other columns (copied);
    // returns the rows changed, as the UPDATE counts them.
    virtual long long Update(const std::vector<TVirtualValue>& values) = 0;
    // What the values of the last Update lost on their way into the table.
    virtual const TDBFValueChanges& ValueChanges() const = 0;
    // Of the rows the last Update changed, those that stayed as they were.
    virtual long long UnchangedRows() const = 0;
};

// One registered table, as long as it stays registered.
class TStoreTable {
public:
    virtual ~TStoreTable() = default;
    virtual const std::string& FileName() const = 0;
    // A table that refuses changed values fails the write of a value it
    // would have to change (a strict writer) instead of storing it changed.
    virtual void SetRefuseValueChanges(bool refuse) = 0;
    // A table told not to name changed values only counts them: the values
    // before and after are not made for a caller that would drop them.
    virtual void SetNameValueChanges(bool name) = 0;
    // The value the table refused last; its Field is empty when there is none.
    virtual const TDBFValueChange& LastRefusal() const = 0;
};

// The rows of a table replaced all at once: they are written into an empty
// copy of the table (same fields, tags and autoincrement counters), which
// takes the old table's place on Commit. Until then, and after Discard, the
// old table, memo and index stay as they were.
class TStoreReplacement {
public:
    virtual ~TStoreReplacement() = default;
    virtual bool Active() const = 0;
    // The registered name of the copy the rows go into.
    virtual const std::string& WorkName() const = 0;
    // Swaps the copy in (its rows are committed); the table is registered
    // again under its own name.
    virtual void Commit() = 0;
    // Removes the copy and leaves the old table. Never raises.
    virtual void Discard() noexcept = 0;
};

class TTableStore {
public:
    virtual ~TTableStore() = default;
    // The folder whose files are the tables.
    virtual std::string Folder() const = 0;
    // The registered table `name`; nullptr when there is none.
    virtual std::unique_ptr<TStoreTable> FindTable(const std::string& name) = 0;
    // Prepares a row statement whose parameters are `paramNames` (as they
    // stand in the SQL text after their colon).
    virtual std::unique_ptr<TStoreStatement> Prepare(const std::string& sql,
                                                     const std::vector<std::string>& paramNames) = 0;
    // An appender for the registered table `table` whose rows give values
    // for `columns` (field names, without regard to case; the other fields
    // get NULL). Raises when the table is not registered or a name is not
    // one of its fields.
    virtual std::unique_ptr<TStoreAppender> OpenAppender(const std::string& table,
                                                         const std::vector<std::string>& columns) = 0;
    // The rows of registered table `table`, whose rows give values for
    // `columns`, found by the columns `keyColumns`; nullptr when the store
    // cannot look that key up itself (no index tag narrows it): the
    // statements then serve.
    virtual std::unique_ptr<TStoreKeyedRows> OpenKeyedRows(const std::string& table,
                                                           const std::vector<std::string>& columns,
                                                           const std::vector<size_t>& keyColumns) = 0;
    // Makes and registers the empty copy of the registered table `table`.
    virtual std::unique_ptr<TStoreReplacement> BeginReplace(const std::string& table) = 0;
};

}  // namespace kalverin
