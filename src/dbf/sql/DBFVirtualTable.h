#pragma once
// The SQLite module "dbf": each virtual table of it is one registered DBF
// table, read and written through its TDBFData adapter.

struct sqlite3;

namespace kalverin {

class TDBFDatabase;

// Registers the module with an engine connection; its tables find their
// adapters in `database`.
void RegisterDBFModule(sqlite3* db, TDBFDatabase* database);

}  // namespace kalverin
