/*
 * Selecting an item in the one-to-one and many-into-one maps; neither class has fields of its own
 * beyond the shared set pointers, so Equals answers true.
 */
#include "session/ItemMapOptions.h"

#include "session/DestTableMaker.h"

namespace kalverin {

void T1To1ItemMapOptions::Select(size_t) {
    if (sourceSet_ && destSet_) MapCreatedDestTable(sourceSet_->Current(), destSet_->Current());
}

bool T1To1ItemMapOptions::Equals(const TDataConvertModel& other) const {
    SameClass(*this, other);
    return true;
}

void TNTo1ItemMapOptions::Select(size_t k) {
    sourceSet_->Select(k);
    TTableDestOptions& dest = destSet_->Current();
    dest.SharedDest = true;
    // With three items, k=0 is first and k=2 is last (2+1 == Count()); a lone item is both first
    // and last.
    dest.IsFirstItem = k == 0;
    dest.IsLastItem = k + 1 == Count();
}

bool TNTo1ItemMapOptions::Equals(const TDataConvertModel& other) const {
    SameClass(*this, other);
    return true;
}

}  // namespace kalverin
