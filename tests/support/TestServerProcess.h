#pragma once
// Starts the SQL-Server-speaking test server (kalverin-test-server) on fixture
// scripts for one test, on a free port of 127.0.0.1, and stops it again with
// SIGTERM when the object goes.

#include <string>
#include <sys/types.h>
#include <vector>

namespace kalverin::test {

class TestServerProcess {
public:
    // `scripts` are fixture script paths; a bare name is looked up in the
    // server's fixture folder (tools/test-server/fixtures). `extraArgs` are
    // passed on as they are (for example the fault switches
    // "--drop-after-rows", "5"). Fails with std::runtime_error when the server
    // does not report its port within `startTimeoutSeconds`.
    explicit TestServerProcess(const std::vector<std::string>& scripts, const std::vector<std::string>& extraArgs = {},
                               int startTimeoutSeconds = 120);
    ~TestServerProcess();
    TestServerProcess(const TestServerProcess&) = delete;
    TestServerProcess& operator=(const TestServerProcess&) = delete;

    int Port() const { return port_; }
    // The server's process id (for measuring its CPU time).
    pid_t Pid() const { return pid_; }
    const std::string& Host() const { return host_; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    // The database every fixture script loads into.
    const std::string& Database() const { return database_; }

    // Sends SIGTERM and waits for the server to end; returns its exit status
    // (-1 when it did not end normally). Called by the destructor when needed.
    int Stop();

    static std::string Executable();
    static std::string FixtureDir();

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int port_ = 0;
    std::string host_ = "127.0.0.1";
    std::string user_ = "kalverin";
    std::string password_ = "kalverin";
    std::string database_ = "KalverinDemo";
};

}  // namespace kalverin::test
