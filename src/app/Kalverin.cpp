/*
 * Holds the desktop-interface runner the GUI registers and falls back to a message and status 1
 * without one. TMeridol supplies its own session object factory, and TKalverin builds the
 * application singleton on first request.
 */
#include "app/Kalverin.h"

#include <cstdio>

#include "base/Error.h"
#include "session/SessionObjectFactory.h"

namespace kalverin {

namespace {
std::function<int()> guiRunner;
}

void TMeridol::SetGUIRunner(std::function<int()> runner) { guiRunner = std::move(runner); }

int TMeridol::RunGUI() {
    if (!guiRunner) {
        std::fprintf(stderr, "kalverin: the desktop interface is not built yet; run a session from the command line\n");
        return 1;
    }
    return guiRunner();
}

std::unique_ptr<TConvertSessionObjectFactory> TMeridol::CreateSessionObjectFactory() {
    return std::make_unique<TMeridolSessionObjectFactory>();
}

TKalverin& TKalverin::Instance() {
    // Construct returns null on failure; the Exists check below then turns that into the
    // exception.
    if (!TApp::Exists()) TConvertApp::Construct<TKalverin>();
    auto* app = TApp::Exists() ? dynamic_cast<TKalverin*>(&TApp::Instance()) : nullptr;
    if (!app) throw EKalverinError("TApp not create.");
    return *app;
}

}  // namespace kalverin
