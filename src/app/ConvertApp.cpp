#include "app/ConvertApp.h"

#include "base/Error.h"

namespace kalverin {

namespace {
bool standardDateTimeText = false;
}

bool StandardDateTimeText() { return standardDateTimeText; }

TConvertApp& TConvertApp::ConvertInstance() {
    auto* app = TApp::Exists() ? dynamic_cast<TConvertApp*>(&TApp::Instance()) : nullptr;
    if (!app) throw EKalverinError("TConvertApp not create.");
    return *app;
}

bool TConvertApp::Initialize() {
    Publish();
    try {
        CreateSessionObjectFactory();
        CreateDBObjects();
        standardDateTimeText = UseStandardDateTimeText();
        // The logon batch file creator and the session manager join here
        // once the session layer provides them.
    } catch (const std::exception& e) {
        ShowErrorMessage(e.what());
        try {
            FreeDBObjects();
        } catch (...) {
        }
        ClearSingleton();
        return false;
    }
    return true;
}

int TConvertApp::Run() {
    int status = 1;
    try {
        status = TApp::Run();
    } catch (...) {
        Destroy();
        throw;
    }
    Destroy();
    return status;
}

void TConvertApp::Destroy() {
    // The per-kind objects go while the object is still whole.
    try {
        FreeDBObjects();
    } catch (const std::exception& e) {
        TLog::GetLogger()->Debug(e.what());
    }
    ClearSingleton();
    delete this;
}

TConvertApp::~TConvertApp() = default;

}  // namespace kalverin
