#pragma once
// TIncrementalRead: what an item with a watermark column reads and
// remembers. Before the rows are read it asks the source for the highest
// watermark and looks up the value remembered for the item (WatermarkStore.h):
// without one (the first run, another column, another source or destination
// folder, a destination table made by this run) every row is read; with one,
// only the rows above it up to the highest value. Changed rows are matched
// by the item's key (its UpdateKey, else the source table's primary key) and
// Upserted; a first run keeps Append or Replace. After the item's last
// commit, when every row read was written, the highest value is remembered.
// Rows deleted at the source are not seen. One object per item run; errors
// (a column that cannot serve, no key, a row window) raise EKalverinError
// before any row is read.

#include <string>
#include <vector>

#include "session/WatermarkStore.h"

namespace kalverin {

class TSourceOptions;
class TTableDestOptions;
class TConvertRowsSelectOptions;

// The watermark settings of the item about to run, given by the session.
struct TItemWatermark {
    std::string Column;        // empty: the item reads every row as usual
    std::string File;          // where the values are remembered; empty while the session has no file
    bool DestCreated = false;  // the destination table was made for this run
};

class TIncrementalRead {
public:
    void Configure(const TItemWatermark& settings);
    bool Active() const { return !settings_.Column.empty(); }

    // After the source and the destination options are prepared: narrows
    // the source's rows and sets the destination's load type and key.
    void Prepare(TSourceOptions& source, TTableDestOptions& dest, const TConvertRowsSelectOptions& rows);
    // The source's rows when the item started (-1: unknown or not incremental).
    long long SourceRows() const { return sourceRows_; }
    // Remembers the highest value read by Prepare (after the last commit).
    void Remember();
    // What the item should tell the log about its reading since the last call.
    std::vector<std::string> TakeNotes();

private:
    void Note(const std::string& text);
    TItemWatermark settings_;
    long long sourceRows_ = -1;
    std::string item_;  // the section of the item in the file
    bool remember_ = false;
    TWatermarkRecord record_;  // what Remember stores
    std::vector<std::string> notes_;
};

// The item's name in the watermark file: "schema.table -> DEST" (a query
// source is named by a digest of its text).
std::string WatermarkItemName(const TSourceOptions& source, const TTableDestOptions& dest);

}  // namespace kalverin
