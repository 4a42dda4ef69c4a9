// kalverin-test-server: loads fixture scripts and serves them to SQL Server
// clients on 127.0.0.1 until SIGTERM or SIGINT.

#include "ServerOptions.h"
#include "TdsServer.h"

#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<bool> gStop{false};

void OnSignal(int) { gStop = true; }

}  // namespace

int main(int argc, char** argv) {
    using namespace kalverin::tds;
    TServerOptions options;
    std::string error;
    if (!options.Parse(argc, argv, error)) {
        if (!error.empty()) std::fprintf(stderr, "kalverin-test-server: %s\n", error.c_str());
        std::fputs(TServerOptions::Usage().c_str(), stderr);
        return error.empty() ? 0 : 2;
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // Each connection has its own SQLite handle used by one thread: no
    // global memory statistics (and their lock) are needed.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    try {
        TTdsServer server(options);
        server.Load();
        const int port = server.Listen();
        std::printf("listening on 127.0.0.1:%d\n", port);
        std::fflush(stdout);
        server.Serve(gStop);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kalverin-test-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
