#pragma once
// The concrete application: SQL Server to DBF, with the desktop interface.
// TMeridol adds the interactive run and the standard date/time text;
// TKalverin creates the singleton on first use.

#include <functional>

#include "app/DBConvertApp.h"

namespace kalverin {

class TMeridol : public TDBConvertApp {
public:
    int RunGUI() override;
    bool UseStandardDateTimeText() const override { return true; }

    // The desktop interface registers how it runs its main window.
    static void SetGUIRunner(std::function<int()> runner);

protected:
    std::unique_ptr<TConvertSessionObjectFactory> CreateSessionObjectFactory() override;
};

class TKalverin : public TMeridol {
public:
    // Creates the application on first use; fails like TApp::Instance when
    // construction failed.
    static TKalverin& Instance();

protected:
    std::string InitSourceDBType() override { return "MsSql"; }
    std::string InitDestDBType() override { return "Dbf"; }
    friend class TConvertApp;
};

}  // namespace kalverin
