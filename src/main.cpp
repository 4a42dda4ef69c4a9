// Program entry: obtain the application object and run it.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Kalverin.h"
#ifdef KALVERIN_WITH_UI
#include "ui/DesktopRun.h"
#include "ui/MainForm.h"
#endif

int main(int argc, char** argv) {
    using namespace kalverin;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // A file past the process's size limit fails its write (EFBIG), which
    // the run reports, instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
#ifdef KALVERIN_WITH_UI
    // `--open [FILE]` (how the desktop opens a session file) starts the
    // desktop, with the session file open in its wizard after logon.
    if (!arguments.empty() && arguments.size() <= 2 && arguments[0] == "--open") {
        if (arguments.size() == 2) SetSessionFileToOpen(arguments[1]);
        arguments.clear();
    }
#endif
    TApp::SetArguments(std::move(arguments), argv[0]);
    ReportMemoryAppender();
#ifdef KALVERIN_WITH_UI
    TMeridol::SetGUIRunner(&RunDesktop);
#endif
    try {
        return TKalverin::Instance().Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
