#pragma once
// The application object: one per process, obtained through TKalverin::Instance().
// TApp holds what every run needs: the singleton, the run-mode decision, the
// exception hook, the appenders of an interactive run and the system text.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "log/Log.h"

namespace kalverin {

class TApp {
public:
    virtual ~TApp();

    // The singleton; fails with "TApp not create." when there is none.
    static TApp& Instance();
    static bool Exists();

    virtual bool IsCmdLineRun() const;
    // Runs the program and returns the process exit status.
    virtual int Run();
    virtual bool RunCmdLine() { return false; }
    virtual int RunGUI() = 0;
    virtual std::string GetSystemInfo() const;

    // Writes an uncaught error to the Global logger, shows it when a window
    // is up, and clears the error memory appender.
    void HandleException(const std::exception& error);

    const std::string& AppName() const { return appName_; }
    bool IsGUI() const { return isGUI_; }
    const std::vector<std::string>& Arguments() const { return arguments_; }

    // The command line the process was started with (set by the entry).
    static void SetArguments(std::vector<std::string> arguments, std::string executable);

protected:
    TApp();
    // Publishes this object as the singleton (construction step 3).
    void Publish();
    static void ClearSingleton();
    // The exit status of the command-line run (0 success, 1 failure, 2 usage error).
    int cmdLineStatus_ = 0;

private:
    std::string appName_;
    bool isGUI_ = false;
    std::vector<std::string> arguments_;
    std::shared_ptr<TFileLogAppender> guiFileAppender_;
};

// AppName rule: the executable's file name with the first exact-case ".exe" removed.
std::string MakeAppName(const std::string& executablePath);

// The error-message dialog. In a command-line run it is one line on standard
// error; the desktop interface installs its own.
void ShowErrorMessage(const std::string& message);
void SetErrorMessageHandler(std::function<void(const std::string&)> handler);

// True when an application exists and runs its window.
bool IsGUIRun();
// When the error memory appender holds text, shows `message` and clears it.
void ShowPendingErrors(const std::string& message);
// The error memory appender of an interactive run (null outside one).
std::shared_ptr<TMemoryLogAppender> ErrorMemoryAppender();
// The report memory appender, attached to Global when the program starts.
std::shared_ptr<TMemoryLogAppender> ReportMemoryAppender();

}  // namespace kalverin
