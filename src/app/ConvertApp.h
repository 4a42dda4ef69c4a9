#pragma once
// Adds the construction order of the conversion objects to the application
// and destroys the application after its run.

#include <memory>

#include "app/App.h"

namespace kalverin {

class TConvertSessionObjectFactory;
class TLogonBatchFileCreator;
class TSessionManager;
class TDBLogonOption;

class TConvertApp : public TApp {
public:
    // Builds the application of class T: publishes it as the one application,
    // makes the session object factory and the database objects, reads the
    // date-time text switch, and makes the batch-file creator and the session
    // manager. Returns null when one already exists or a step failed (its
    // message was shown and what was built is freed).
    template <class T>
    static T* Construct() {
        if (TApp::Exists()) return nullptr;
        auto* app = new T();
        if (!app->Initialize()) {
            delete app;
            return nullptr;
        }
        return app;
    }
    static TConvertApp& ConvertInstance();  // "TConvertApp not create."

    // The inherited run, then the application is destroyed.
    int Run() override;
    virtual bool UseStandardDateTimeText() const { return false; }

    TConvertSessionObjectFactory* SessionObjectFactory() const { return sessionFactory_.get(); }
    TLogonBatchFileCreator* LogonBatchFileCreator() const { return batchCreator_.get(); }
    TSessionManager* SessionManager() const { return sessionManager_.get(); }
    virtual TDBLogonOption* GetSourceLogonOption() const = 0;
    virtual TDBLogonOption* GetDestLogonOption() const = 0;

protected:
    TConvertApp();
    ~TConvertApp() override;
    virtual std::unique_ptr<TConvertSessionObjectFactory> CreateSessionObjectFactory() = 0;
    virtual void CreateDBObjects() = 0;
    virtual void FreeDBObjects() = 0;

private:
    bool Initialize();
    std::unique_ptr<TConvertSessionObjectFactory> sessionFactory_;
    std::unique_ptr<TSessionManager> sessionManager_;
    std::unique_ptr<TLogonBatchFileCreator> batchCreator_;
    // Frees the conversion objects and the application itself.
    void Destroy();
};

// The date/time text switch read by the database reader.
bool StandardDateTimeText();

}  // namespace kalverin
