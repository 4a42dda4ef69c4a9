#include "dbf/sql/DBFAlterTable.h"

#include "base/Error.h"
#include "dbf/sql/DBFDirectCommand.h"

namespace kalverin {

void AlterTable(const std::string&, const std::string&, TDBFFormat, int, const TDBFDirectCommand& command) {
    if (command.Members().Columns.size() != 1)
        throw EKalverinError(FormatMessage("Error: Members.Columns length %d isntead of 1",
                                           {std::to_string(command.Members().Columns.size())}));
    throw EKalverinError("ALTER TABLE is not available yet");
}

}  // namespace kalverin
