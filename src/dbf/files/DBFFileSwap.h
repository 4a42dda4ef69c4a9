#pragma once
// Replacing a table's files (table, memo, index) with rebuilt ones as one
// step. PACK and ALTER build the new files beside the old ones, a Replace
// in a folder inside the table's folder; then they are renamed into place.
// A process killed between two renames would leave a table beside a memo
// or index file of another generation. The steps are
// therefore first written to a journal next to the table ("<table file>.SWP",
// complete only with its end mark), then carried out, then the journal is
// removed. The journal and the folder's entries are brought to the disk
// before the first step and after the last; the new files are the caller's
// to bring to the disk before. Whoever opens the table next finishes a
// complete journal it finds; an incomplete one is discarded, as none of its
// steps has begun.
//
// Not thread-safe for one table; failures raise EKalverinError naming the
// file and the system's reason. A step that failed stays in the journal and
// is tried again at the next open.

#include <functional>
#include <string>
#include <vector>

namespace kalverin {

// One step: rename From over To, or, with From empty, delete To. To is a
// file of the table's folder; From one of that folder or of a folder inside
// it (a path inside the table's folder is written relative to it).
struct TFileSwapStep {
    std::string From;
    std::string To;
};

// Carries out `steps` for the table file `tableFile` as described above.
void SwapTableFiles(const std::string& tableFile, const std::vector<TFileSwapStep>& steps);
// Finishes a swap of `tableFile` that a killed process left; does nothing
// when there is none.
void FinishTableFileSwap(const std::string& tableFile);
// Tests stop a swap after a number of steps with this (an empty function
// removes it); it is called after each step with the count done so far.
void SetFileSwapStepHook(std::function<void(size_t done)> hook);

}  // namespace kalverin
