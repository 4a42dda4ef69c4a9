/*
 * Builds and tears down the conversion objects of the one application. Initialize makes the
 * session object factory, the database objects, the batch-file creator and the session manager in
 * that order, and undoes the published parts when a step throws. Run destroys everything, the
 * application included, once the inherited run ends. The date-time switch lives in a file-level
 * flag so the database reader can read it.
 */
#include "app/ConvertApp.h"

#include "base/Error.h"
#include "log/Log.h"
#include "session/BatchFileCreator.h"
#include "session/SessionManager.h"
#include "session/ConvertSession.h"
#include "session/SessionObjectFactory.h"

namespace kalverin {

namespace {
// Set from UseStandardDateTimeText during Initialize; false until that step runs.
bool standardDateTimeText = false;
}

bool StandardDateTimeText() { return standardDateTimeText; }

TConvertApp& TConvertApp::ConvertInstance() {
    // Exists is checked first, so a missing application gives the error instead of a call to
    // Instance; the cast also fails when the one application is of another class.
    auto* app = TApp::Exists() ? dynamic_cast<TConvertApp*>(&TApp::Instance()) : nullptr;
    if (!app) throw EKalverinError("TConvertApp not create.");
    return *app;
}

bool TConvertApp::Initialize() {
    Publish();
    try {
        sessionFactory_ = CreateSessionObjectFactory();
        CreateDBObjects();
        PublishSessionObjectFactory(sessionFactory_.get());
        standardDateTimeText = UseStandardDateTimeText();
        // The logon options come from the database objects, so this step must follow
        // CreateDBObjects.
        batchCreator_ = std::make_unique<TLogonBatchFileCreator>(GetSourceLogonOption(), GetDestLogonOption());
        sessionManager_ = std::make_unique<TSessionManager>(batchCreator_.get());
    } catch (const std::exception& e) {
        ShowErrorMessage(e.what());
        // A failure in the cleanup is only logged, so the message already shown stays the one
        // reported and false is still returned.
        try {
            FreeDBObjects();
        } catch (...) {
            LogCaughtException(TLogLevel::Debug, "TConvertApp: freeing the database objects after the failure failed");
        }
        PublishSessionObjectFactory(nullptr);
        ClearSingleton();
        return false;
    }
    return true;
}

int TConvertApp::Run() {
    // Stays 1 if the run throws. Destroy deletes this object on both paths, so only this local is
    // used afterwards.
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
    PublishSessionObjectFactory(nullptr);
    sessionFactory_.reset();
    try {
        FreeDBObjects();
    } catch (const std::exception& e) {
        TLog::GetLogger()->Debug(e.what());
    }
    sessionManager_.reset();
    batchCreator_.reset();
    // Cleared before delete this, so Exists no longer reports the object being freed.
    ClearSingleton();
    delete this;
}

TConvertApp::TConvertApp() = default;
TConvertApp::~TConvertApp() = default;

}  // namespace kalverin
