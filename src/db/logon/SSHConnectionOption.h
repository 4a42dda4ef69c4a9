#pragma once
// The SSH tunnel settings of a logon: the SSH server, its port, the account
// and its password (clear text in memory only).

#include <string>

namespace kalverin {

class TSSHConnectionOption {
public:
    std::string SSHHost;
    int SSHPort = 22;
    std::string SSHUserName;
    bool SSHSavePassword = false;
    std::string SSHPassword;
    bool SSHPasswordEncrypted = false;  // set while loading: the stored password was enciphered
};

}  // namespace kalverin
