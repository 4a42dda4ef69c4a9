/*
 * Holds the single installed index factory in a function-local static that SetDBFIndexFactory
 * replaces and GetDBFIndexFactory returns.
 */
#include "dbf/index/DBFIndexHooks.h"

namespace kalverin {

namespace {
TDBFIndexFactory& FactorySlot() {
    static TDBFIndexFactory factory;
    return factory;
}
}  // namespace

void SetDBFIndexFactory(TDBFIndexFactory factory) { FactorySlot() = std::move(factory); }

const TDBFIndexFactory& GetDBFIndexFactory() { return FactorySlot(); }

}  // namespace kalverin
