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
        ClearSingleton();
        return false;
    }
    return true;
}

int TConvertApp::Run() {
    const int status = TApp::Run();
    delete this;
    return status;
}

TConvertApp::~TConvertApp() {
    try {
        FreeDBObjects();
    } catch (...) {
    }
    ClearSingleton();
}

}  // namespace kalverin
