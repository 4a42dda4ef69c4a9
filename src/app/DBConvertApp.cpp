#include "app/DBConvertApp.h"

#include <cstdio>

#include "base/DBKind.h"
#include "base/Error.h"
#include "base/TextUtil.h"

namespace kalverin {

TDBConvertApp& TDBConvertApp::DBInstance() {
    auto* app = TApp::Exists() ? dynamic_cast<TDBConvertApp*>(&TApp::Instance()) : nullptr;
    if (!app) throw EKalverinError("TDBConvertApp not create.");
    return *app;
}

void TDBConvertApp::CreateDBObjects() {
    sourceDBType_ = ExpandDBTypeAbbreviation(InitSourceDBType());
    destDBType_ = ExpandDBTypeAbbreviation(InitDestDBType());
}

void TDBConvertApp::FreeDBObjects() {}

bool TDBConvertApp::RunCmdLine() {
    const auto& args = Arguments();
    if (args.size() == 1 && (args[0] == "--version" || args[0] == "--help" || args[0] == "-h")) {
        std::printf("kalverin 0.1.0\n");
        if (args[0] != "--version") {
            std::printf("usage: kalverin                  start the desktop interface\n"
                        "       kalverin session=FILE [logfile=FILE] [logon keys...]\n"
                        "                                 run a saved session unattended\n");
        }
        return true;
    }
    // Sessions, workspaces and SQL files are run by the command-line
    // processor; until it is present an argument list ends the run quietly.
    return true;
}

std::string TDBConvertApp::GetSourceDBInfo() const {
    const std::string version = SourceServerVersion();
    if (version.empty()) return {};
    return "DB Type: " + sourceDBType_ + CRLF + "Version: " + version;
}

std::string TDBConvertApp::GetDestDBInfo() const {
    const std::string version = DestServerVersion();
    if (version.empty()) return {};
    return "DB Type: " + destDBType_ + CRLF + "Version: " + version;
}

std::string TDBConvertApp::GetSystemInfo() const {
    std::string text = TApp::GetSystemInfo();
    if (const auto v = SourceServerVersion(); !v.empty()) text += std::string(CRLF) + "Source DB Version: " + v;
    if (const auto v = DestServerVersion(); !v.empty()) text += std::string(CRLF) + "Dest DB Version: " + v;
    return text;
}

}  // namespace kalverin
