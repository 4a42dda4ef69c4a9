/*
 * Reads, writes, compares and describes the row-selection and miscellaneous session options in one
 * ini section. Values are normalised on load: the watermark is trimmed, the job count is clamped
 * and the verify mode is reduced to a known word.
 */
#include "session/RunOptions.h"

#include <algorithm>
#include <ctime>

#include "base/IniFile.h"
#include "base/TextUtil.h"
#include "base/UserFolders.h"
#include "session/SessionValues.h"

namespace kalverin {

// Letter case is ignored: "Part", "PART" and "part" all count.
bool TConvertRowsSelectOptions::IsPart() const { return LowerAscii(LoadRowsType) == "part"; }

void TConvertRowsSelectOptions::SaveToFile(TIniFile& ini, const std::string& section) const {
    WriteSessionText(ini, section, "LoadRowsType", LoadRowsType);
    // LoadRows is stored as 0 unless the type is part, so a leftover count is not saved.
    WriteSessionInteger(ini, section, "LoadRows", IsPart() ? LoadRows : 0);
    WriteSessionInteger(ini, section, "SkipRows", SkipRows);
    // A key left from an earlier save would bring the watermark back.
    if (Trim(Watermark).empty()) ini.DeleteKey(section, "Watermark");
    else WriteSessionText(ini, section, "Watermark", Trim(Watermark));
}

void TConvertRowsSelectOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
    LoadRowsType = ReadSessionText(ini, section, "LoadRowsType");
    LoadRows = ReadSessionInteger(ini, section, "LoadRows", 0);
    SkipRows = ReadSessionInteger(ini, section, "SkipRows", 0);
    Watermark = Trim(ReadSessionText(ini, section, "Watermark"));
}

bool TConvertRowsSelectOptions::Equals(const TDataConvertModel& other) const {
    const auto& o = SameClass(*this, other);
    // Mirrors SaveToFile: LoadRows counts only for a part selection and the watermark is compared
    // trimmed, so models equal here save the same values. LoadRowsType itself is compared with
    // letter case.
    return LoadRowsType == o.LoadRowsType && (IsPart() ? LoadRows : 0) == (o.IsPart() ? o.LoadRows : 0) &&
           SkipRows == o.SkipRows && Trim(Watermark) == Trim(o.Watermark);
}

std::string TConvertRowsSelectOptions::GetDescription() const {
    return "LoadRowsType: " + LoadRowsType + ", LoadRows: " + std::to_string(LoadRows) +
           ", SkipRows: " + std::to_string(SkipRows) + (Watermark.empty() ? "" : ", Watermark: " + Watermark);
}

void TConvertMiscOptions::SaveToFile(TIniFile& ini, const std::string& section) const {
    WriteSessionInteger(ini, section, "ErrorsToAllow", ErrorsToAllow);
    WriteSessionText(ini, section, "LogFile", LogFile);
    // Example: Jobs 1 on a file without the key writes nothing; Jobs 1 on a file holding "Jobs=4"
    // overwrites it with 1.
    if (Jobs != 1 || ini.ValueExists(section, "Jobs")) WriteSessionInteger(ini, section, "Jobs", Jobs);
    // Written only when set: files of sessions without it stay as they were.
    if (!Verify.empty()) WriteSessionText(ini, section, "Verify", Verify);
}

void TConvertMiscOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
    ErrorsToAllow = ReadSessionInteger(ini, section, "ErrorsToAllow", DefaultErrorsToAllow);
    LogFile = ReadSessionText(ini, section, "LogFile");
    // A number outside 1 to MaxJobs is taken as the nearest of the two.
    const long long jobs = ReadSessionInteger(ini, section, "Jobs", 1);
    // Example: 0 or a negative number becomes 1, and 40 becomes MaxJobs (16).
    Jobs = static_cast<int>(std::clamp<long long>(jobs, 1, MaxJobs));
    // An unknown or misspelled mode loads as empty, which turns verification off.
    Verify = VerifyModeName(ReadSessionText(ini, section, "Verify"));
}

bool TConvertMiscOptions::Equals(const TDataConvertModel& other) const {
    const auto& o = SameClass(*this, other);
    return ErrorsToAllow == o.ErrorsToAllow && LogFile == o.LogFile && Jobs == o.Jobs && Verify == o.Verify;
}

std::string TConvertMiscOptions::GetDescription() const {
    return "ErrorsToAllow: " + std::to_string(ErrorsToAllow) + ", LogFile: " + LogFile +
           (Jobs != 1 ? ", Jobs: " + std::to_string(Jobs) : "") + (Verify.empty() ? "" : ", Verify: " + Verify);
}

std::string VerifyModeName(const std::string& text) {
    const std::string word = Trim(text);
    // Returns one fixed spelling so that later comparisons can be exact.
    if (SameText(word, "count")) return "Count";
    if (SameText(word, "full")) return "Full";
    return {};
}

std::string DefaultSessionLogFile() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills a struct owned by the caller rather than a shared static one.
    localtime_r(&now, &local);
    // Eight digits and the terminator fit well within 16 bytes.
    char name[16];
    std::strftime(name, sizeof name, "%Y%m%d", &local);
    // The date text is appended directly to the path that UserAppFolder returns.
    return UserAppFolder() + name + ".log";
}

}  // namespace kalverin
