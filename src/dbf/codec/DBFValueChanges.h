#pragma once
// TDBFValueChanges: what storing values changed on their way into a table,
// counted per value: text with characters the table's code page cannot hold
// (each such character is stored as "?"), character values longer than
// their field (cut to the field's length) and numbers with more fraction
// digits than their field's decimals (rounded to them). These counts let a
// caller report them instead of losing them silently. The first few
// changes are kept with the field and the value before and after, so a
// caller can name them. EDBFValueChange is raised instead of storing such
// a changed value when a table refuses changes.

#include <cstdint>
#include <string>
#include <vector>

#include "base/Error.h"

namespace kalverin {

enum class TDBFChangeKind { OutsideCodePage, Cut, Rounded };

// One changed value: the field, what happened, the value given and the value stored.
struct TDBFValueChange {
    std::string Field;
    TDBFChangeKind Kind = TDBFChangeKind::OutsideCodePage;
    std::string Before;
    std::string After;
    bool operator==(const TDBFValueChange&) const = default;
};

struct TDBFValueChanges {
    // Changes kept with their values; the counts go on past it.
    static constexpr size_t MaxSamples = 8;

    uint64_t Replaced = 0;  // values stored with "?" in place of some characters
    uint64_t Cut = 0;       // values cut to their field's length
    uint64_t Rounded = 0;   // numbers rounded to their field's decimals
    std::vector<TDBFValueChange> Samples{};

    bool Any() const { return Replaced != 0 || Cut != 0 || Rounded != 0; }
    void Add(TDBFValueChange change) {
        Count(change.Kind);
        if (Samples.size() < MaxSamples) Samples.push_back(std::move(change));
    }
    // Counts a change without keeping it.
    void Count(TDBFChangeKind kind) {
        ++(kind == TDBFChangeKind::Cut ? Cut : kind == TDBFChangeKind::Rounded ? Rounded : Replaced);
    }
    TDBFValueChanges& operator+=(const TDBFValueChanges& other) {
        Replaced += other.Replaced;
        Cut += other.Cut;
        Rounded += other.Rounded;
        for (const TDBFValueChange& change : other.Samples) {
            if (Samples.size() >= MaxSamples) break;
            Samples.push_back(change);
        }
        return *this;
    }
    // The counts; the samples only illustrate them.
    bool operator==(const TDBFValueChanges& other) const {
        return Replaced == other.Replaced && Cut == other.Cut && Rounded == other.Rounded;
    }
};

// A value that would have been stored changed, refused instead.
class EDBFValueChange : public EKalverinError {
public:
    EDBFValueChange(const std::string& message, TDBFValueChange change)
        : EKalverinError(message), Change(std::move(change)) {}
    TDBFValueChange Change;
};

}  // namespace kalverin
