#pragma once
// A private OpenSSH server for the tunnel tests: its own host key, config and
// log in a temporary folder, listening on a free loopback port, with password
// logins for the test account that scripts/setup-test-env creates. Needs root
// (sshd checks passwords against the shadow file); Unavailable() says why a
// test has to be skipped.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "TestSupport.h"

namespace kalverin::test {

inline constexpr const char* SshTestUser = "kalverintest";

// The file in which scripts/setup-test-env keeps the test account's password
// (mode 0600, made at random when the account is set up).
inline std::string SshTestPasswordFile() {
    const char* folder = std::getenv("KALVERIN_TEST_SECRETS");
    return std::string(folder && *folder ? folder : "/var/lib/kalverin-test") + "/ssh-password";
}

// The test account's password; empty when the file cannot be read.
inline const std::string& SshTestPassword() {
    static const std::string password = [] {
        std::string text = std::filesystem::exists(SshTestPasswordFile()) ? ReadFile(SshTestPasswordFile()) : "";
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }();
    return password;
}

// A port of 127.0.0.1 that nothing listens on right now.
inline int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

inline bool CanConnect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Holds a machine-wide lock while tests use the tunnel's fixed local ports
// (4217 on), so that test processes run side by side do not take each other's.
class TunnelPortLock {
public:
    TunnelPortLock() {
        fd_ = ::open("/tmp/kalverin-tunnel-ports.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~TunnelPortLock() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_ = -1;
};

class SshServer {
public:
    // Why the server cannot run here, or an empty text.
    static std::string Unavailable() {
        if (::geteuid() != 0) return "the SSH tests need root (sshd checks passwords against /etc/shadow)";
        if (!std::filesystem::exists("/usr/sbin/sshd")) return "openssh-server is not installed";
        if (!::getpwnam(SshTestUser)) return "the test account is missing: run scripts/setup-test-env as root";
        if (SshTestPassword().empty())
            return "the test account's password file " + SshTestPasswordFile() +
                   " is missing: run scripts/setup-test-env";
        return {};
    }

    SshServer() {
        std::filesystem::create_directories("/run/sshd");
        hostKey_ = dir_.File("host_key");
        const auto keygen = RunCommand("ssh-keygen -q -t ed25519 -N '' -f " + ShellQuote(hostKey_));
        if (keygen.status != 0) throw std::runtime_error("ssh-keygen failed: " + keygen.output);
        port_ = FreeLoopbackPort();
        WriteFile(dir_.File("sshd_config"),
                  "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\nHostKey " + hostKey_ + "\nPidFile " +
                      dir_.File("sshd.pid") +
                      "\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\nPubkeyAuthentication no\n"
                      "UsePAM no\nAllowTcpForwarding yes\nPermitRootLogin no\nAllowUsers " +
                      SshTestUser + "\nStrictModes no\nAuthorizedKeysFile none\nMaxAuthTries 3\n");
        pid_ = ::fork();
        if (pid_ == 0) {
            const int log = ::open(dir_.File("sshd.log").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
            ::dup2(log, 2);
            ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", dir_.File("sshd_config").c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 200 && !CanConnect(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (!CanConnect(port_)) throw std::runtime_error("sshd did not start: " + ReadFile(dir_.File("sshd.log")));
    }
    ~SshServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    int Port() const { return port_; }
    // The public host key file, for an independent fingerprint.
    std::string PublicKeyFile() const { return hostKey_ + ".pub"; }
    std::string Log() const { return ReadFile(dir_.File("sshd.log")); }

private:
    TempDir dir_;
    std::string hostKey_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace kalverin::test
