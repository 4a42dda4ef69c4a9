#pragma once
// Logon options: the values needed to open one database connection, with
// their stored forms (the logon history in the registry store, a section of
// a session file, the command line and the text of a batch file).
// TLogonOption holds the password group shared by every kind; TDBLogonOption
// adds the user name, the SSH tunnel settings and the connection operations;
// each database kind derives its own class from it.

#include <vector>
#include <string>

#include "base/NameValueList.h"
#include "base/RttiUtil.h"
#include "db/logon/SSHConnectionOption.h"

namespace kalverin {

class TIniFile;
class TUniConnection;
class TSSHConnection;

// Text that stands for a password wherever a logon is shown or logged.
inline constexpr const char* PasswordMask = "******";

class TLogonOption : public TObject {
    KALVERIN_CLASS(TLogonOption)
public:
    std::string Password;              // clear text while in memory
    bool SavePassword = false;         // whether the logon history keeps the password
    bool PasswordEncrypted = false;    // set while loading: the stored password was enciphered
    std::string ErrorMessage;          // set by Validate when it fails
    std::string UseUnicode = "False";  // "True"/"False" (or "0"); meaningful for DBF only

    // Key of the logon history of this kind in the registry store.
    virtual std::string GetRegistryRoot() const = 0;
    // Checks the values; on failure returns false with ErrorMessage set.
    virtual bool Validate() = 0;
    // The history entry named `entryName` (a connection description).
    virtual void LoadFromRegistry(const std::string& entryName);
    virtual void SaveToRegistry(const std::string& entryName);
    // One section of a session file.
    virtual void LoadFromIni(const std::string& fileName, const std::string& section);
    virtual void SaveToIni(const std::string& fileName, const std::string& section);
    virtual std::string GetTitle() const = 0;
    // Command-line name=value pairs.
    virtual void LoadFromParams(const TNameValueList& params) = 0;
    // The logon as command-line arguments for a batch file, password included.
    virtual std::string GetBatchText() const;

    // The same text with every password replaced by PasswordMask, for showing
    // and logging.
    std::string GetMaskedBatchText() const;

protected:
    // The batch text with the passwords in clear or masked.
    virtual std::string BuildBatchText(bool maskPasswords) const = 0;
    // Registry history: the values after the password group, and the kind's own.
    virtual void LoadValuesFromRegistry(const std::string& key);
    virtual void SaveValuesToRegistry(const std::string& key);
    virtual void LoadValuesFromIni(const TIniFile& ini, const std::string& section);
    virtual void SaveValuesToIni(TIniFile& ini, const std::string& section);
    // Whether the history keeps the user's credentials (false for a logon
    // that does not use them, such as Windows Authentication).
    virtual bool SavesCredentials() const { return true; }
    // Registry key of the history entry `entryName`.
    std::string EntryKey(const std::string& entryName) const;
};

class TDBLogonOption : public TLogonOption {
    KALVERIN_CLASS(TDBLogonOption)
public:
    bool UseSSH = false;
    std::string Username;
    TSSHConnectionOption& SSH() { return ssh_; }
    const TSSHConnectionOption& SSH() const { return ssh_; }

    std::string GetRegistryRoot() const override;
    std::string GetTitle() const override { return GetProviderName(); }

    virtual void ReadFromConnection(const TUniConnection& connection) = 0;
    virtual void ApplyToConnection(TUniConnection& connection) const = 0;
    // The data-access provider name of this kind ("SQL Server", "DBF").
    virtual std::string GetProviderName() const = 0;
    // The same, also copying the SSH values from (to) the tunnel.
    virtual void ReadFromConnectionAndTunnel(const TUniConnection& connection, const TSSHConnection& tunnel);
    virtual void ApplyToConnectionAndTunnel(TUniConnection& connection, TSSHConnection& tunnel) const;
    virtual void BeforeConnect(TUniConnection& connection) {}
    virtual void AfterConnect(TUniConnection& connection) {}
    // The text that names this logon in the history: user@server:port:database.
    virtual std::string GetConnectionDescription(const TUniConnection& connection) const;

    // Fills passwords that are still empty from the environment
    // (KALVERIN_SSH_PASSWORD for the tunnel; each kind may add its own), so
    // that unattended runs need not keep them in a file or on a command line.
    virtual void FillPasswordsFromEnvironment();

protected:
    void LoadValuesFromRegistry(const std::string& key) override;
    void SaveValuesToRegistry(const std::string& key) override;
    void LoadValuesFromIni(const TIniFile& ini, const std::string& section) override;
    void SaveValuesToIni(TIniFile& ini, const std::string& section) override;

private:
    TSSHConnectionOption ssh_;
};

// The names of the command-line arguments that carry a logon, of every
// database kind (lower case).
const std::vector<std::string>& LogonParamKeys();

// A command-line text with the value of every password argument
// (...password="...") replaced by PasswordMask.
std::string MaskPasswordArguments(const std::string& commandLine);
// Quotes a value for a batch file line: between double quotes, with the
// characters the shell would still interpret there escaped.
std::string BatchQuote(const std::string& value);

}  // namespace kalverin
