#pragma once
// The readers and writers of one connection, made for its kind: the engine's
// half of TDBConvertObjectFactory. A SQL Server or DBF source gets a
// TUniDBReader; a DBF destination gets its "Writer" class from the class
// registry (UDBFWriter.TDBFWriter). RegisterEngineClasses registers the
// engine's classes; call it once at start-up (it is harmless to repeat).

#include <memory>

#include "engine/DBReader.h"
#include "engine/DBWriter.h"

namespace kalverin {

class TDBConvertObjectFactory;

void RegisterEngineClasses();

// A reader bound to the factory's connection. For a conversion its fetch
// block is the ReadBuffer setting of config.ini (50 when out of 1..65535).
std::unique_ptr<TDBReader> CreateReader(const TDBConvertObjectFactory& factory, bool forConversion = true);
// The writer of the connection's kind, bound to the connection: for "DBF"
// its "Writer" class from the class registry (TDBFWriter). The kinds
// "Access", "Oracle", "MsSql", "Mysql" and "Postgres" are looked up there
// too, but no writer is registered for them: they fail with "Can not find
// class type: " + the class name. Any other kind gets a TUniDBWriter.
std::unique_ptr<TDBWriter> CreateWriter(const TDBConvertObjectFactory& factory);

}  // namespace kalverin
