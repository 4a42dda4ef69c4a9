#pragma once
// The logon option of a DBF folder: the folder, the format of the tables
// created in it, the letter case of their file names, the code page of their
// text, the index files of dBASE III and HiPerSix tables and the Unicode flag.

#include "db/logon/LogonOption.h"

namespace kalverin {

class TDBFDBLogonOption : public TDBLogonOption {
    KALVERIN_CLASS(TDBFDBLogonOption)
public:
    static constexpr const char* DefaultFormat = "dfdBaseVII";
    static constexpr int DefaultCodePage = 1252;

    std::string Database;                   // the folder holding the DBF files
    std::string DBFFormat = DefaultFormat;  // "dfdBaseIII" ... "dfHiPerSix"
    std::string CodePage = "1252";          // code page of the text in the tables
    static constexpr const char* DefaultIndexFiles = "NTX";
    // "NTX" or "NDX": the single-key index files of dBASE III and HiPerSix tables.
    std::string IndexFiles = DefaultIndexFiles;
    bool LowerCaseFileNames = false;        // new tables' files named "customers.dbf", ".fpt", ".cdx"

    bool Validate() override;
    void LoadFromParams(const TNameValueList& params) override;
    std::string GetProviderName() const override { return "DBF"; }
    void ReadFromConnection(const TUniConnection& connection) override;
    void ApplyToConnection(TUniConnection& connection) const override;
    // The folder alone.
    std::string GetConnectionDescription(const TUniConnection& connection) const override;

protected:
    std::string BuildBatchText(bool maskPasswords) const override;
    void LoadValuesFromRegistry(const std::string& key) override;
    void SaveValuesToRegistry(const std::string& key) override;
    void LoadValuesFromIni(const TIniFile& ini, const std::string& section) override;
    void SaveValuesToIni(TIniFile& ini, const std::string& section) override;
};

// The format name as the store knows it: "dfVisualFoxPro" stays, the short
// form "VisualFoxPro" gets its "df" (any letter case); an unknown name is
// returned unchanged.
std::string NormalizeDBFFormatName(const std::string& name);
// Empty when tables can hold their text in code page `codePage` (a number
// such as "1250"); else the message that refuses it.
std::string CheckDBFCodePage(const std::string& codePage);

}  // namespace kalverin
