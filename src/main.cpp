// Program entry: obtain the application object and run it.

#include <cstdio>
#include <string>
#include <vector>

#include "app/Kalverin.h"
#ifdef KALVERIN_WITH_UI
#include "ui/DesktopRun.h"
#endif

int main(int argc, char** argv) {
    using namespace kalverin;
    TApp::SetArguments(std::vector<std::string>(argv + 1, argv + argc), argv[0]);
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
