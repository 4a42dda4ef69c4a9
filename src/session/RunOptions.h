#pragma once
// The two small models every session has: which rows are converted
// (TConvertRowsSelectOptions) and how many failed rows are tolerated and
// where the session log goes (TConvertMiscOptions).

#include "session/DataConvertModel.h"

namespace kalverin {

class TConvertRowsSelectOptions : public TDataConvertModel {
    KALVERIN_CLASS(TConvertRowsSelectOptions)
public:
    std::string LoadRowsType;  // "All" or "Part"
    long long LoadRows = 0;    // rows to load with "Part"
    long long SkipRows = 0;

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

    long long ErrorsToAllow = DefaultErrorsToAllow;
    std::string LogFile;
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
