/*
 * Loads and saves logon options in the registry history and in session ini files. The base
 * TLogonOption methods handle the password, its flags and the Unicode value, then call the virtual
 * LoadValues and SaveValues hooks. TDBLogonOption extends those hooks with the SSH settings and
 * the user name, and each kind can extend them further. Stored passwords are written enciphered or
 * empty, with the encrypted flag set. On reading, a password without the flag is taken as plain
 * text. The remaining helpers build the connection description, mask passwords in command lines
 * and quote values for batch text.
 */
#include "db/logon/LogonOption.h"

#include <cstdlib>

#include "base/Error.h"
#include "base/IniFile.h"
#include "base/Registry.h"
#include "base/Settings.h"
#include "base/TextUtil.h"
#include "db/UniConnection.h"
#include "db/logon/LogonHistory.h"
#include "db/logon/PasswordCipher.h"
#include "db/logon/SSHConnection.h"

namespace kalverin {

namespace {

// Deciphers a stored password when its flag says so; an empty text and a
// password stored without the flag are used as they are. A broken stored
// password fails with the place it came from in front.
std::string LoadedPassword(const std::string& stored, bool encrypted, const std::string& where) {
    // Example: ("abc", false) returns "abc" as plain text, and ("", true) returns "" without
    // deciphering.
    if (!encrypted || stored.empty()) return stored;
    try {
        return DecryptPassword(stored);
    } catch (const std::exception& e) {
        RaiseWithContext(where + ": ", e);
    }
}

std::string RegistryIntText(long long value) { return std::to_string(value); }

bool RegistryFlag(const std::string& key, const std::string& name) {
    // A missing value reads as "0", so an absent flag is false.
    return RegistryBool(TRegistry::GetString(key, name, "0"));
}

void WriteRegistryFlag(const std::string& key, const std::string& name, bool value) {
    TRegistry::WriteString(key, name, value ? "1" : "0");
}

std::string BoolText(bool value) { return value ? "True" : "False"; }

}  // namespace

// ---- TLogonOption -----------------------------------------------------------

std::string TLogonOption::EntryKey(const std::string& entryName) const {
    // The entry name goes through HistorySubKeyName, so a "\" in a description stays inside one
    // subkey instead of adding a level.
    return GetRegistryRoot() + "\\" + HistorySubKeyName(entryName);
}

void TLogonOption::LoadFromRegistry(const std::string& entryName) {
    const std::string key = EntryKey(entryName);
    SavePassword = RegistryFlag(key, "Save Password");
    // The encrypted flag must be read before the password, because it decides whether the stored
    // text is deciphered.
    PasswordEncrypted = RegistryFlag(key, "PasswordEncrypted");
    Password = LoadedPassword(TRegistry::GetString(key, "Password"), PasswordEncrypted,
                              "Logon history \"" + entryName + "\", value Password");
    // Absent means "0"; a stored flag becomes "True"/"False".
    UseUnicode = TRegistry::ValueExists(key, "UseUnicode") ? BoolText(RegistryFlag(key, "UseUnicode")) : "0";
    LoadValuesFromRegistry(key);
}

void TLogonOption::SaveToRegistry(const std::string& entryName) {
    const std::string key = EntryKey(entryName);
    // The password is kept only when the user asked for it and the kind saves credentials;
    // otherwise "Save Password" is "0" and the stored password is empty.
    const bool keepPassword = SavePassword && SavesCredentials();
    WriteRegistryFlag(key, "Save Password", keepPassword);
    // Setting the flag to true is consistent either way: the value written is enciphered or empty,
    // and LoadedPassword returns an empty text untouched.
    WriteRegistryFlag(key, "PasswordEncrypted", true);
    TRegistry::WriteString(key, "Password", keepPassword ? EncryptPassword(Password) : "");
    WriteRegistryFlag(key, "UseUnicode", LenientBool(UseUnicode));
    SaveValuesToRegistry(key);
}

void TLogonOption::LoadFromIni(const std::string& fileName, const std::string& section) {
    const TIniFile ini(fileName, false);
    SavePassword = ini.ReadBool(section, "SavePassword", false);
    PasswordEncrypted = ini.ReadBool(section, "PasswordEncrypted", false);
    Password = LoadedPassword(ini.ReadString(section, "Password"), PasswordEncrypted,
                              "File " + fileName + ", section [" + section + "], key Password");
    // Unlike the registry load, a missing key here gives "False" rather than "0".
    UseUnicode = BoolText(ini.ReadBool(section, "UseUnicode", false));
    LoadValuesFromIni(ini, section);
}

void TLogonOption::SaveToIni(const std::string& fileName, const std::string& section) {
    TIniFile ini(fileName, false);
    // The section keeps a (merely enciphered) password: only the owner may read the file.
    ini.SetFileMode(0600);
    ini.WriteBool(section, "SavePassword", SavePassword);
    ini.WriteBool(section, "PasswordEncrypted", true);
    // Written even when empty, so that an older password in the section does not survive.
    ini.WriteString(section, "Password", EncryptPassword(Password));
    ini.WriteBool(section, "UseUnicode", LenientBool(UseUnicode));
    SaveValuesToIni(ini, section);
    // The values go to the file only at this Save; all the writes above only change the in-memory
    // section.
    ini.Save();
}

std::string TLogonOption::GetBatchText() const { return BuildBatchText(false); }

std::string TLogonOption::GetMaskedBatchText() const { return BuildBatchText(true); }

void TLogonOption::LoadValuesFromRegistry(const std::string&) {}
void TLogonOption::SaveValuesToRegistry(const std::string&) {}
void TLogonOption::LoadValuesFromIni(const TIniFile&, const std::string&) {}
void TLogonOption::SaveValuesToIni(TIniFile&, const std::string&) {}

// ---- TDBLogonOption ---------------------------------------------------------

std::string TDBLogonOption::GetRegistryRoot() const {
    // Example: "SQL Server" gives a root ending in "SqlServerList", "PostgreSQL" one ending in
    // "PostgresList", and "DBF" one ending in "DBFList".
    std::string name = GetProviderName();
    if (name == "SQL Server") name = "SqlServer";
    else if (name == "PostgreSQL") name = "Postgres";
    return "Software\\Quillmere\\" + name + "List";
}

void TDBLogonOption::LoadValuesFromRegistry(const std::string& key) {
    UseSSH = RegistryFlag(key, "UseSSH");
    // The SSH values are read only when the flag is set; otherwise the SSH option keeps whatever
    // it held before.
    if (UseSSH) {
        TSSHConnectionOption& ssh = SSH();
        ssh.SSHHost = TRegistry::GetString(key, "SSHHost");
        long long port = 22;
        // A missing or non-numeric port falls back to 22.
        ssh.SSHPort = TryParseInt64(TRegistry::GetString(key, "SSHPort"), port) ? static_cast<int>(port) : 22;
        ssh.SSHUserName = TRegistry::GetString(key, "SSHUserName");
        ssh.SSHSavePassword = RegistryFlag(key, "SSHSavePassword");
        ssh.SSHPasswordEncrypted = RegistryFlag(key, "SSHPasswordEncrypted");
        ssh.SSHPassword = LoadedPassword(TRegistry::GetString(key, "SSHPassword"), ssh.SSHPasswordEncrypted,
                                         "Logon history key " + key + ", value SSHPassword");
    }
    Username = TRegistry::GetString(key, "Username");
}

void TDBLogonOption::SaveValuesToRegistry(const std::string& key) {
    WriteRegistryFlag(key, "UseSSH", UseSSH);
    if (UseSSH) {
        const TSSHConnectionOption& ssh = SSH();
        TRegistry::WriteString(key, "SSHHost", ssh.SSHHost);
        TRegistry::WriteString(key, "SSHPort", RegistryIntText(ssh.SSHPort));
        TRegistry::WriteString(key, "SSHUserName", ssh.SSHUserName);
        WriteRegistryFlag(key, "SSHSavePassword", ssh.SSHSavePassword);
        WriteRegistryFlag(key, "SSHPasswordEncrypted", true);
        // The SSH password is stored only when SSHSavePassword is set; the flag written above
        // stays true in both cases.
        TRegistry::WriteString(key, "SSHPassword", ssh.SSHSavePassword ? EncryptPassword(ssh.SSHPassword) : "");
    }
    // The user name is blanked for kinds that do not save credentials, just as the password is in
    // SaveToRegistry.
    TRegistry::WriteString(key, "Username", SavesCredentials() ? Username : "");
}

void TDBLogonOption::LoadValuesFromIni(const TIniFile& ini, const std::string& section) {
    UseSSH = ini.ReadBool(section, "UseSSH", false);
    if (UseSSH) {
        TSSHConnectionOption& ssh = SSH();
        ssh.SSHHost = ini.ReadString(section, "SSHHost");
        ssh.SSHPort = static_cast<int>(ini.ReadInteger(section, "SSHPort", 22));
        ssh.SSHUserName = ini.ReadString(section, "SSHUserName");
        ssh.SSHSavePassword = ini.ReadBool(section, "SSHSavePassword", false);
        ssh.SSHPasswordEncrypted = ini.ReadBool(section, "SSHPasswordEncrypted", false);
        ssh.SSHPassword = LoadedPassword(ini.ReadString(section, "SSHPassword"), ssh.SSHPasswordEncrypted,
                                         "File " + ini.FileName() + ", section [" + section + "], key SSHPassword");
    }
    Username = ini.ReadString(section, "Username");
}

void TDBLogonOption::SaveValuesToIni(TIniFile& ini, const std::string& section) {
    ini.WriteBool(section, "UseSSH", UseSSH);
    if (UseSSH) {
        const TSSHConnectionOption& ssh = SSH();
        ini.WriteString(section, "SSHHost", ssh.SSHHost);
        ini.WriteInteger(section, "SSHPort", ssh.SSHPort);
        ini.WriteString(section, "SSHUserName", ssh.SSHUserName);
        ini.WriteBool(section, "SSHSavePassword", ssh.SSHSavePassword);
        ini.WriteBool(section, "SSHPasswordEncrypted", true);
        // Unlike the registry, the ini section always receives the enciphered SSH password,
        // whatever SSHSavePassword says.
        ini.WriteString(section, "SSHPassword", EncryptPassword(ssh.SSHPassword));
    }
    ini.WriteString(section, "DBType", GetTitle());
    ini.WriteString(section, "Username", Username);
}

void TDBLogonOption::ReadFromConnectionAndTunnel(const TUniConnection& connection, const TSSHConnection& tunnel) {
    // UseSSH follows whether the tunnel is open, while the SSH fields are copied in every case.
    UseSSH = tunnel.IsOpen();
    TSSHConnectionOption& ssh = SSH();
    ssh.SSHHost = tunnel.SSHHost;
    ssh.SSHPort = tunnel.SSHPort;
    ssh.SSHUserName = tunnel.SSHUserName;
    ssh.SSHPassword = tunnel.SSHPassword;
    ReadFromConnection(connection);
}

void TDBLogonOption::ApplyToConnectionAndTunnel(TUniConnection& connection, TSSHConnection& tunnel) const {
    const TSSHConnectionOption& ssh = SSH();
    tunnel.SSHHost = ssh.SSHHost;
    tunnel.SSHPort = ssh.SSHPort;
    tunnel.SSHUserName = ssh.SSHUserName;
    tunnel.SSHPassword = ssh.SSHPassword;
    ApplyToConnection(connection);
}

std::string TDBLogonOption::GetConnectionDescription(const TUniConnection& connection) const {
    std::string text;
    if (!connection.Username.empty()) text += connection.Username + "@";
    if (!connection.Server.empty()) text += connection.Server + ":";
    if (connection.Port > 0) text += std::to_string(connection.Port) + ":";
    if (!connection.Database.empty()) text += connection.Database;
    // Example: user "sa", server "db1", port 1433 and database "sales" give "sa@db1:1433:sales".
    // With no database the text would end "1433:", and this line trims it to "sa@db1:1433". No
    // values at all give "".
    if (!text.empty() && text.back() == ':') text.pop_back();
    return text;
}

void TDBLogonOption::FillPasswordsFromEnvironment() {
    // The environment is consulted only for a tunnel whose password is still empty; an unset or
    // empty variable leaves the password empty.
    if (!UseSSH || !SSH().SSHPassword.empty()) return;
    if (const char* value = std::getenv("KALVERIN_SSH_PASSWORD"); value && *value) SSH().SSHPassword = value;
}

// ---- helpers ----------------------------------------------------------------

const std::vector<std::string>& LogonParamKeys() {
    static const std::vector<std::string> keys = {"mssql_username", "mssql_password",
                                                  "mssql_server",   "mssql_port",
                                                  "mssql_database", "mssql_auth",
                                                  "username",       "password",
                                                  "server",         "port",
                                                  "database",       "auth",
                                                  "dbf_username",   "dbf_password",
                                                  "dbf_database",   "dbf_format",
                                                  "dbf_unicode",    "dbf_codepage",
                                                  "mssql_encrypt",  "mssql_trust_cert",
                                                  "mssql_ca_file",  "mssql_cert_host",
                                                  "mssql_driver",   "mssql_dsn",
                                                  "mssql_timeout",  "dbf_lowercase_names",
                                                  "dbf_index"};
    return keys;
}

// Every "password=" is matched, including the ending of "mssql_password=". Example: `a
// mssql_password=abc b` becomes `a mssql_password=` + PasswordMask + ` b`. A quoted value such as
// `"x\"y"` is replaced as a whole by the mask in quotes.
std::string MaskPasswordArguments(const std::string& commandLine) {
    std::string out;
    size_t at = 0;
    while (true) {
        const size_t hit = FindText(commandLine, "password=", at);
        if (hit == std::string::npos) break;
        size_t valueStart = hit + 9;
        out.append(commandLine, at, valueStart - at);
        size_t valueEnd = valueStart;
        if (valueStart < commandLine.size() && commandLine[valueStart] == '"') {
            // A quoted value ends at the next double quote that is not escaped.
            valueEnd = valueStart + 1;
            while (valueEnd < commandLine.size() && commandLine[valueEnd] != '"') {
                // A backslash skips the character after it, which can step past the end; the next
                // line clamps the end back to the text's size.
                valueEnd += commandLine[valueEnd] == '\\' ? 2 : 1;
            }
            valueEnd = std::min(valueEnd + 1, commandLine.size());
            out += std::string("\"") + PasswordMask + "\"";
        } else {
            while (valueEnd < commandLine.size() && commandLine[valueEnd] != ' ') ++valueEnd;
            out += PasswordMask;
        }
        at = valueEnd;
    }
    // The text after the last match, or all of it when there is none, is copied unchanged.
    out.append(commandLine, at, std::string::npos);
    return out;
}

std::string BatchQuote(const std::string& value) {
    // Example: a$b"c becomes "a\$b\"c", with the outer quotes added.
    std::string out = "\"";
    for (char c : value) {
        // Inside double quotes the shell still expands "$" and "`", and "\"
        // escapes; a "\" in front keeps each of them literal.
        if (c == '"' || c == '$' || c == '`' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace kalverin
