#include "dbf/sql/DBFPreparedStatement.h"

#include <sqlite3.h>

#include "base/Error.h"
#include "dbf/sql/DBFDatabase.h"

namespace kalverin {

TDBFPreparedStatement::TDBFPreparedStatement(TDBFDatabase& database, const std::string& sql)
    : database_(database), statement_(database.Prepare(sql, {})) {}

TDBFPreparedStatement::~TDBFPreparedStatement() { sqlite3_finalize(statement_); }

long long TDBFPreparedStatement::Execute(const TDBFParams& params) {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    database_.Bind(statement_, params);
    sqlite3* db = sqlite3_db_handle(statement_);
    const sqlite3_int64 before = sqlite3_total_changes64(db);
    int rc;
    while ((rc = sqlite3_step(statement_)) == SQLITE_ROW) {
    }
    const sqlite3_int64 changes = sqlite3_total_changes64(db) - before;
    if (rc != SQLITE_DONE) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_reset(statement_);
        database_.StatementDone();
        throw EKalverinError(message);
    }
    sqlite3_reset(statement_);
    database_.StatementDone();
    return changes;
}

}  // namespace kalverin
