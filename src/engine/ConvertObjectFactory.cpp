/*
 * Builds the reader and writer bound to a factory's connection. A reader is always a TUniDBReader.
 * A writer is made by registry class name for a listed kind, and is a plain TUniDBWriter for any
 * other kind. Registering the engine classes is what lets that lookup find TDBFWriter.
 */
#include "engine/ConvertObjectFactory.h"

#include "base/DBKind.h"
#include "base/RttiUtil.h"
#include "base/Settings.h"
#include "db/DBObjectFactory.h"
#include "engine/DBFWriter.h"

namespace kalverin {

void RegisterEngineClasses() {
    TRttiUtil::RegisterType<TUniDBReader>();
    TRttiUtil::RegisterType<TUniDBWriter>();
    TRttiUtil::RegisterType<TDBFWriter>();
}

std::unique_ptr<TDBReader> CreateReader(const TDBConvertObjectFactory& factory, bool forConversion) {
    auto reader = std::make_unique<TUniDBReader>();
    reader->SetConnection(factory.GetConnection());
    if (forConversion) reader->SetFetchRows(ReadBufferSetting());
    return reader;
}

std::unique_ptr<TDBWriter> CreateWriter(const TDBConvertObjectFactory& factory) {
    const std::string kind = factory.GetDBType();
    std::unique_ptr<TUniDBWriter> writer;
    for (const char* named : {"Access", "DBF", "Oracle", "MsSql", "Mysql", "Postgres"}) {
        if (kind == named) {
            RegisterEngineClasses();
            // Registering right before the lookup means the name resolves even if start-up never
            // called RegisterEngineClasses. The class name is built from the kind plus "Writer".
            writer = TRttiUtil::CreateObjectAs<TUniDBWriter>(MakeKindClassName(kind, "Writer"));
            break;
        }
    }
    if (!writer) writer = std::make_unique<TUniDBWriter>();
    writer->SetConnection(factory.GetConnection());
    return writer;
}

}  // namespace kalverin
