#pragma once
// A TCP relay on 127.0.0.1 that records every byte passing in either
// direction, to show what a network capture of a connection would see. It
// serves connections one after another on its own thread until it goes.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace kalverin::test {

class RecordingProxy {
public:
    // Relays to 127.0.0.1:`targetPort`; raises std::runtime_error when it
    // cannot listen.
    explicit RecordingProxy(int targetPort);
    ~RecordingProxy();
    RecordingProxy(const RecordingProxy&) = delete;
    RecordingProxy& operator=(const RecordingProxy&) = delete;

    int Port() const { return port_; }
    // From now on the client gets at most `bytes` bytes of each connection's
    // server side, then nothing more (the connection stays open): a server
    // that stops answering, say in the middle of a login.
    void StallAfterServerBytes(size_t bytes) { serverBytes_ = bytes; }
    // Everything relayed so far, both directions in the order it arrived.
    std::string Recorded() const;

private:
    void Serve();
    void Relay(int client, int server);

    int targetPort_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> serverBytes_{SIZE_MAX};
    mutable std::mutex mutex_;
    std::string recorded_;
    std::thread thread_;
};

}  // namespace kalverin::test
