#pragma once
// Making a destination table from a source table, for the many-to-many
// sessions whose destination is missing or "To Be Created". The maker is set
// once by whoever links the table creators (the application, or a test); it
// returns the name the new table got and raises when the table could not be
// made, so that a failed creation fails its item.

#include <functional>
#include <string>

#include "session/ConvertContext.h"

namespace kalverin {

using TDestTableMakerFunc = std::function<std::string(const TConvertContext& context, const std::string& sourceSchema,
                                                      const std::string& sourceTable, const std::string& destSchema,
                                                      const std::string& destTable)>;

void SetDestTableMaker(TDestTableMakerFunc maker);
// Fails with a clear message when no maker is set.
std::string MakeDestTable(const TConvertContext& context, const std::string& sourceSchema,
                          const std::string& sourceTable, const std::string& destSchema, const std::string& destTable);

}  // namespace kalverin
