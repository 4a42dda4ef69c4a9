#pragma once
// TDBFWriter: the database writer of a DBF destination. Besides the generic
// writer it does the store's own parts of the load types:
// - "Replace" writes into a new table beside the old one (same structure,
//   tags and autoincrement counters) and swaps it in when the work is kept;
//   an abandoned or interrupted Replace leaves the old table, memo and index
//   as they were (the swap survives a kill between its renames: the store
//   finishes or undoes it when it next opens the folder).
// - "Upsert" runs a prepared update and, when it changed no row, a prepared
//   insert, both with parameters.
// - changed values the store reports (code page "?", cut texts) are counted.
// Used by one thread; failures are raised as for TUniDBWriter.

#include <memory>
#include <string>

#include "engine/DBWriter.h"

namespace kalverin {

class TDBFWriter : public TUniDBWriter {
    KALVERIN_CLASS(TDBFWriter)
public:
    TDBFWriter();
    ~TDBFWriter() override;

    void SetValue(int index, const std::string& text) override;
    void Write() override;
    void PrepareStatement() override;
    void FinishStatement() override;
    void AfterWork() override;
    std::string AbandonWork() noexcept override;
    long long TakeChangedValues() override;

    // The table name the rows go into (a new table while a Replace runs).
    const std::string& WorkTable() const { return workTable_; }

private:
    std::string workTable_;
};

}  // namespace kalverin
