#pragma once
// TItemVerifier: after an item, proves that the destination holds what the
// source held. "Count" compares the rows of the source that were converted
// (the table or query, narrowed to the row window) with the rows the
// destination table holds from this item; "Full" also compares every value
// and then checks the table's indexes and memo pointers as CHECK TABLE does.
// Rows of a keyed load (Update, Upsert) are matched by their key. Other
// loads match rows by position (an Append from where the table ended before
// the item): each side is summed up on its own, a count and a digest of
// whole rows (blind to the order of the rows, not to a value that moved to
// another row), and only when the sums differ are both sides read again side
// by side to name the first differing row and column. Items that load one
// table together are verified once, after the last of them, against all
// their sources in turn. The source is read through a connection of the
// verifier's own, opened with the source logon's settings; the destination
// through the store's connection, never through the writer. Values are
// compared as the destination can hold them: trailing blanks of texts, NULL
// as a blank text or binary value, a GUID in braces, a float rounded to its
// field's decimals (a binary double as it is), a date-time to the
// millisecond (as the store reads it back), a date field's day. Called from
// one thread; it reads the source on a thread of its own meanwhile. Stop and
// CancelSource may come from any other thread: Stop ends the comparison at
// its next row, CancelSource also cancels the verifier's source statement
// (for a server that stopped sending). The factories are the caller's and
// outlive the verifier.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "session/VerifyRows.h"

namespace kalverin {

class TDBObjectFactory;
class TSourceOptions;
class TTableDestOptions;
class TConvertRowsSelectOptions;
class TUniConnection;

class TItemVerifier {
public:
    // `mode` is "Count" or "Full".
    TItemVerifier(std::string mode, TDBObjectFactory& source, TDBObjectFactory& dest);
    ~TItemVerifier();

    // Before a converting item: where the rows an Append adds will start.
    void BeforeItem(const TTableDestOptions& dest);
    // Empty when the destination holds the source's rows; else one line
    // saying what differs ("row 7, column name: source 'x', destination 'y'").
    // `loadType` is the item's load type; "None" verifies without a conversion
    // (by key when the item has one, else the whole table by position).
    // Before the last of several items into one table: empty, the item kept
    // for the last one's comparison (Defers tells such an item).
    std::string Verify(TSourceOptions& source, TTableDestOptions& dest, const TConvertRowsSelectOptions& rows,
                       const std::string& loadType);
    // Whether the item into `dest` is verified with the last of the items
    // that load its table, not on its own.
    static bool Defers(const TTableDestOptions& dest);
    // Ends a running Verify (it raises "stopped") and every later one.
    void Stop();
    // Stop, and cancels the statement the verifier runs on the source.
    void CancelSource();

private:
    // The row comparison of Verify; Full then also checks the table's
    // indexes and memo pointers (CHECK TABLE).
    std::string VerifyRows(TSourceOptions& source, TTableDestOptions& dest, const TConvertRowsSelectOptions& rows,
                           const std::string& loadType);
    // Empty when the destination's rows by position are `columns` of the
    // source's; else the first row and column that differ, or what the
    // digests of the rows after it say.
    std::string FirstDifference(TRowStream& sourceRows, TRowStream& destRows, const std::vector<TColumnPair>& columns,
                                const std::vector<std::string>& fields, long long destSkip);
    // Empty when CHECK TABLE finds the destination table's indexes and memo
    // pointers whole (or the destination is no DBF folder); else what it found.
    std::string CheckTable(const TTableDestOptions& dest);
    TUniConnection& SourceConnection();
    void ThrowIfStopped() const;

    std::string mode_;
    TDBObjectFactory& source_;
    TDBObjectFactory& dest_;
    std::mutex connectionMutex_;  // guards sourceConnection_ against a CancelSource meanwhile
    std::unique_ptr<TUniConnection> sourceConnection_;
    std::atomic<bool> stopped_{false};
    long long rowsBefore_ = 0;
    // The check of the table Full makes after the rows, when the row
    // comparison made it already (meanwhile, while the source was read).
    bool tableChecked_ = false;
    std::string tableCheck_;
    // The items so far into a table that several items load: the table
    // holds their rows, committed, only after the last of them, which then
    // compares it with them all. The fields the first item writes, and
    // whether a later one writes others.
    std::vector<TRowsToRead> sharedSources_;
    std::vector<std::string> sharedFields_;
    bool sharedFieldsDiffer_ = false;
};

}  // namespace kalverin
