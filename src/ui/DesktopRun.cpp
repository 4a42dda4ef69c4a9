#include "ui/DesktopRun.h"

#include <QApplication>

#include "app/App.h"
#include "db/DBClassInit.h"
#include "db/DBObjectFactory.h"
#include "db/UniConnection.h"
#include "ui/MainForm.h"
#include "ui/UiMessages.h"

namespace kalverin {

int RunDesktop() {
    static int argc = 1;
    static char name[] = "kalverin";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QApplication::setApplicationName("Kalverin");
    QApplication::setApplicationDisplayName("Kalverin");
    SetErrorMessageHandler([](const std::string& message) { ShowError(QApplication::activeWindow(), message); });
    RegisterDBClasses();
    TDBObjectFactory source("MsSql");
    TDBObjectFactory dest("Dbf");
    int status = 0;
    {
        TMainForm window(source, dest);
        window.show();
        status = QApplication::exec();
    }
    source.GetDBLogon()->Disconnect();
    dest.GetDBLogon()->Disconnect();
    SetErrorMessageHandler(nullptr);
    return status;
}

}  // namespace kalverin
