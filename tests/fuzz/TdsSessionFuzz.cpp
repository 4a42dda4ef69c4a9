// The test server's side of a connection: the input is what a client sends
// (packets with PRELOGIN, LOGIN7, attention and transaction requests), the
// server reads it over a socket pair and answers until the input ends. SQL
// batches and RPC calls are left out: they would run arbitrary SQL (the RPC
// decoding has its own target).
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>

#include "Catalog.h"
#include "FuzzSupport.h"
#include "ServerOptions.h"
#include "TdsSession.h"

using namespace kalverin;

namespace {

// The input's packets without SQL batches (1) and RPC calls (3); a last
// packet cut short stays as it is.
std::string WithoutStatements(std::string_view input) {
    std::string out;
    while (input.size() >= 8) {
        size_t len = (static_cast<size_t>(static_cast<uint8_t>(input[2])) << 8) | static_cast<uint8_t>(input[3]);
        if (len < 8) len = 8;
        len = std::min(len, input.size());
        const uint8_t type = static_cast<uint8_t>(input[0]);
        if (type != 1 && type != 3) out.append(input.substr(0, len));
        input.remove_prefix(len);
    }
    out.append(input);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tds::TServerOptions options;
    static tds::TCatalog catalog;
    static const std::string store = fuzz::ScratchFolder() + "/store.db";
    const std::string sent = WithoutStatements(std::string_view(reinterpret_cast<const char*>(data), size));
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    std::thread client([&] {
        size_t done = 0;
        while (done < sent.size()) {
            ssize_t n = ::send(fds[1], sent.data() + done, sent.size() - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::shutdown(fds[1], SHUT_WR);
    });
    std::thread drain([&] {
        char buffer[4096];
        while (::recv(fds[1], buffer, sizeof buffer, 0) > 0) {}
    });
    {
        tds::TTdsSession session(fds[0], options, catalog, store, 51);
        session.Run();
    }
    ::shutdown(fds[0], SHUT_RDWR);
    client.join();
    drain.join();
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
}
