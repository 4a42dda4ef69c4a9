/*
 * Runs the statements split from SQL one by one: the last goes through the attached data set when
 * there is one, every other through the connection. Stop, or eaAbort from the hook, ends the loop
 * before the next statement.
 */
#include "db/UniScript.h"

#include "base/Error.h"
#include "db/SqlText.h"
#include "db/UniConnection.h"
#include "db/UniQuery.h"

namespace kalverin {

void TUniScript::Execute() {
    if (!connection_) throw EKalverinError("Script has no connection");
    stopped_ = false;
    const auto statements = SplitSqlStatements(SQL);
    for (size_t i = 0; i < statements.size() && !stopped_; ++i) {
        const std::string& statement = statements[i];
        const bool last = i + 1 == statements.size();
        try {
            if (last && dataSet_) {
                dataSet_->SetConnection(connection_);
                dataSet_->SQL = statement;
                dataSet_->ExecuteOrOpen();
            } else {
                connection_->ExecSQL(statement);
            }
        } catch (const std::exception& e) {
            TErrorAction action = TErrorAction::eaFail;
            if (OnError) OnError(statement, e.what(), action);
            // A hook that calls Stop but leaves eaFail ends the script quietly instead of raising;
            // eaContinue goes on to the next statement.
            if (action == TErrorAction::eaFail && !stopped_) throw EKalverinError(e.what());
            if (action == TErrorAction::eaAbort) stopped_ = true;
        }
    }
}

}  // namespace kalverin
