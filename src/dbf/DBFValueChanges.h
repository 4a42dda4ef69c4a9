#pragma once
// TDBFValueChanges: what storing values changed on their way into a table,
// counted per value: text with characters the table's code page cannot hold
// (each such character is stored as "?") and character values longer than
// their field (cut to the field's length). Both are kept as designed; these
// counts let a caller report them instead of losing them silently.

#include <cstdint>

namespace kalverin {

struct TDBFValueChanges {
    uint64_t Replaced = 0;  // values stored with "?" in place of some characters
    uint64_t Cut = 0;       // values cut to their field's length

    bool Any() const { return Replaced != 0 || Cut != 0; }
    TDBFValueChanges& operator+=(const TDBFValueChanges& other) {
        Replaced += other.Replaced;
        Cut += other.Cut;
        return *this;
    }
    bool operator==(const TDBFValueChanges&) const = default;
};

}  // namespace kalverin
