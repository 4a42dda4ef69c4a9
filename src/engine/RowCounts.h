#pragma once
// TRowCounts: what the rows of an item did to the destination, one count
// per source row, and the one-line account of an item's rows that the log,
// the command line and the run page all show. Plain values; no failures.

#include <string>

namespace kalverin {

// What the rows a writer stored did to the destination, one count per
// source row. A writer that cannot tell reports nothing; the row loop then
// counts each row it wrote as inserted.
struct TRowCounts {
    long long Inserted = 0;
    long long Updated = 0;       // the key matched and the record changed
    long long Unchanged = 0;     // the key matched a record that already held the values
    long long NotMatched = 0;    // Update only: the key matched nothing, nothing was written
    long long MultiMatched = 0;  // the key matched more than one destination row

    long long Written() const { return Inserted + Updated + Unchanged; }
    bool Empty() const { return Written() == 0 && NotMatched == 0 && MultiMatched == 0; }
    TRowCounts& operator+=(const TRowCounts& o) {
        Inserted += o.Inserted;
        Updated += o.Updated;
        Unchanged += o.Unchanged;
        NotMatched += o.NotMatched;
        MultiMatched += o.MultiMatched;
        return *this;
    }
};

struct TConvertStatus;

// "Rows read: 1,000; written: 990 (inserted 10, updated 975, unchanged 5); failed: 10", with
// "not matched" for an Update, the keys that matched several rows when there are any, and the
// rows an incremental item left unread ("skipped by the watermark: 9,000").
std::string RowCountsText(const TConvertStatus& status);
// "250,500 rows were written and kept before the failure; an Append rerun would add them again."
// for an item that failed after writing rows; empty when none stayed.
std::string KeptRowsText(const TConvertStatus& status);
// "4 rows already in the table under their key: Replace or Upsert refreshes a table each run"
// for an item whose rows the destination refused because it holds their keys; empty when none was.
std::string KeyHeldText(const TConvertStatus& status);
// 1234567 as "1,234,567".
std::string GroupDigits(long long value);

}  // namespace kalverin
