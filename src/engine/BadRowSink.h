#pragma once
// TBadRowSink: where the row loop puts the source rows that failed (the bad
// file). Bound to the item's reader once the reader is open; WriteCurrentRow
// copies the reader's current row. A failure to write is kept as an error
// text (TakeError) for the log and the item's result, and never stops the
// loop. Used by one thread.

#include <string>

namespace kalverin {

class TDataReader;

class TBadRowSink {
public:
    virtual ~TBadRowSink() = default;
    // Takes the reader's bad file name, column names and column count.
    virtual void Bind(TDataReader* reader) = 0;
    // Forgets the rows written for an earlier item.
    virtual void StartCreate() = 0;
    // Copies the reader's current row (opening the file at the first row).
    virtual void WriteCurrentRow() = 0;
    // Closes the file; deletes it when no row was written in this item.
    virtual void Close() = 0;
    virtual bool HasBadRows() const = 0;
    virtual std::string BadFilePath() const = 0;
    // The text of the last failure to create or write the file, emptied by the call.
    virtual std::string TakeError() = 0;
};

}  // namespace kalverin
