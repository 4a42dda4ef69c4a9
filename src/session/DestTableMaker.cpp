#include "session/DestTableMaker.h"

#include "base/Error.h"

namespace kalverin {

namespace {
TDestTableMakerFunc maker;
}

void SetDestTableMaker(TDestTableMakerFunc func) { maker = std::move(func); }

std::string MakeDestTable(const TConvertContext& context, const std::string& sourceSchema,
                          const std::string& sourceTable, const std::string& destSchema, const std::string& destTable) {
    if (!maker) throw EKalverinError("Cannot create table " + destTable + ": no table creator is available.");
    return maker(context, sourceSchema, sourceTable, destSchema, destTable);
}

}  // namespace kalverin
