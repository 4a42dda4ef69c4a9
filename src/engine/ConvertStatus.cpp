/*
 * Resets a conversion's status and turns its counters into the texts that outputers show. These
 * are grouped digits, the row-count summary, notes on rows kept after a failure or held by their
 * key, and elapsed time as hh:mm:ss.
 */
#include "engine/ConvertStatus.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace kalverin {

void TConvertStatus::Reset() {
    ConvertedRows = 0;
    ReadRows = 0;
    Rows = {};
    ErrorRows = 0;
    KeyHeldRows = 0;
    // -1 marks an item that reads every row, so RowCountsText leaves out the watermark part unless
    // an incremental item sets a count.
    WatermarkSkipped = -1;
    Changes.Clear();
    ChangeLines.clear();
    Message.clear();
    LastError.clear();
    StartTime = NowMilliseconds();
}

std::string GroupDigits(long long value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    // Commas go in from the right every three digits. For "1234567" the loop inserts at 4 and then
    // at 1, giving "1,234,567".
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
    return value < 0 ? "-" + digits : digits;
}

std::string RowCountsText(const TConvertStatus& s) {
    const TRowCounts& r = s.Rows;
    // The inserted, updated and unchanged breakdown shows for Update and Upsert loads, or for any
    // load that counted a keyed outcome.
    const bool keyed = s.LoadType == "Update" || s.LoadType == "Upsert" || r.Updated + r.Unchanged + r.NotMatched > 0;
    std::string text = "Rows read: " + GroupDigits(s.ReadRows) + "; written: " + GroupDigits(r.Written());
    if (keyed)
        text += " (inserted " + GroupDigits(r.Inserted) + ", updated " + GroupDigits(r.Updated) + ", unchanged " +
                GroupDigits(r.Unchanged) + ")";
    // Not-matched is always listed for Update, even at zero, because there it means source keys
    // the table lacked.
    if (r.NotMatched > 0 || s.LoadType == "Update") text += "; not matched: " + GroupDigits(r.NotMatched);
    text += "; failed: " + GroupDigits(s.ErrorRows);
    if (r.MultiMatched > 0) text += "; keys that matched several rows: " + GroupDigits(r.MultiMatched);
    if (s.WatermarkSkipped >= 0) text += "; skipped by the watermark: " + GroupDigits(s.WatermarkSkipped);
    return text;
}

std::string KeptRowsText(const TConvertStatus& s) {
    const long long kept = s.Rows.Written();
    if (kept <= 0) return {};
    std::string text =
        GroupDigits(kept) + (kept == 1 ? " row was" : " rows were") + " written and kept before the failure";
    if (s.LoadType == "Append") text += "; an Append rerun would add them again";
    return text + ".";
}

std::string KeyHeldText(const TConvertStatus& s) {
    if (s.KeyHeldRows <= 0) return {};
    return GroupDigits(s.KeyHeldRows) +
           " rows already in the table under their key: Replace or Upsert refreshes a table each run";
}

double NowMilliseconds() {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1000.0;
}

std::string FormatElapsed(double milliseconds) {
    long long seconds = std::llround(milliseconds / 1000.0);
    if (seconds < 0) seconds = 0;
    char text[48];
    // For 3725400 ms, 3725 seconds gives "01:02:05". %.2lld pads each part to two digits and does
    // not cap the hours.
    std::snprintf(text, sizeof text, "%.2lld:%.2lld:%.2lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

}  // namespace kalverin
