#include "session/SqlRunChoice.h"

#include "db/catalogue/DBDictionary.h"
#include "db/DBHelper.h"
#include "db/SqlText.h"
#include "log/Log.h"

namespace kalverin {

TSqlRunChoice ChooseSqlRun(TDBDictionary& dictionary, const TUniConnection* connection, const std::string& text) {
    TSqlRunChoice choice;
    choice.AsQuery = RunsAsQuery(text);
    if (!choice.AsQuery || LeadingSqlKeyword(text) == "pragma") return choice;
    try {
        choice.CountRecords = dictionary.Helper().CanCountRecords(connection, text);
    } catch (...) {
        // A failing check is logged at debug level; CountRecords stays false.
        LogCaughtException(TLogLevel::Debug, "The rows of the query cannot be counted");
    }
    return choice;
}

}  // namespace kalverin
