/*
 * Maps connection descriptions to registry subkey names and back, lists the remembered logons and
 * picks the one to show first. It also records a successful logon and opens a connection through
 * an optional SSH tunnel. RememberLogon writes the entries that ListLogonHistory and
 * InitialHistoryEntry later read. OpenTunnelFor is the tunnel step that OpenConnectionWithTunnel
 * and TDBLogon both use.
 */
#include "db/logon/LogonHistory.h"

#include <algorithm>

#include "base/Registry.h"
#include "base/TextUtil.h"
#include "db/UniConnection.h"
#include "db/logon/LogonOption.h"
#include "db/logon/SSHConnection.h"

namespace kalverin {

// A registry key path uses "\" as its separator, so a backslash in a description would split the
// key. For example, "sa@host\inst:sales" becomes "sa@host//inst:sales".
std::string HistorySubKeyName(const std::string& description) { return ReplaceAll(description, "\\", "//"); }

std::string HistoryEntryName(const std::string& subKeyName) {
    // Reverses HistorySubKeyName and also accepts the "_$slash$_" spelling. For example,
    // "a_$slash$_b" and "a//b" both give "a\b".
    return ReplaceAll(ReplaceAll(subKeyName, "//", "\\"), "_$slash$_", "\\");
}

std::vector<std::string> ListLogonHistory(const std::string& registryRoot) {
    std::vector<std::string> entries;
    for (const auto& name : TRegistry::SubKeys(registryRoot)) {
        // "LastTime" sits under the same root but is not a remembered logon.
        if (name == "LastTime") continue;
        entries.push_back(HistoryEntryName(name));
    }
    return entries;
}

std::string LastServerValueName(const std::string& side) { return "Last" + side + "Server"; }

std::string InitialHistoryEntry(const std::string& registryRoot, const std::string& side) {
    const std::vector<std::string> entries = ListLogonHistory(registryRoot);
    if (entries.empty()) return {};
    const std::string last = TRegistry::GetString(registryRoot, LastServerValueName(side));
    // Example: with entries {"a", "b"}, a stored last value of "b" gives "b", while a missing or
    // stale value "c" gives "a".
    return std::find(entries.begin(), entries.end(), last) != entries.end() ? last : entries.front();
}

std::string RememberLogon(TDBLogonOption& option, const TUniConnection& connection, const std::string& side) {
    const std::string description = option.GetConnectionDescription(connection);
    // The entry name is the description; SaveToRegistry turns it into a subkey through EntryKey,
    // so ListLogonHistory later returns the same description.
    option.SaveToRegistry(description);
    TRegistry::WriteString(option.GetRegistryRoot(), LastServerValueName(side), description);
    return description;
}

void OpenTunnelFor(TUniConnection& connection, TSSHConnection& tunnel) {
    // The destination must be set from the connection's real port before Open; only afterwards are
    // the server and port replaced by the tunnel's local end.
    tunnel.DestPort = connection.Port;
    tunnel.Open();
    connection.Server = TSSHConnection::LocalHost();
    connection.Port = tunnel.LocalPort();
}

void OpenConnectionWithTunnel(const TDBLogonOption& option, TUniConnection& connection, TSSHConnection& tunnel) {
    // Both are closed before applying, so a failure to open the tunnel leaves the connection
    // disconnected.
    connection.Disconnect();
    tunnel.Close();
    option.ApplyToConnectionAndTunnel(connection, tunnel);
    if (option.UseSSH) OpenTunnelFor(connection, tunnel);
    try {
        connection.Connect();
    } catch (...) {
        // After a failed connect the tunnel is closed before the exception goes on, so no tunnel
        // is left open for a failed logon.
        tunnel.Close();
        throw;
    }
}

std::string LogonHelpTopic(const std::string& providerName) {
    // Example: "SQL Server" gives "Help.chm::/logon/mssql_logon.html", and "DBF" gives
    // "Help.chm::/logon/dbf_logon.html".
    std::string name = LowerAscii(providerName);
    if (name == "sql server") name = "mssql";
    return "Help.chm::/logon/" + name + "_logon.html";
}

}  // namespace kalverin
