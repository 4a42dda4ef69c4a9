/*
 * Reads and writes per-item watermark records, each kept as one section of an INI file with four
 * keys. Both entry points first reject an item name the INI text could not carry. They then take
 * one process-wide mutex, so calls on different files also wait for each other. FindWatermark
 * treats a section without a column or a value as absent. SaveWatermark loads the file, sets the
 * item's four keys and saves it with mode 0600.
 */
#include "session/WatermarkStore.h"

#include <mutex>

#include "base/Error.h"
#include "base/IniFile.h"
#include "session/SessionValues.h"

namespace kalverin {

namespace {

// A function-local static, so the one mutex exists from first use and is shared by every file this
// code touches.
std::mutex& StoreLock() {
    static std::mutex lock;
    return lock;
}

// A section name the INI text can carry: no brackets, no line breaks.
void CheckItemName(const std::string& item, const std::string& file) {
    // An empty name is refused as well, since it could not name a section.
    if (item.empty() || item.find_first_of("[]\r\n") != std::string::npos)
        throw EKalverinError("The watermark of \"" + item + "\" cannot be kept in \"" + file +
                             "\": the item's name holds a bracket or a line break.");
}

}  // namespace

std::string WatermarkFileOf(const std::string& sessionFile) {
    // An empty session file gives an empty name rather than a bare ".watermarks".
    return sessionFile.empty() ? std::string() : sessionFile + ".watermarks";
}

std::optional<TWatermarkRecord> FindWatermark(const std::string& file, const std::string& item) {
    CheckItemName(item, file);
    std::lock_guard<std::mutex> guard(StoreLock());
    const TIniFile ini(file, false);
    if (!ini.SectionExists(item)) return std::nullopt;
    TWatermarkRecord record;
    record.Column = ReadSessionText(ini, item, "Column");
    record.Value = ReadSessionText(ini, item, "Value");
    record.Source = ReadSessionText(ini, item, "Source");
    record.Dest = ReadSessionText(ini, item, "Dest");
    // A section that lacks Column or Value, for example one with only Source, counts as no
    // watermark at all.
    if (record.Column.empty() || record.Value.empty()) return std::nullopt;
    return record;
}

void SaveWatermark(const std::string& file, const std::string& item, const TWatermarkRecord& record) {
    CheckItemName(item, file);
    std::lock_guard<std::mutex> guard(StoreLock());
    TIniFile ini(file, false);
    WriteSessionText(ini, item, "Column", record.Column);
    WriteSessionText(ini, item, "Value", record.Value);
    WriteSessionText(ini, item, "Source", record.Source);
    WriteSessionText(ini, item, "Dest", record.Dest);
    // The mode is set before Save so that the file it writes gets 0600.
    ini.SetFileMode(0600);
    ini.Save();
}

}  // namespace kalverin
