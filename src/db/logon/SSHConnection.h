#pragma once
// The SSH tunnel in front of a database connection. Opening it logs on to the
// SSH server with a password, checks the server's host key against the
// known_hosts file in the per-user folder, and listens on a local loopback
// port (the first free one from 4217 on) whose connections are forwarded,
// through the SSH server, to the database port on the SSH host. A background
// thread carries the traffic until the tunnel is closed.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace kalverin {

class TSSHConnection {
public:
    // Asked when the server's host key is not known yet; receives the
    // confirmation text and returns true to accept (and remember) the key.
    using THostKeyConfirm = std::function<bool(const std::string& message)>;

    static constexpr int FirstLocalPort = 4217;
    static constexpr int LocalPortCount = 20;
    static constexpr int TimeoutSeconds = 15;

    TSSHConnection();
    ~TSSHConnection();
    TSSHConnection(const TSSHConnection&) = delete;
    TSSHConnection& operator=(const TSSHConnection&) = delete;

    std::string SSHHost;
    int SSHPort = 22;
    std::string SSHUserName;
    std::string SSHPassword;
    // The database port the tunnel forwards to, on the SSH host.
    int DestPort = 0;

    // Without a confirmation callback (a command-line run) an unknown host
    // key is refused with an error that says how to accept it.
    void SetHostKeyConfirm(THostKeyConfirm confirm) { confirm_ = std::move(confirm); }
    // The known_hosts file: "known_hosts" in the per-user folder.
    std::string KnownHostsFile() const;

    // Opens the tunnel; fails with a message that says what went wrong.
    void Open();
    // Stops forwarding, closes the SSH session and frees the local port.
    void Close();
    bool IsOpen() const { return open_; }
    // The local port the tunnel listens on (0 when closed).
    int LocalPort() const { return localPort_; }
    // The address the database connection uses to reach the tunnel.
    static const char* LocalHost() { return "127.0.0.1"; }

    // The confirmation text shown for an unknown host key.
    static std::string HostKeyQuestion(const std::string& fingerprint, int keyBits);

private:
    struct TSession;

    void Connect(TSession& session);
    void CheckHostKey(TSession& session);
    void Authenticate(TSession& session);
    // Binds the first free port from FirstLocalPort on; returns the socket.
    int ListenOnFreePort();
    void Forward();

    std::unique_ptr<TSession> session_;
    THostKeyConfirm confirm_;
    int listenSocket_ = -1;
    int localPort_ = 0;
    bool open_ = false;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

}  // namespace kalverin
