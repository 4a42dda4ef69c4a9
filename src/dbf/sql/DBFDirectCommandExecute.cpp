// Running a TDBFDirectCommand: table actions on the files, everything else
// in the row engine.

#include "base/Error.h"
#include "dbf/sql/DBFDatabase.h"
#include "dbf/sql/DBFDirectCommand.h"
#include "dbf/sql/DBFTableActions.h"

#include <sqlite3.h>

namespace kalverin {

void TDBFDirectCommand::Prepare() {
    if (!IsTableAction()) {
        if (!database_) throw EKalverinError("Connection is not open");
        sqlite3_finalize(database_->Prepare(FSQL, {}));
    }
    prepared_ = true;
}

long long TDBFDirectCommand::Execute(const TDBFParams& params) {
    if (!database_) throw EKalverinError("Connection is not open");
    if (IsTableAction()) {
        TDBFTableActions::Run(*database_, *this);
        return 0;
    }
    return database_->Execute(FSQL, params);
}

}  // namespace kalverin
