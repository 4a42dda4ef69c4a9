/*
 * Gives the writer base its default typed-cell path (the cell's text through SetValue) and a start
 * and finish that each happen once, guarded by working_.
 */
#include "engine/DataWriter.h"

#include "db/DBUtils.h"

namespace kalverin {

void TDataWriter::SetCell(int index, const TCell& cell) { SetValue(index, CellToText(cell)); }

std::string TDataWriter::Description() const {
    std::string out;
    GetDescription(out);
    return out;
}

void TDataWriter::StartWork() {
    if (working_) return;
    BeforeWork();
    working_ = true;
}

std::string TDataWriter::FinishWork(bool keep) {
    if (!working_) return {};
    // Cleared before AfterWork runs, so a raising AfterWork still leaves the writer finished.
    working_ = false;
    if (!keep) return AbandonWork();
    AfterWork();
    return {};
}

}  // namespace kalverin
