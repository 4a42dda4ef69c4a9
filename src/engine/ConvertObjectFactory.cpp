#include "engine/ConvertObjectFactory.h"

#include "base/DBKind.h"
#include "base/Settings.h"
#include "db/DBObjectFactory.h"

namespace kalverin {

std::unique_ptr<TDBReader> CreateReader(const TDBConvertObjectFactory& factory, bool forConversion) {
    auto reader = std::make_unique<TUniDBReader>();
    reader->SetConnection(factory.GetConnection());
    if (forConversion) reader->SetFetchRows(ReadBufferSetting());
    return reader;
}

}  // namespace kalverin
