/*
 * Maps item results to status colours and implements two batch outputers. The grid outputer writes
 * each item's status, count and destination into the row SelectItem picked, and ignores these
 * calls until a row has been picked. The progress outputer counts the items that did not fail and
 * steps its monitor once the current item has both a name and a destination.
 */
#include "engine/BatchOutputer.h"

#include "base/TextUtil.h"
#include "engine/ConvertStatus.h"

namespace kalverin {

// Matching is exact and case-sensitive; any other text, the empty one included, is olive.
TStatusColour StatusColour(const std::string& result) {
    if (result == "Failed") return TStatusColour::Red;
    if (result == "Partly") return TStatusColour::Purple;
    if (result == "Success") return TStatusColour::Green;
    return TStatusColour::Olive;
}

void TGridBatchOutputer::SelectItem(const std::string& name) {
    const int rows = grid_->RowCount();
    for (int r = 0; r < rows; ++r) {
        if (grid_->Name(r) == name) {
            row_ = r;
            return;
        }
    }
    // The case-blind pass runs only when no exact match exists. With no match at all, row_ keeps
    // the previous item's row.
    for (int r = 0; r < rows; ++r) {
        if (SameText(grid_->Name(r), name)) {
            row_ = r;
            return;
        }
    }
}

void TGridBatchOutputer::SetStatus(const std::string& result) {
    if (row_ >= 0) grid_->SetStatus(row_, result);
}

void TGridBatchOutputer::SetCount(long long n) {
    if (row_ >= 0) grid_->SetCount(row_, std::to_string(n));
}

void TGridBatchOutputer::SetDestination(const std::string& name) {
    // Skipped when the grid has no destination column.
    if (row_ >= 0 && grid_->DestColumnKind() != TItemGrid::TDestColumnKind::None) grid_->SetDestination(row_, name);
}

// Clears only status and count; destinations and the selected row stay.
void TGridBatchOutputer::Reset() {
    const int rows = grid_->RowCount();
    for (int r = 0; r < rows; ++r) {
        grid_->SetStatus(r, "");
        grid_->SetCount(r, "");
    }
}

void TProgressBatchOutputer::BindControls(TProgressDisplay* display, const std::string& unit) {
    monitor_.Bind(display);
    monitor_.Unit = unit;
    monitor_.Interval = 1;
}

void TProgressBatchOutputer::Reset() {
    monitor_.Reset();
    monitor_.StartTick = NowMilliseconds();
    currentName_.clear();
    currentDest_.clear();
    done_ = 0;
    currentCount_ = 0;
}

void TProgressBatchOutputer::SetItemCount(long long n) {
    monitor_.SetMax(n);
    total_ = n;
}

void TProgressBatchOutputer::SelectItem(const std::string& name) {
    currentName_ = name;
    currentDest_.clear();
    currentCount_ = 0;
}

void TProgressBatchOutputer::SetStatus(const std::string& result) {
    // "Partly" and every result other than "Failed" count as done.
    if (result != "Failed") ++done_;
    Update();
}

void TProgressBatchOutputer::SetCount(long long n) {
    currentCount_ = n;
    Update();
}

void TProgressBatchOutputer::SetDestination(const std::string& name) {
    currentDest_ = name;
    Update();
}

void TProgressBatchOutputer::Update() {
    // Steps only once a destination is known. A status reported before the destination is still
    // counted in done_, and the step is taken at the next Update.
    if (!currentName_.empty() && !currentDest_.empty()) monitor_.StepTo(done_);
}

void TProgressBatchOutputer::SetTotalRecords(long long n) {
    monitor_.AppendStatus("Total Records: " + std::to_string(n));
}

void TProgressBatchOutputer::ShowError(const std::string& text) { monitor_.ShowError(text); }

}  // namespace kalverin
