/*
 * Turns the command line into a TServerOptions. Parse walks the arguments once, takes each
 * option's value from the next argument and checks numbers against fixed inclusive ranges. Every
 * other argument is collected as a script. After the walk it checks the two TLS files as a pair
 * and falls back to the demo fixture when no script was named; Usage lists the same options.
 */
#include "ServerOptions.h"

#include "base/ShippedFiles.h"
#include "base/TextUtil.h"

namespace kalverin::tds {

std::string TServerOptions::Usage() {
    return "usage: kalverin-test-server [--port N] [--user U] [--password P] [--database NAME]\n"
           "                            [--drop-after-rows N] [--row-delay-ms N [--delay-every-rows N]] [--fail-login]\n"
           "                            [--login-timeout SECONDS] [--max-connections N]\n"
           "                            [--tls-cert FILE --tls-key FILE [--require-encryption]]\n"
           "                            [--verbose] [SCRIPT...]\n"
           "Without a SCRIPT it serves the demo database (" +
           FindShippedFiles().DemoFixture + ").\n";
}

bool TServerOptions::Parse(int argc, char** argv, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the next argument as this option's value; advancing i here keeps the loop from
        // reading that value again as an option or a script.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = "missing value after " + a;
                return false;
            }
            out = argv[++i];
            return true;
        };
        // Reads a value and requires a whole number in [min, max]; "--port 70000" and "--port x"
        // both fail with "bad value for --port".
        auto number = [&](long long& out, long long min, long long max) {
            std::string v;
            if (!value(v)) return false;
            if (!TryParseInt64(v, out) || out < min || out > max) {
                error = "bad value for " + a + ": " + v;
                return false;
            }
            return true;
        };
        long long n = 0;
        if (a == "--port") {
            if (!number(n, 0, 65535)) return false;
            port = static_cast<int>(n);
        } else if (a == "--user") {
            if (!value(user)) return false;
        } else if (a == "--password") {
            if (!value(password)) return false;
        } else if (a == "--database") {
            if (!value(database)) return false;
        } else if (a == "--drop-after-rows") {
            if (!number(dropAfterRows, 0, 1LL << 62)) return false;
        } else if (a == "--row-delay-ms") {
            if (!number(n, 0, 3600000)) return false;
            rowDelayMs = static_cast<int>(n);
        } else if (a == "--delay-every-rows") {
            // The lower bound of 1 rejects 0 here instead of taking it as off, so the interval is
            // always positive.
            if (!number(delayEveryRows, 1, 1LL << 62)) return false;
        } else if (a == "--login-timeout") {
            if (!number(n, 1, 3600)) return false;
            loginTimeoutSeconds = static_cast<int>(n);
        } else if (a == "--max-connections") {
            if (!number(n, 1, 10000)) return false;
            maxConnections = static_cast<int>(n);
        } else if (a == "--tls-cert") {
            if (!value(tlsCertificate)) return false;
        } else if (a == "--tls-key") {
            if (!value(tlsKey)) return false;
        } else if (a == "--require-encryption") {
            requireEncryption = true;
        } else if (a == "--fail-login") {
            failLogin = true;
        } else if (a == "--verbose") {
            verbose = true;
        } else if (a == "--help" || a == "-h") {
            // False with an empty error marks a help request, which a caller can tell apart from a
            // failure.
            error = "";
            return false;
        } else if (!a.empty() && a[0] == '-') {
            error = "unknown option " + a;
            return false;
        } else {
            scripts.push_back(a);
        }
    }
    // Exactly one of the two being set is an error; both empty means no TLS.
    if (tlsCertificate.empty() != tlsKey.empty()) {
        error = "--tls-cert and --tls-key go together";
        return false;
    }
    if (requireEncryption && tlsCertificate.empty()) {
        error = "--require-encryption needs --tls-cert and --tls-key";
        return false;
    }
    // Without a script the server serves the demo database.
    if (scripts.empty()) scripts.push_back(FindShippedFiles().DemoFixture);
    return true;
}

}  // namespace kalverin::tds
