// The DBF table-statement parser, and the table statements it accepts carried
// out on a small folder: two tables with memo and index files.
#include <cstdint>
#include <string>

#include "FuzzStore.h"
#include "FuzzSupport.h"
#include "base/Error.h"
#include "dbf/sql/DBFConnection.h"
#include "dbf/sql/DBFDirectCommand.h"

using namespace kalverin;

namespace {

void MakeTables() {
    fuzz::ResetScratchFolder();
    TDBFConnection connection;
    connection.Options().Database = fuzz::ScratchFolder();
    connection.Options().Direct = true;
    connection.Options().DBFFormat = TDBFFormat::dfdBaseVII;
    connection.Connect();
    connection.Execute("create table a (id Integer, name Char(10), note Memo, CONSTRAINT pk_a PRIMARY KEY(id))");
    connection.Execute("insert into a values (1, 'one', 'first'), (2, 'two', null), (3, 'three', 'third')");
    connection.Execute("delete from a where id = 2");
    connection.Options().DBFFormat = TDBFFormat::dfVisualFoxPro;
    connection.Execute(
        "create table b (code Char(5), amount Numeric(8,2), note Memo, CONSTRAINT pk_b PRIMARY KEY(code))");
    connection.Execute("insert into b values ('x', 1.5, 'memo'), ('y', -2, null)");
}

// Table names are file names in the folder; a name reaching outside it must
// not be tried here (that is the statements' own check to make).
bool StaysInFolder(const std::string& name) {
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::PrepareStore();
    const std::string text(reinterpret_cast<const char*>(data), size);
    TDBFDirectCommand command;
    try {
        command.ParseSQL(text);
    } catch (const EKalverinError&) {
        return 0;
    }
    if (!command.IsTableAction() || !StaysInFolder(command.TableName())) return 0;
    MakeTables();
    try {
        TDBFConnection connection;
        connection.Options().Database = fuzz::ScratchFolder();
        connection.Options().Direct = true;
        connection.Options().DBFFormat = static_cast<TDBFFormat>(size % 7);
        connection.Connect();
        connection.Execute(text);
        connection.Execute("select * from a");
    } catch (const EKalverinError&) {}
    return 0;
}
