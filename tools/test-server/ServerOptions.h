#pragma once
// The command line of kalverin-test-server and the fault switches that
// reliability tests use.

#include <string>
#include <vector>

namespace kalverin::tds {

struct TServerOptions {
    int port = 0;
    std::string user = "kalverin";
    std::string password = "kalverin";
    std::string database = "KalverinDemo";
    std::vector<std::string> scripts;
    bool verbose = false;
    // Faults: drop the connection after this many rows of a result (0 = off),
    // wait this long before each row, refuse every login.
    long long dropAfterRows = 0;
    int rowDelayMs = 0;
    // The row delay comes before every this many rows only (a server whose
    // rows arrive in packets over a slow network).
    long long delayEveryRows = 1;
    bool failLogin = false;
    // Limits: a connection that has not logged on after this many seconds
    // is dropped; connections beyond the maximum are refused at login.
    int loginTimeoutSeconds = 30;
    int maxConnections = 32;
    // Encryption: the certificate chain and key (PEM files) the server
    // offers TLS with; with `requireEncryption` a client that will not
    // encrypt is turned away.
    std::string tlsCertificate;
    std::string tlsKey;
    bool requireEncryption = false;

    // Reads the arguments; returns false with `error` set on a bad one.
    bool Parse(int argc, char** argv, std::string& error);
    static std::string Usage();
};

}  // namespace kalverin::tds
