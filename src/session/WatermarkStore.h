#pragma once
// The remembered watermarks of a session's incremental items, kept in a file
// of their own beside the session ("<session file>.watermarks", INI text):
// one section per item, named "source -> destination table", holding the
// watermark column, the highest value converted, and the source
// (server/database) and destination (folder) the rows went between. The file
// is written whole and atomically with mode 0600, so a crash leaves either
// the old or the new content. Reads and writes of one file are serialised
// under a lock, so items running at once may share it; failures raise
// EKalverinError naming the file.

#include <optional>
#include <string>

namespace kalverin {

struct TWatermarkRecord {
    std::string Column;
    std::string Value;
    std::string Source;  // "server,port/database" of the source the value was read from
    std::string Dest;    // the destination folder the rows were written into
    bool operator==(const TWatermarkRecord&) const = default;
};

// The file that remembers the watermarks of the session file `sessionFile`.
std::string WatermarkFileOf(const std::string& sessionFile);

// The record of `item` in `file`; nothing when the file or the item's
// section does not exist.
std::optional<TWatermarkRecord> FindWatermark(const std::string& file, const std::string& item);

// Stores the record of `item` in `file`, keeping every other item's record.
void SaveWatermark(const std::string& file, const std::string& item, const TWatermarkRecord& record);

}  // namespace kalverin
