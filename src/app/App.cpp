/*
 * Implements the process-wide application singleton and its helpers, kept in file-level state.
 * `SetArguments` must run before a TApp is constructed, because the constructor copies the stored
 * arguments and executable path; `Publish` then makes the object the one `Instance` returns. `Run`
 * takes the command-line path when arguments exist. Otherwise, for the duration of `RunGUI`, it
 * attaches an exception-log file appender and a small error memory appender to the Global logger.
 * `ShowErrorMessage`, `ShowPendingErrors` and `HandleException` report errors through the
 * installed handler, or standard error when none is installed.
 */
#include "app/App.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/utsname.h>

#include <cstdio>
#include <fstream>

#include "base/Error.h"
#include "base/RttiUtil.h"
#include "base/TextUtil.h"
#include "base/UserFolders.h"

namespace kalverin {

namespace {

TApp* theApp = nullptr;
std::vector<std::string> startArguments;
std::string startExecutable;
std::function<void(const std::string&)> errorHandler;
std::shared_ptr<TMemoryLogAppender> errorMemory;

std::string OperatingSystemLine() {
    // Reads `PRETTY_NAME=` lines; if several appear, the last one wins. Surrounding quotes are
    // dropped only when the value starts with a quote, for example `"Example OS"` becomes `Example
    // OS (Linux <release>)`.
    std::ifstream release("/etc/os-release");
    std::string line, pretty;
    while (std::getline(release, line)) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            pretty = line.substr(12);
            if (pretty.size() >= 2 && pretty.front() == '"') pretty = pretty.substr(1, pretty.size() - 2);
        }
    }
    utsname u{};
    uname(&u);
    std::string text = std::string(u.sysname) + " " + u.release;
    // When the file is missing or has no such line, only the kernel name and release are returned.
    return pretty.empty() ? text : pretty + " (" + text + ")";
}

// The user's default locale, as the environment names it.
std::string DefaultLocaleName() {
    // Environment variables are tried in the order `LC_ALL`, `LC_MESSAGES`, `LANG`. A variable
    // that is set but empty is skipped, and "C" is the result when none is set.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* v = std::getenv(var); v && *v) return v;
    }
    return "C";
}

std::string LanguageDisplayName(const std::string& locale) {
    static const std::pair<const char*, const char*> names[] = {
        {"en", "English"}, {"de", "German"},     {"fr", "French"},  {"es", "Spanish"},  {"it", "Italian"},
        {"nl", "Dutch"},   {"pt", "Portuguese"}, {"ru", "Russian"}, {"pl", "Polish"},   {"cs", "Czech"},
        {"sv", "Swedish"}, {"da", "Danish"},     {"fi", "Finnish"}, {"ja", "Japanese"}, {"zh", "Chinese"},
    };
    if (locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0) return "English";
    // For example, "de_AT.UTF-8" gives the code "de" and the region "AT", so the result is "German
    // (AT)". A code not in the table returns the whole locale text unchanged.
    const std::string code = locale.substr(0, locale.find_first_of("_.@"));
    std::string region;
    if (const auto us = locale.find('_'); us != std::string::npos) region = locale.substr(us + 1, 2);
    for (const auto& [c, name] : names) {
        if (code == c) return region.empty() ? name : std::string(name) + " (" + region + ")";
    }
    return locale;
}

std::string DecimalSeparator() {
    // The empty locale name takes the numeric category from the environment. The result is the
    // first character of its radix text, or '.' when the locale cannot be made or the radix text
    // is empty.
    locale_t loc = newlocale(LC_NUMERIC_MASK, "", nullptr);
    if (!loc) return ".";
    const std::string sep = nl_langinfo_l(RADIXCHAR, loc);
    freelocale(loc);
    return sep.empty() ? "." : sep.substr(0, 1);
}

}  // namespace

std::string MakeAppName(const std::string& executablePath) {
    // With no '/', `find_last_of` returns npos and npos + 1 wraps to 0, so the whole path is kept.
    // For example, "/opt/k/kalverin.exe" becomes "kalverin".
    std::string name = executablePath.substr(executablePath.find_last_of('/') + 1);
    if (const auto pos = name.find(".exe"); pos != std::string::npos) name.erase(pos, 4);
    return name;
}

void ShowErrorMessage(const std::string& message) {
    if (errorHandler) errorHandler(message);
    else std::fprintf(stderr, "%s\n", message.c_str());
}

void SetErrorMessageHandler(std::function<void(const std::string&)> handler) { errorHandler = std::move(handler); }

std::shared_ptr<TMemoryLogAppender> ErrorMemoryAppender() { return errorMemory; }

std::shared_ptr<TMemoryLogAppender> ReportMemoryAppender() {
    // Created, limited in size and attached to the Global logger on the first call only. The same
    // appender is returned for the rest of the process, and at Debug level it keeps messages of
    // every level from Debug up.
    static const std::shared_ptr<TMemoryLogAppender> report = [] {
        auto appender = std::make_shared<TMemoryLogAppender>();
        appender->MaxSize = 0x80000;
        appender->Level = TLogLevel::Debug;
        TLog::GetLogger()->AddAppender(appender);
        return appender;
    }();
    return report;
}

bool IsGUIRun() { return theApp && theApp->IsGUI(); }

void ShowPendingErrors(const std::string& message) {
    // `errorMemory` is null outside an interactive run, so nothing is shown then.
    if (errorMemory && !errorMemory->Empty()) {
        ShowErrorMessage(message);
        errorMemory->Clear();
    }
}

void TApp::SetArguments(std::vector<std::string> arguments, std::string executable) {
    startArguments = std::move(arguments);
    startExecutable = std::move(executable);
}

// `arguments_` copies what `SetArguments` stored. When no executable was stored, the name comes
// from `ExecutablePath()` instead.
TApp::TApp() : arguments_(startArguments) {
    appName_ = MakeAppName(startExecutable.empty() ? ExecutablePath() : startExecutable);
    // A class the registry cannot find is logged as well as raised.
    TRttiUtil::SetErrorReporter([](const std::string& message) { TLog::GetLogger()->Error(message); });
}

TApp::~TApp() {
    // The singleton is cleared only when it is this object, so destroying another TApp leaves the
    // published one in place.
    if (theApp == this) theApp = nullptr;
}

void TApp::Publish() { theApp = this; }
void TApp::ClearSingleton() { theApp = nullptr; }
bool TApp::Exists() { return theApp != nullptr; }

TApp& TApp::Instance() {
    if (!theApp) throw EKalverinError("TApp not create.");
    return *theApp;
}

bool TApp::IsCmdLineRun() const { return !arguments_.empty(); }

int TApp::Run() {
    TLog::GetLogger()->Debug("Start " + appName_);
    if (IsCmdLineRun()) {
        cmdLineStatus_ = 0;
        try {
            // When `RunCmdLine` returns false with the status still 0, the status becomes 1; a
            // status that `RunCmdLine` set itself, such as 2, is kept. An exception prints
            // "kalverin: <message>" and gives 1.
            if (!RunCmdLine() && cmdLineStatus_ == 0) cmdLineStatus_ = 1;
        } catch (const std::exception& e) {
            TLog::GetLogger()->Debug(e.what());
            std::fprintf(stderr, "kalverin: %s\n", e.what());
            cmdLineStatus_ = 1;
        }
        return cmdLineStatus_;
    }
    // Set before `RunGUI` so that `HandleException` shows errors in the window.
    isGUI_ = true;
    // The folder of "exception.log" is named after the executable; when the
    // two names differ only in letter case it is the per-user folder itself.
    std::string folderName = SameText(appName_, "Kalverin") ? "Kalverin" : appName_;
    // For example, an application named "kalverin" compares equal to "Kalverin" and uses the
    // folder "Kalverin".
    const std::string folder = AppDataRoot() + folderName + "/";
    ForceFolder(folder);
    guiFileAppender_ = std::make_shared<TFileLogAppender>(folder + "exception.log");
    guiFileAppender_->Level = TLogLevel::Error;
    errorMemory = std::make_shared<TMemoryLogAppender>();
    errorMemory->Level = TLogLevel::Error;
    errorMemory->MaxSize = 1024;
    TLog::GetLogger()->AddAppender(guiFileAppender_);
    TLog::GetLogger()->AddAppender(errorMemory);
    int status = 0;
    try {
        status = RunGUI();
    } catch (...) {
        // On an exception both appenders are detached before rethrowing, but they are not reset,
        // so `errorMemory` stays set.
        TLog::GetLogger()->RemoveAppender(guiFileAppender_);
        TLog::GetLogger()->RemoveAppender(errorMemory);
        throw;
    }
    // Detach before release, so the logger never writes to a released appender.
    TLog::GetLogger()->RemoveAppender(guiFileAppender_);
    TLog::GetLogger()->RemoveAppender(errorMemory);
    guiFileAppender_.reset();
    errorMemory.reset();
    return status;
}

void TApp::HandleException(const std::exception& error) {
    TLog::GetLogger()->Error(error.what());
    if (isGUI_) ShowErrorMessage(error.what());
    // Clearing keeps a later `ShowPendingErrors` from showing the same error again.
    if (errorMemory) errorMemory->Clear();
}

std::string TApp::GetSystemInfo() const {
    // Returns three lines separated by CRLF: the system, the language and the decimal separator.
    return OperatingSystemLine() + CRLF + "System Language: " + LanguageDisplayName(DefaultLocaleName()) + CRLF +
           "System Decimal Separator: " + DecimalSeparator();
}

}  // namespace kalverin
