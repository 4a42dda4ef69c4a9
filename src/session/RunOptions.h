#pragma once
// The two small models every session has: which rows are converted
// (TConvertRowsSelectOptions) and how many failed rows are tolerated and
// where the session log goes, and how many items may run at once
// (TConvertMiscOptions).

#include "session/DataConvertModel.h"

namespace kalverin {

class TConvertRowsSelectOptions : public TDataConvertModel {
    KALVERIN_CLASS(TConvertRowsSelectOptions)
public:
    std::string LoadRowsType;  // "All" or "Part"
    long long LoadRows = 0;    // rows to load with "Part"
    long long SkipRows = 0;
    // A source column whose value grows with every insert or change: later
    // runs read only the rows above the highest value converted (empty: every
    // row). Kept as "Watermark" only when set.
    std::string Watermark;

    // Whether only a window of rows is converted ("part" in any case).
    bool IsPart() const;

    void SaveToFile(TIniFile& ini, const std::string& section) const override;
    void LoadFromFile(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    std::string GetDescription() const override;
};

class TConvertMiscOptions : public TDataConvertModel {
    KALVERIN_CLASS(TConvertMiscOptions)
public:
    static constexpr long long DefaultErrorsToAllow = 50;
    // Items that may run at once; only a many-to-many session runs several.
    static constexpr int MaxJobs = 16;

    long long ErrorsToAllow = DefaultErrorsToAllow;
    std::string LogFile;
    // "Jobs": 1 (the default) runs the items one after another. The key is
    // written only when it is not 1 or the file has it already, so that the
    // files of sessions that never set it stay as they were.
    int Jobs = 1;
    // After each item: "Count" compares the rows converted with the rows the
    // destination holds, "Full" also compares every value; empty: no check.
    std::string Verify;

    void SaveToFile(TIniFile& ini, const std::string& section) const override;
    void LoadFromFile(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    std::string GetDescription() const override;
};

// "Count" or "Full" for those words in any letter case; empty for anything else.
std::string VerifyModeName(const std::string& text);

// The log file the wizard proposes: "yyyymmdd.log" in the per-user folder.
std::string DefaultSessionLogFile();

}  // namespace kalverin
