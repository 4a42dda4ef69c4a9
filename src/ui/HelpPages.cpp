#include "ui/HelpPages.h"

#include <QDesktopServices>
#include <QUrl>
#include <cstdlib>
#include <filesystem>

#include "base/TextUtil.h"
#include "base/UserFolders.h"

namespace kalverin {

std::string HelpFolder() {
    namespace fs = std::filesystem;
    if (const char* dir = std::getenv("KALVERIN_HELP_DIR"); dir && *dir) return std::string(dir) + "/";
    const fs::path exeDir = fs::path(ExecutablePath()).parent_path();
    for (const fs::path& candidate :
         {exeDir / "help", exeDir / "../share/kalverin/help", exeDir / "../../docs/help", exeDir / "../docs/help"}) {
        std::error_code ec;
        if (fs::exists(candidate / "index.html", ec)) return fs::weakly_canonical(candidate).string() + "/";
    }
    return (exeDir / "help").string() + "/";
}

std::string LogonHelpPage(const std::string& providerName) {
    std::string name = LowerAscii(providerName);
    if (name == "sql server") name = "mssql";
    return "logon/" + name + "_logon.html";
}

void OpenWithDesktop(const std::string& fileOrUrl) {
    const QString text = QString::fromStdString(fileOrUrl);
    const QUrl url = text.contains("://") || text.startsWith("mailto:") ? QUrl(text) : QUrl::fromLocalFile(text);
    QDesktopServices::openUrl(url);
}

void OpenHelpPage(const std::string& page) { OpenWithDesktop(HelpFolder() + page); }

}  // namespace kalverin
