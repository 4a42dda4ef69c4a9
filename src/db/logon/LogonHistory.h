#pragma once
// The logon history and the connect step that the logon forms share, without
// any drawing: remembered logons are subkeys of the kind's registry root
// named by their connection description, and the value "Last" + side +
// "Server" of the root names the one used last on each side.

#include <string>
#include <vector>

namespace kalverin {

class TDBLogonOption;
class TUniConnection;
class TSSHConnection;

// The history subkey name of a connection description: every "\" becomes "//".
std::string HistorySubKeyName(const std::string& description);
// The description of a history subkey name: "//" and "_$slash$_" become "\".
std::string HistoryEntryName(const std::string& subKeyName);
// The remembered logons under `registryRoot`, without the "LastTime" entry.
std::vector<std::string> ListLogonHistory(const std::string& registryRoot);

// "Last" + side + "Server"; side is "Source", "Dest" or empty.
std::string LastServerValueName(const std::string& side);
// The entry a form shows first: the one named by the side's "Last...Server"
// value when it is in the history, else the first entry, else empty.
std::string InitialHistoryEntry(const std::string& registryRoot, const std::string& side);
// After a successful connect: stores the option under its connection
// description and marks it as the side's last logon. Returns the description.
std::string RememberLogon(TDBLogonOption& option, const TUniConnection& connection, const std::string& side);

// Applies the option to the connection and the tunnel, opens the tunnel when
// the option asks for one (pointing the connection at its local end), then
// connects. A tunnel failure leaves the connection closed.
void OpenConnectionWithTunnel(const TDBLogonOption& option, TUniConnection& connection, TSSHConnection& tunnel);
// Points the connection at an opened tunnel after opening it towards the
// connection's own port.
void OpenTunnelFor(TUniConnection& connection, TSSHConnection& tunnel);

// The help topic of a kind's logon form: "Help.chm::/logon/" + name +
// "_logon.html", name the lower-cased provider name with "sql server" as "mssql".
std::string LogonHelpTopic(const std::string& providerName);

}  // namespace kalverin
