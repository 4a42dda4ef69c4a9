#pragma once
// TDBFWriter: the database writer of a DBF destination. Besides the generic
// writer it does the store's own parts of the load types:
// - "Replace" writes into a new table beside the old one (same structure,
//   tags and autoincrement counters) and swaps it in when the work is kept;
//   an abandoned or interrupted Replace leaves the old table, memo and index
//   as they were (the swap survives a kill between its renames: the store
//   finishes or undoes it when it next opens the folder).
// - "Upsert" runs a prepared update and, when it changed no row, a prepared
//   insert, both with parameters. A key of several fields matches on all of
//   them. A key that matches several rows changes them all and is counted
//   and logged; in strict mode the row fails instead, before any change.
// - every row is counted as inserted, updated, unchanged or not matched.
// - a plain insert still prepares its statement (which checks the table and
//   its fields) but appends the rows straight into the table; likewise a
//   plain Update or Upsert whose key an index tag narrows (a tag on a key
//   field, or one built from key fields only) finds and changes its rows
//   through the store's own lookup, and takes
//   the statements only for a key the store cannot compare itself.
// - changed values the store reports (code page "?", cut texts) are counted;
//   a strict writer has the table refuse them, which fails the row.
// Used by one thread; failures are raised as for TUniDBWriter.

#include <memory>
#include <string>

#include "engine/DBWriter.h"

namespace kalverin {

class TTableStore;
struct TDBFWriterState;

class TDBFWriter : public TUniDBWriter {
    KALVERIN_CLASS(TDBFWriter)
public:
    TDBFWriter();
    ~TDBFWriter() override;

    // Also refuses a destination folder or table file that cannot be written.
    void CheckBeforeWork() override;
    void PrepareStatement() override;
    void FinishStatement() override;
    void AfterWork() override;
    std::string AbandonWork() noexcept override;
    void Cleanup() noexcept override;
    void TakeValueChanges(TValueChanges& into) override;
    TRowCounts TakeRowCounts() override;
    std::vector<std::string> TakeNotes() override;

    // Whether Update and Upsert may find their rows through the store's own
    // key lookup (the default) or always run their statements; both store
    // the same rows.
    void SetStoreKeyLookup(bool use) { storeKeyLookup_ = use; }

    // The registered table the rows go into (the copy while a Replace runs).
    const std::string& WorkTable() const { return workTable_; }

protected:
    void BeginReplace() override;
    void ExecuteRow() override;
    void CommitAndContinue() override;
    std::string CurrentSQL() const override;

private:
    // The destination's own row writing; raises for a connection that has none.
    TTableStore& Store();
    // The row's update and/or insert, or its append.
    void ExecuteStatements();
    // The row's update or upsert through the store's own key lookup; false
    // when the row needs the statements (nothing was written then).
    bool ExecuteKeyed();
    // Every written field takes its parameter as it is (no expression).
    bool PlainValues() const;
    // The registered name of the table the rows go into.
    std::string WorkTableName() const;
    // The row's dates and date-times as the text the table gives for their
    // fields ("yyyy-mm-dd", "yyyy-mm-dd hh:nn:ss[.zzz]"), so that a key
    // matches its stored value however the source wrote it (".5" for half a
    // second, digits past the milliseconds the field keeps, a time of day in
    // a date field). The table stores from that text what it stores from
    // the value's own.
    void DatesAsTheTableShowsThem();
    // "key ORDERID=1000, LINENO=2 matched 3 rows" for the current row.
    std::string KeyText(long long matched) const;

    std::unique_ptr<TDBFWriterState> state_;
    std::string workTable_;
    bool storeKeyLookup_ = true;
};

}  // namespace kalverin
