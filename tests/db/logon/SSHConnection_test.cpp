// The SSH tunnel against a real OpenSSH server on the loopback address.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "SshServer.h"
#include "TestSupport.h"
#include "base/Error.h"
#include "base/UserFolders.h"
#include "db/logon/SSHConnection.h"

using namespace kalverin;
using namespace kalverin::test;

namespace {

// Listens on a free loopback port and sends back what each client sends.
class EchoServer {
public:
    // sin_port stays 0 from the value initialisation, so bind lets the system choose a free
    // loopback port, and getsockname reads back which one. The thread serves clients one at a
    // time, echoing until the client closes. It returns once accept fails, which the destructor
    // causes.
    EchoServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 8);
        thread_ = std::thread([this] {
            while (true) {
                const int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0) return;
                char buffer[4096];
                ssize_t n;
                while ((n = ::recv(client, buffer, sizeof buffer, 0)) > 0) ::send(client, buffer, n, MSG_NOSIGNAL);
                ::close(client);
            }
        });
    }
    // shutdown wakes the thread blocked in accept, so join returns.
    ~EchoServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Sends `text` to a local port and reads the same number of bytes back.
std::string RoundTrip(int port, const std::string& text) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect yields a marker text, so the comparison fails and shows it instead of an
    // empty string.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return "<no connection>";
    }
    // A 10-second receive timeout ends the read loop if the tunnel stalls, instead of hanging the
    // test.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // Sending and reading overlap, as a real client's would for a large request.
    std::thread sender([&] { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); });
    std::string answer;
    char buffer[65536];
    // Reads until as many bytes as were sent have arrived; on timeout or close the shorter answer
    // is returned.
    while (answer.size() < text.size()) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    // The sender uses fd, so it is joined before the socket is closed.
    sender.join();
    ::close(fd);
    return answer;
}

// Holds a loopback port the way another program would.
class PortHolder {
public:
    // Binding the wildcard address makes the port unusable for a loopback listener as well. Bound
    // is true only if both bind and listen succeed.
    explicit PortHolder(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 1) == 0;
    }
    ~PortHolder() { ::close(fd_); }
    bool Bound() const { return bound_; }

private:
    int fd_ = -1;
    bool bound_ = false;
};

class SSHTunnel : public ::testing::Test {
protected:
    void SetUp() override {
        // The test is skipped, not failed, when no local SSH server can run.
        const std::string why = SshServer::Unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        server_ = std::make_unique<SshServer>();
        // Deleting the known-hosts file makes every test begin with an unknown host key.
        std::remove(tunnel_.KnownHostsFile().c_str());
        tunnel_.SSHHost = "127.0.0.1";
        tunnel_.SSHPort = server_->Port();
        tunnel_.SSHUserName = SshTestUser;
        tunnel_.SSHPassword = SshTestPassword();
        tunnel_.DestPort = echo_.Port();
        // Each host-key question is recorded and answered with accept_, which the tests switch
        // between opens.
        tunnel_.SetHostKeyConfirm([this](const std::string& question) {
            questions_.push_back(question);
            return accept_;
        });
    }

    // Returns the error message, or "" when Open succeeds.
    std::string OpenError() {
        try {
            tunnel_.Open();
        } catch (const EKalverinError& e) {
            return e.Message();
        }
        return "";
    }

    // Declared first, so it is built before and destroyed after the tunnel, the server and the
    // echo server.
    TunnelPortLock lock_;
    EchoServer echo_;
    std::unique_ptr<SshServer> server_;
    TSSHConnection tunnel_;
    std::vector<std::string> questions_;
    bool accept_ = true;
};

}  // namespace

TEST_F(SSHTunnel, AsksAboutUnknownHostKeyAndForwardsOnceAccepted) {
    // The first open refuses the key: the open fails, it asks exactly once, and the ed25519 key is
    // not written to known_hosts.
    accept_ = false;
    const std::string refused = OpenError();
    EXPECT_EQ(refused, "Can not use SSH tunneling: the host key of 127.0.0.1:" + std::to_string(server_->Port()) +
                           " was not accepted.");
    EXPECT_FALSE(tunnel_.IsOpen());
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_FALSE(FileExists(tunnel_.KnownHostsFile()) &&
                 ReadFile(tunnel_.KnownHostsFile()).find("ssh-ed25519") != std::string::npos);

    // The question carries the key's fingerprint as OpenSSH itself computes it.
    const auto fingerprint = RunCommand("ssh-keygen -l -E sha256 -f " + ShellQuote(server_->PublicKeyFile()), false);
    const std::string sha = fingerprint.output.substr(fingerprint.output.find("SHA256:"));
    EXPECT_EQ(questions_[0], TSSHConnection::HostKeyQuestion(sha.substr(0, sha.find(' ')), 256));
    EXPECT_EQ(questions_[0].rfind("The authenticity of server can not be verified.\r\n"
                                  "Fingerprint for the key received from server: SHA256:",
                                  0),
              0u);
    EXPECT_NE(questions_[0].find(".\r\nKey length: 256 bits.\r\nAre you sure you want to continue connecting?"),
              std::string::npos);

    // The earlier refusal stored nothing, so the second open asks again; accepting then writes the
    // key.
    accept_ = true;
    ASSERT_EQ(OpenError(), "");
    EXPECT_EQ(questions_.size(), 2u);
    EXPECT_EQ(tunnel_.KnownHostsFile(), UserAppFolder() + "known_hosts");
    EXPECT_NE(ReadFile(tunnel_.KnownHostsFile()).find("ssh-ed25519"), std::string::npos);
    // At 200000 bytes, the data exceeds both RoundTrip's 65536-byte buffer and the echo server's
    // 4096-byte buffer, so it crosses the tunnel in many pieces.
    const std::string big(200000, 'x');
    EXPECT_EQ(RoundTrip(tunnel_.LocalPort(), "hello"), "hello");
    EXPECT_EQ(RoundTrip(tunnel_.LocalPort(), big), big);
    tunnel_.Close();

    // A known key is not asked about again; closing frees the local port.
    ASSERT_EQ(OpenError(), "");
    EXPECT_EQ(questions_.size(), 2u);
    const int port = tunnel_.LocalPort();
    tunnel_.Close();
    EXPECT_FALSE(tunnel_.IsOpen());
    // After Close nothing accepts on the port, and a PortHolder can bind it again.
    EXPECT_FALSE(CanConnect(port));
    EXPECT_TRUE(PortHolder(port).Bound());
}

TEST_F(SSHTunnel, WithoutAQuestionAnUnknownKeyIsRefusedWithAdvice) {
    // With no confirm callback, an unknown key cannot be accepted. The error gives the fingerprint
    // and an ssh-keyscan command that appends to the tunnel's known-hosts file.
    tunnel_.SetHostKeyConfirm(nullptr);
    const std::string error = OpenError();
    EXPECT_EQ(error.rfind("Can not use SSH tunneling: the host key of 127.0.0.1:" + std::to_string(server_->Port()) +
                              " is not known yet (fingerprint SHA256:",
                          0),
              0u)
        << error;
    EXPECT_NE(
        error.find("ssh-keyscan -p " + std::to_string(server_->Port()) + " 127.0.0.1 >> " + tunnel_.KnownHostsFile()),
        std::string::npos);

    // Following the advice is enough.
    ASSERT_EQ(RunCommand("ssh-keyscan -p " + std::to_string(server_->Port()) + " 127.0.0.1 >> " +
                         ShellQuote(tunnel_.KnownHostsFile()) + " 2>/dev/null")
                  .status,
              0);
    EXPECT_EQ(OpenError(), "");
    EXPECT_EQ(RoundTrip(tunnel_.LocalPort(), "ok"), "ok");
}

TEST_F(SSHTunnel, WrongPasswordAndChangedKeyFail) {
    tunnel_.SSHPassword = "wrong";
    // The message names the user and the server's host:port.
    EXPECT_EQ(OpenError(), "Can not use SSH tunneling: authentication of user kalverintest at 127.0.0.1:" +
                               std::to_string(server_->Port()) + " failed.");
    EXPECT_FALSE(tunnel_.IsOpen());

    // A stored key that differs from the server's is refused without a question.
    WriteFile(tunnel_.KnownHostsFile(),
              "[127.0.0.1]:" + std::to_string(server_->Port()) +
                  " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\n");
    // With the right password, only the stored key can cause the failure.
    tunnel_.SSHPassword = SshTestPassword();
    questions_.clear();
    const std::string error = OpenError();
    // A mismatching stored key is refused outright; the confirm callback is never called.
    EXPECT_NE(error.find("differs from the one stored in " + tunnel_.KnownHostsFile()), std::string::npos) << error;
    EXPECT_TRUE(questions_.empty());
}

TEST_F(SSHTunnel, SkipsBusyLocalPorts) {
    std::vector<std::unique_ptr<PortHolder>> held;
    // While 4217 is held, the tunnel takes the next port, 4218.
    held.push_back(std::make_unique<PortHolder>(4217));
    ASSERT_TRUE(held.back()->Bound()) << "port 4217 is in use by another program";
    ASSERT_EQ(OpenError(), "");
    EXPECT_EQ(tunnel_.LocalPort(), 4218);
    EXPECT_EQ(RoundTrip(4218, "via 4218"), "via 4218");
    tunnel_.Close();

    // Together with 4217, ports 4217 through 4236 are now held. The open fails, so the search for
    // a local port does not go past 4236.
    for (int port = 4218; port < 4237; ++port) held.push_back(std::make_unique<PortHolder>(port));
    EXPECT_EQ(OpenError(), "Can not use SSH tunneling: bing listen port error.");
    EXPECT_FALSE(tunnel_.IsOpen());
}
