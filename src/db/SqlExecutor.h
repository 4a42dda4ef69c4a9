#pragma once
// TSqlExecutor runs SQL text; TUniSqlExecutor runs it as a script on a
// connection and turns the first failing statement into an error.

#include <memory>
#include <string>

#include "db/UniScript.h"

namespace kalverin {

class TUniConnection;

class TSqlExecutor {
public:
    virtual ~TSqlExecutor() = default;
    virtual bool Execute(const std::string& sql) = 0;
};

class TUniSqlExecutor : public TSqlExecutor {
public:
    TUniSqlExecutor();
    void SetConnection(TUniConnection* connection) { connection_ = connection; }
    TUniConnection* Connection() const { return connection_; }
    // True when every statement ran; otherwise raises with the failing statement's error.
    bool Execute(const std::string& sql) override;

private:
    TUniScript script_;
    TUniConnection* connection_ = nullptr;
    bool success_ = false;
};

}  // namespace kalverin
