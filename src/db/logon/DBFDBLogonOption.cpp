/*
 * Holds the logon settings of a DBF folder and moves them between command-line parameters, a
 * connection's specific options, the registry, an ini file and a batch command text. Each loader
 * fills the same fields and falls back to DefaultFormat, DefaultCodePage or DefaultIndexFiles when
 * a value is empty. Validate then checks folder, format, index kind and code page in that order
 * and keeps the first message. ApplyToConnection writes the option names that TDBFSession::Connect
 * later passes to the store.
 */
#include "db/logon/DBFDBLogonOption.h"

#include <filesystem>

#include "base/CodePage.h"
#include "base/IniFile.h"
#include "base/Registry.h"
#include "base/TextUtil.h"
#include "db/UniConnection.h"
#include "dbf/formats/DBFFormat.h"

namespace kalverin {

namespace {
// "True", "yes", "1", "-1" (any letter case) are true; anything else is false.
bool IsTrueWord(const std::string& word) {
    return SameText(word, "True") || SameText(word, "yes") || word == "1" || word == "-1";
}
}  // namespace

std::string NormalizeDBFFormatName(const std::string& name) {
    TDBFFormat format{};
    // The name is tried as given and then with "df" in front, and the format's canonical name is
    // returned. A name neither form parses keeps its text, so that Validate can report it.
    if (TryParseDBFFormat(name, format) || TryParseDBFFormat("df" + name, format)) return DBFFormatName(format);
    return name;
}

bool TDBFDBLogonOption::Validate() {
    ErrorMessage.clear();
    TDBFFormat format{};
    std::error_code ec;
    // Only the first failing check sets the message. The error_code form of is_directory answers
    // false on an unreadable path instead of throwing.
    if (Database.empty()) {
        ErrorMessage = "Please choose DBF path.";
    } else if (!std::filesystem::is_directory(Database, ec)) {
        ErrorMessage = "Path " + Database + " not exists.";
    } else if (!TryParseDBFFormat(DBFFormat, format)) {
        ErrorMessage = "Unknown DBF format " + DBFFormat + ".";
    } else if (!SameText(IndexFiles, "NTX") && !SameText(IndexFiles, "NDX")) {
        ErrorMessage = "Unknown index files " + IndexFiles + " (NTX or NDX).";
    } else {
        ErrorMessage = CheckDBFCodePage(CodePage);
    }
    return ErrorMessage.empty();
}

std::string CheckDBFCodePage(const std::string& codePage) {
    long long number = 0;
    // The text must be a whole number from 1 to 65535 that TCodePage::Get accepts without
    // throwing. "0", "70000" and "abc" all give the message.
    if (!TryParseInt64(codePage, number) || number <= 0 || number > 65535)
        return "Code page " + codePage + " is not supported.";
    try {
        TCodePage::Get(static_cast<int>(number));
    } catch (const std::exception&) {
        return "Code page " + codePage + " is not supported.";
    }
    return {};
}

void TDBFDBLogonOption::LoadFromParams(const TNameValueList& params) {
    // Every parameter is trimmed. The format is normalized, the unicode flag lower-cased ("TRUE"
    // becomes "true") and the index kind upper-cased ("ntx" becomes "NTX").
    Username = Trim(params.Value("dbf_username"));
    Password = Trim(params.Value("dbf_password"));
    Database = Trim(params.Value("dbf_database"));
    const std::string format = Trim(params.Value("dbf_format"));
    DBFFormat = format.empty() ? DefaultFormat : NormalizeDBFFormatName(format);
    const std::string unicode = LowerAscii(Trim(params.Value("dbf_unicode")));
    UseUnicode = unicode.empty() ? "False" : unicode;
    const std::string codePage = Trim(params.Value("dbf_codepage"));
    CodePage = codePage.empty() ? std::to_string(DefaultCodePage) : codePage;
    const std::string indexFiles = UpperAscii(Trim(params.Value("dbf_index")));
    IndexFiles = indexFiles.empty() ? DefaultIndexFiles : indexFiles;
    LowerCaseFileNames = IsTrueWord(Trim(params.Value("dbf_lowercase_names")));
    // SSH and password encryption are reset because these parameters carry neither.
    UseSSH = false;
    PasswordEncrypted = false;
}

void TDBFDBLogonOption::ReadFromConnection(const TUniConnection& connection) {
    // The values are taken as stored, without trimming or normalizing. Defaults apply only to
    // empty options.
    Username = connection.Username;
    Password = connection.Password;
    Database = connection.Database;
    const std::string format = connection.SpecificOptions().Value("DBFFormat");
    DBFFormat = format.empty() ? DefaultFormat : format;
    const std::string unicode = connection.SpecificOptions().Value("UseUnicode");
    UseUnicode = unicode.empty() ? "False" : unicode;
    const std::string codePage = connection.SpecificOptions().Value("CodePage");
    CodePage = codePage.empty() ? std::to_string(DefaultCodePage) : codePage;
    const std::string indexFiles = connection.SpecificOptions().Value("IndexFiles");
    IndexFiles = indexFiles.empty() ? DefaultIndexFiles : indexFiles;
    LowerCaseFileNames = IsTrueWord(connection.SpecificOptions().Value("LowerCaseFileNames"));
}

void TDBFDBLogonOption::ApplyToConnection(TUniConnection& connection) const {
    connection.Database = Database;
    connection.Username = Username;
    connection.Password = Password;
    connection.SpecificOptions().SetValue("DBFFormat", DBFFormat);
    connection.SpecificOptions().SetValue("UseUnicode", UseUnicode);
    connection.SpecificOptions().SetValue("CodePage", CodePage);
    connection.SpecificOptions().SetValue("IndexFiles", IndexFiles);
    connection.SpecificOptions().SetValue("LowerCaseFileNames", LowerCaseFileNames ? "True" : "False");
    // Direct is always written as "True", whatever was loaded.
    connection.SpecificOptions().SetValue("Direct", "True");
}

std::string TDBFDBLogonOption::GetConnectionDescription(const TUniConnection& connection) const {
    // Runs of "/" name the same folder as one; collapsing them keeps the
    // history's "//" (which stands for "\") from changing the folder.
    std::string folder;
    for (char c : connection.Database) {
        if (c == '/' && !folder.empty() && folder.back() == '/') continue;
        folder += c;
    }
    return folder;
}

std::string TDBFDBLogonOption::BuildBatchText(bool maskPasswords) const {
    auto arg = [](const char* key, const std::string& value) {
        return std::string(" ") + key + "=" + BatchQuote(value);
    };
    // Each argument is a space, the key, "=" and the quoted value, so the text begins with a
    // space. When masking, PasswordMask stands in for the password.
    std::string text = arg("dbf_username", Username) + arg("dbf_password", maskPasswords ? PasswordMask : Password) +
                       arg("dbf_database", Database) + arg("dbf_format", DBFFormat) + arg("dbf_unicode", UseUnicode);
    // The code page is only named when it is not the default, so the usual
    // text keeps its five arguments.
    if (!CodePage.empty() && CodePage != std::to_string(DefaultCodePage)) text += arg("dbf_codepage", CodePage);
    // An index kind equal to the default in any letter case is left out.
    if (!IndexFiles.empty() && !SameText(IndexFiles, DefaultIndexFiles)) text += arg("dbf_index", IndexFiles);
    if (LowerCaseFileNames) text += arg("dbf_lowercase_names", "yes");
    return text;
}

void TDBFDBLogonOption::LoadValuesFromRegistry(const std::string& key) {
    // The base class loads the shared values first. LowerCaseFileNames is false unless the stored
    // text is one of IsTrueWord's words.
    TDBLogonOption::LoadValuesFromRegistry(key);
    Database = TRegistry::GetString(key, "Database");
    DBFFormat = TRegistry::GetString(key, "DBFFormat", DefaultFormat);
    CodePage = TRegistry::GetString(key, "CodePage", std::to_string(DefaultCodePage));
    IndexFiles = TRegistry::GetString(key, "IndexFiles", DefaultIndexFiles);
    LowerCaseFileNames = IsTrueWord(TRegistry::GetString(key, "LowerCaseFileNames"));
    // A key that is present but empty means the default as well.
    if (DBFFormat.empty()) DBFFormat = DefaultFormat;
    if (CodePage.empty()) CodePage = std::to_string(DefaultCodePage);
    if (IndexFiles.empty()) IndexFiles = DefaultIndexFiles;
}

void TDBFDBLogonOption::SaveValuesToRegistry(const std::string& key) {
    TDBLogonOption::SaveValuesToRegistry(key);
    TRegistry::WriteString(key, "Database", Database);
    TRegistry::WriteString(key, "DBFFormat", DBFFormat);
    TRegistry::WriteString(key, "CodePage", CodePage);
    TRegistry::WriteString(key, "IndexFiles", IndexFiles);
    TRegistry::WriteString(key, "LowerCaseFileNames", LowerCaseFileNames ? "True" : "False");
}

void TDBFDBLogonOption::LoadValuesFromIni(const TIniFile& ini, const std::string& section) {
    TDBLogonOption::LoadValuesFromIni(ini, section);
    Database = ini.ReadString(section, "Database");
    DBFFormat = ini.ReadString(section, "DBFFormat", DefaultFormat);
    CodePage = ini.ReadString(section, "CodePage", std::to_string(DefaultCodePage));
    IndexFiles = ini.ReadString(section, "IndexFiles", DefaultIndexFiles);
    LowerCaseFileNames = IsTrueWord(ini.ReadString(section, "LowerCaseFileNames"));
    // A key that is present but empty means the default as well.
    if (DBFFormat.empty()) DBFFormat = DefaultFormat;
    if (CodePage.empty()) CodePage = std::to_string(DefaultCodePage);
    if (IndexFiles.empty()) IndexFiles = DefaultIndexFiles;
}

void TDBFDBLogonOption::SaveValuesToIni(TIniFile& ini, const std::string& section) {
    TDBLogonOption::SaveValuesToIni(ini, section);
    ini.WriteString(section, "Database", Database);
    ini.WriteString(section, "DBFFormat", DBFFormat);
    ini.WriteString(section, "CodePage", CodePage);
    ini.WriteString(section, "IndexFiles", IndexFiles);
    // The flag is written only when true; when read back, a missing key gives false through
    // IsTrueWord.
    if (LowerCaseFileNames) ini.WriteString(section, "LowerCaseFileNames", "True");
}

}  // namespace kalverin
