#include "db/odbc/OdbcConnectionString.h"

#include "base/TextUtil.h"
#include "db/UniConnection.h"

namespace kalverin {

namespace {
constexpr const char* DefaultDriver = "FreeTDS";

void AddPair(std::string& out, const std::string& key, const std::string& value) {
    if (!out.empty()) out += ';';
    out += key;
    out += '=';
    out += QuoteOdbcValue(value);
}
}  // namespace

std::string QuoteOdbcValue(const std::string& value) {
    std::string quoted = "{";
    for (char c : value) {
        quoted += c;
        if (c == '}') quoted += '}';
    }
    quoted += '}';
    return quoted;
}

bool IsFreeTdsDriver(const std::string& driver) {
    return FindText(driver, "freetds") != std::string::npos || FindText(driver, "tdsodbc") != std::string::npos;
}

std::string BuildOdbcConnectionString(const TUniConnection& connection, bool maskPassword) {
    const TNameValueList& options = connection.SpecificOptions();
    const std::string dsn = Trim(options.Value("DSN"));
    std::string driver = Trim(options.Value("Driver"));
    if (driver.empty() && dsn.empty()) driver = DefaultDriver;
    const bool freeTds = dsn.empty() ? IsFreeTdsDriver(driver) : true;

    std::string out;
    if (!dsn.empty()) {
        AddPair(out, "DSN", dsn);
        if (!driver.empty()) AddPair(out, "DRIVER", driver);
    } else {
        AddPair(out, "DRIVER", driver);
    }
    if (!connection.Server.empty()) {
        if (freeTds) {
            AddPair(out, "SERVER", connection.Server);
            if (connection.Port > 0) AddPair(out, "PORT", std::to_string(connection.Port));
        } else {
            // Microsoft's driver takes the port after a comma in the server name.
            std::string server = connection.Server;
            if (connection.Port > 0) server += "," + std::to_string(connection.Port);
            AddPair(out, "SERVER", server);
        }
    }
    if (!connection.Database.empty()) AddPair(out, "DATABASE", connection.Database);

    const bool windowsAuth = SameText(options.Value("Authentication"), "auWindows");
    if (windowsAuth) {
        AddPair(out, "Trusted_Connection", "Yes");
    } else {
        AddPair(out, "UID", connection.Username);
        AddPair(out, "PWD", maskPassword ? std::string("******") : connection.Password);
    }
    if (freeTds) {
        std::string tdsVersion = Trim(options.Value("TDS_Version"));
        std::string charset = Trim(options.Value("ClientCharset"));
        AddPair(out, "TDS_Version", tdsVersion.empty() ? "7.4" : tdsVersion);
        AddPair(out, "ClientCharset", charset.empty() ? "UTF-8" : charset);
    }
    return out;
}

}  // namespace kalverin
