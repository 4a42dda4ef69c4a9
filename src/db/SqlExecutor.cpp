/*
 * Runs SQL text as a script on a connection. The script's error handler stops the script, clears
 * success_ and raises the failing statement's message, so Execute never returns false.
 */
#include "db/SqlExecutor.h"

#include "base/Error.h"
#include "log/Log.h"

namespace kalverin {

TUniSqlExecutor::TUniSqlExecutor() {
    script_.OnError = [this](const std::string&, const std::string& message, TErrorAction&) {
        script_.Stop();
        success_ = false;
        throw EKalverinError(message);
    };
}

bool TUniSqlExecutor::Execute(const std::string& sql) {
    TLog::GetLogger()->Debug(sql);
    success_ = true;
    script_.SetConnection(connection_);
    script_.SQL = sql;
    script_.Execute();
    return success_;
}

}  // namespace kalverin
