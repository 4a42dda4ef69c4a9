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
// The "Writer" class of the connection's kind for "Access", "DBF", "Oracle",
// "MsSql", "Mysql" and "Postgres", a TUniDBWriter otherwise; bound to the
// connection. Fails with "Can not find class type: " + name when the kind's
// writer is not built.
std::unique_ptr<TDBWriter> CreateWriter(const TDBConvertObjectFactory& factory);

}  // namespace kalverin
