#pragma once
// TUniScript: runs a SQL text of one or more statements (separated by ";" or
// by lines holding only GO) in order. A failing statement goes to the error
// hook, which decides whether the script fails, stops or goes on. When a data
// set is attached, the last statement is opened in it, so that its result set
// can be read afterwards.

#include <functional>
#include <string>

namespace kalverin {

class TUniConnection;
class TUniQuery;

enum class TErrorAction { eaFail, eaAbort, eaContinue };

class TUniScript {
public:
    // statement, error message, action (eaFail unless the hook changes it).
    using ErrorHook =
        std::function<void(const std::string& statement, const std::string& message, TErrorAction& action)>;

    explicit TUniScript(TUniConnection* connection = nullptr) : connection_(connection) {}

    void SetConnection(TUniConnection* connection) { connection_ = connection; }
    TUniConnection* Connection() const { return connection_; }
    // Receives the result set of the last statement (not owned; may be null).
    void SetDataSet(TUniQuery* dataSet) { dataSet_ = dataSet; }

    std::string SQL;
    ErrorHook OnError;

    // Runs the statements; raises the failing statement's error when the hook
    // leaves the action at eaFail. Stop() from the hook ends the script quietly.
    void Execute();
    void Stop() { stopped_ = true; }

private:
    TUniConnection* connection_;
    TUniQuery* dataSet_ = nullptr;
    bool stopped_ = false;
};

}  // namespace kalverin
