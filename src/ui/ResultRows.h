#pragma once
// Rows of a result set as they travel from the SQL window's worker to its
// grid: blocks of rows (see TResultRow) and the column list, shared between
// threads without copying.

#include <QMetaType>
#include <memory>
#include <string>

#include "session/ResultRow.h"

namespace kalverin {

using TRowBlock = std::shared_ptr<std::vector<TResultRow>>;
using TColumnList = std::shared_ptr<std::vector<TResultColumn>>;

}  // namespace kalverin

Q_DECLARE_METATYPE(kalverin::TRowBlock)
Q_DECLARE_METATYPE(kalverin::TColumnList)
