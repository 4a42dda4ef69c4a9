// The searching half of TDBFIndexFile: key comparison, descending from the
// root, stepping from entry to entry and the checks over whole trees.
#include <cstring>

#include "base/Error.h"
#include "dbf/index/DBFIndexFile.h"
#include "dbf/index/IndexKeyOrder.h"
#include "dbf/index/KeyBytes.h"

namespace kalverin {

namespace {
// Deeper trees than this only come from a damaged file (a cycle of nodes).
constexpr size_t kMaxDepth = 48;
}  // namespace

// Tag() is not const, hence the cast; the comparison itself only reads the tag, apart from caching
// its order.
int TDBFIndexFile::CompareKeys(int index, std::string_view a, std::string_view b) const {
    return CompareWith(const_cast<TDBFIndexFile*>(this)->Tag(index), a, b);
}

int TDBFIndexFile::CompareWith(const TIndexTag& tag, std::string_view a, std::string_view b) const {
    // The tag's order is worked out once from flavor and key type and kept in the tag for every
    // later comparison.
    if (tag.Order == koUnknown) tag.Order = KeyOrderOf(FFlavor, tag.KeyType);
    int c;
    const size_t n = a.size();
    // The fast paths apply only to keys of equal length; any other pair goes through
    // CompareIndexKeys.
    if (tag.Order == koBytes && n == b.size()) {
        c = CompareKeyBytes(a.data(), b.data(), n);
    } else if (tag.Order == koZeroTerminated && n == b.size()) {
        // Text ends at its first zero byte: equal up to there is equal.
        size_t i = SharedPrefixCount(a.data(), b.data(), n);
        // i is the length of the common prefix: all n bytes equal, or a zero byte inside that
        // prefix (both texts ended there), means equal. Example: "AB\0X" and "AB\0Y" share 3 bytes
        // and hold a zero at 2, so they compare equal.
        if (i == n || std::memchr(a.data(), 0, i) != nullptr) c = 0;
        else c = static_cast<uint8_t>(a[i]) < static_cast<uint8_t>(b[i]) ? -1 : 1;
    } else {
        // Negative when a sorts first, zero when equal, positive when a sorts after; the tag's
        // direction is applied next.
        c = CompareIndexKeys(FFlavor, tag.KeyType, a, b);
    }
    // Descending tags reverse the result, except in the CDX flavor, where the result is kept as
    // computed.
    return (tag.IsDesc && FFlavor != TIndexFlavor::Cdx) ? -c : c;
}

// True when comparing raw bytes gives the same order as CompareWith for this search key. KeyBound
// then uses the byte and word fast paths.
bool TDBFIndexFile::BytewiseFor(const TIndexTag& tag, std::string_view key) const {
    if (tag.Order == koUnknown) tag.Order = KeyOrderOf(FFlavor, tag.KeyType);
    // A key shorter or longer than the tag's key length always takes the full comparison.
    if (static_cast<int>(key.size()) != tag.KeyLength) return false;
    // Text that ends at its first zero byte compares like plain bytes with a
    // key that has no zero byte: the first difference decides either way.
    return tag.Order == koBytes || (tag.Order == koZeroTerminated && std::memchr(key.data(), 0, key.size()) == nullptr);
}

// Binary search over the first count keys of node: Lower gives the first key not before key, Upper
// the first key after it. Example: keys 1,3,3,5 searched for 3 give 1 for Lower and 3 for Upper.
template <class TCompare>
size_t TDBFIndexFile::Bound(const TIndexNode& node, size_t count, std::string_view key, TBound bound,
                            TCompare compare) {
    size_t lo = 0, hi = count;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = compare(node.Key(mid), key);
        bool before = bound == TBound::Lower ? c < 0 : c <= 0;
        if (before) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// Bound for keys of one machine word that compare as big-endian numbers.
template <class TWord>
size_t TDBFIndexFile::WordBound(const TIndexNode& node, size_t count, std::string_view key, TBound bound) {
    // Loads one key with memcpy, so no alignment is needed, then swaps its bytes; on a
    // little-endian host, integer order of the swapped words equals byte order.
    auto load = [](const char* p) {
        TWord w;
        std::memcpy(&w, p, sizeof w);
        if constexpr (sizeof(TWord) == 4) return __builtin_bswap32(w);
        else return __builtin_bswap64(w);
    };
    const TWord k = load(key.data());
    // Keys lie contiguously at node.Keys, one word apart; the caller ensures node.KeyLen equals
    // the word size.
    const char* keys = node.Keys;
    size_t lo = 0, hi = count;
    if (bound == TBound::Lower) {
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (load(keys + mid * sizeof(TWord)) < k) lo = mid + 1;
            else hi = mid;
        }
    } else {
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (load(keys + mid * sizeof(TWord)) <= k) lo = mid + 1;
            else hi = mid;
        }
    }
    return lo;
}

// Picks the cheapest search that gives the same answer as CompareWith. Keys of 4 or 8 bytes on an
// ascending tag search as words, a reversed tag negates the byte comparison, and anything not
// bytewise uses the tag's own order.
size_t TDBFIndexFile::KeyBound(const TIndexTag& tag, const TIndexNode& node, size_t count, std::string_view key,
                               TBound bound, bool bytewise) const {
    if (!bytewise)
        return Bound(node, count, key, bound,
                     [&](std::string_view a, std::string_view b) { return CompareWith(tag, a, b); });
    const size_t n = key.size();
    // The same reversal rule as CompareWith, so bytewise results match it.
    const bool reversed = tag.IsDesc && FFlavor != TIndexFlavor::Cdx;
    if (!reversed && n == 4 && node.KeyLen == 4) return WordBound<uint32_t>(node, count, key, bound);
    if (!reversed && n == 8 && node.KeyLen == 8) return WordBound<uint64_t>(node, count, key, bound);
    if (reversed)
        return Bound(node, count, key, bound,
                     [n](std::string_view a, std::string_view b) { return -CompareKeyBytes(a.data(), b.data(), n); });
    return Bound(node, count, key, bound,
                 [n](std::string_view a, std::string_view b) { return CompareKeyBytes(a.data(), b.data(), n); });
}

size_t TDBFIndexFile::LeafBound(const TIndexTag& tag, const TIndexNode& node, std::string_view key, TBound bound,
                                bool bytewise) const {
    return KeyBound(tag, node, node.Count(), key, bound, bytewise);
}

size_t TDBFIndexFile::BranchBound(const TIndexTag& tag, const TIndexNode& node, std::string_view key, TBound bound,
                                  bool bytewise) const {
    size_t n = node.Count();
    // With HasRightmost, the last child pointer has no key to search. The min sends a key above
    // every branch key to the last child. Example: n = 3 gives keyed = 2, and a bound of 2 or 3
    // becomes child 2. An empty branch would make n - 1 wrap, so callers reject empty branches
    // first.
    size_t keyed = node.HasRightmost ? n - 1 : n;
    return std::min(KeyBound(tag, node, keyed, key, bound, bytewise), n - 1);
}

// Returns a fresh path; DescendInto refills a path the caller already holds.
TDBFIndexPath TDBFIndexFile::Descend(int index, std::string_view key, TBound bound) {
    TDBFIndexPath path;
    DescendInto(index, key, bound, path);
    return path;
}

void TDBFIndexFile::DescendInto(int index, std::string_view key, TBound bound, TDBFIndexPath& path) {
    path.clear();
    const TIndexTag& tag = Tag(index);
    // Whether the fast comparison applies is decided once, since the key stays the same on every
    // level.
    const bool bytewise = BytewiseFor(tag, key);
    uint32_t pos = tag.Root;
    for (;;) {
        // A path deeper than kMaxDepth can only come from nodes that point back into themselves,
        // so the descent stops with Damaged instead of looping.
        if (path.size() >= kMaxDepth) Damaged("the tree of index " + Tag(index).Name + " has a cycle");
        TIndexNode& node = Node(index, pos);
        // The keys the binary search may visit are fetched from memory
        // together rather than one cache line after the other.
        const size_t keyBytes = std::min<size_t>(node.Count() * node.KeyLen, 2048);
        // Prefetches at most 2048 bytes of keys, one 64-byte line at a time.
        for (size_t off = 0; off < keyBytes; off += 64) __builtin_prefetch(node.Keys + off);
        if (node.Leaf) {
            // The leaf entry may equal Count() when every key of the leaf sorts before the search
            // key; callers step on from there.
            path.push_back({pos, static_cast<int>(LeafBound(tag, node, key, bound, bytewise)), true});
            return;
        }
        if (node.Empty()) Damaged("empty branch node at " + std::to_string(pos));
        size_t i = BranchBound(tag, node, key, bound, bytewise);
        path.push_back({pos, static_cast<int>(i), false});
        pos = node.Ptrs[i];
    }
}

// Appends entry 0 of each node from pos down to a leaf. An empty leaf still gets entry 0, which
// callers must check.
void TDBFIndexFile::LeftmostFrom(int index, TDBFIndexPath& path, uint32_t pos) {
    for (;;) {
        if (path.size() >= kMaxDepth) Damaged("the tree of index " + Tag(index).Name + " has a cycle");
        TIndexNode& node = Node(index, pos);
        path.push_back({pos, 0, node.Leaf});
        if (node.Leaf) return;
        if (node.Empty()) Damaged("empty branch node at " + std::to_string(pos));
        pos = node.Ptrs[0];
    }
}

// Appends the last entry of each node from pos down; an empty leaf gets entry -1, which
// GetRightmostEntry tests for.
void TDBFIndexFile::RightmostFrom(int index, TDBFIndexPath& path, uint32_t pos) {
    for (;;) {
        if (path.size() >= kMaxDepth) Damaged("the tree of index " + Tag(index).Name + " has a cycle");
        TIndexNode& node = Node(index, pos);
        int last = static_cast<int>(node.Count()) - 1;
        path.push_back({pos, last, node.Leaf});
        if (node.Leaf) return;
        if (last < 0) Damaged("empty branch node at " + std::to_string(pos));
        pos = node.Ptrs[last];
    }
}

bool TDBFIndexFile::IncEntryNo(int index, TDBFIndexPath& path) { return StepEntry(index, path, +1); }

bool TDBFIndexFile::DecEntryNo(int index, TDBFIndexPath& path) { return StepEntry(index, path, -1); }

// Moves one entry in direction within the leaf, or else on to the next non-empty leaf. On false
// the leaf entry is set just outside the leaf (Count() or -1) and the upper levels are left as
// they were.
bool TDBFIndexFile::StepEntry(int index, TDBFIndexPath& path, int direction) {
    if (path.empty()) return false;
    {
        TIndexNode& leaf = Node(index, path.back().BlockNo);
        const int next = path.back().EntryNo + direction;
        if (next >= 0 && next < static_cast<int>(leaf.Count())) {
            path.back().EntryNo = next;
            return true;
        }
    }
    // Climb to the nearest branch with a neighbour in that direction and go
    // down its outer edge; emptied leaves on the way are stepped over.
    TDBFIndexPath p = path;
    // The climb works on a copy, so path is only replaced once a real entry is found.
    size_t level = p.size() - 1;
    while (level > 0) {
        --level;
        TIndexNode& branch = Node(index, p[level].BlockNo);
        const int next = p[level].EntryNo + direction;
        // No neighbour at this level: the loop goes one level higher.
        if (next < 0 || next >= static_cast<int>(branch.Count())) continue;
        p[level].EntryNo = next;
        uint32_t child = branch.Ptrs[next];
        // Drops the levels below the moved branch entry before descending the edge of the
        // neighbouring subtree.
        p.resize(level + 1);
        if (direction > 0) LeftmostFrom(index, p, child);
        else RightmostFrom(index, p, child);
        // The edge descent can end on an empty leaf, with entry 0 or -1 out of range.
        const int at = p.back().EntryNo;
        if (at >= 0 && at < static_cast<int>(Node(index, p.back().BlockNo).Count())) {
            path = std::move(p);
            return true;
        }
        // Continues climbing from the bottom of the new path, which steps over the empty leaf.
        level = p.size() - 1;
    }
    // Reached the end in that direction: one past the last entry going forward, -1 going backward.
    path.back().EntryNo = direction > 0 ? static_cast<int>(Node(index, path.back().BlockNo).Count()) : -1;
    return false;
}

// Positions path on the smallest entry and returns false only when the tag holds no entry at all.
bool TDBFIndexFile::GetLeftmostEntry(int index, TDBFIndexPath& path) {
    EnsureSound(index);
    path.clear();
    LeftmostFrom(index, path, Tag(index).Root);
    // The leftmost leaf may be empty; entry -1 then lets the forward step land on entry 0 of the
    // next non-empty leaf.
    if (!Node(index, path.back().BlockNo).Empty()) return true;
    path.back().EntryNo = -1;
    return IncEntryNo(index, path);
}

bool TDBFIndexFile::GetRightmostEntry(int index, TDBFIndexPath& path) {
    EnsureSound(index);
    path.clear();
    RightmostFrom(index, path, Tag(index).Root);
    // Entry -1 marks an empty rightmost leaf; setting it to 0 lets the backward step climb to the
    // previous non-empty leaf.
    if (path.back().EntryNo >= 0) return true;
    path.back().EntryNo = 0;
    return DecEntryNo(index, path);
}

// A path addresses an entry only when its last level is a leaf and the entry lies inside that
// leaf.
bool TDBFIndexFile::CheckPathByEntries(int index, const TDBFIndexPath& path) {
    if (path.empty()) return false;
    const TIndexNode& leaf = Node(index, path.back().BlockNo);
    return leaf.Leaf && path.back().EntryNo >= 0 && path.back().EntryNo < static_cast<int>(leaf.Count());
}

// Copies the key out of the node; an invalid path gives an empty string.
std::string TDBFIndexFile::GetEntryKey(int index, const TDBFIndexPath& path) {
    if (!CheckPathByEntries(index, path)) return {};
    return std::string(Node(index, path.back().BlockNo).Key(path.back().EntryNo));
}

// Leaf pointers hold record numbers; an invalid path gives 0.
uint32_t TDBFIndexFile::GetEntryRecNo(int index, const TDBFIndexPath& path) {
    if (!CheckPathByEntries(index, path)) return 0;
    return Node(index, path.back().BlockNo).Ptrs[path.back().EntryNo];
}

// Leaves path on the first key not before key and returns whether that key equals it. When the
// bound is past the end of its leaf, the path moves to the leaf's last entry and steps forward
// into the next leaf.
bool TDBFIndexFile::FindFirstEntry(int index, const std::string& key, TDBFIndexPath& path) {
    EnsureSound(index);
    path = Descend(index, key, TBound::Lower);
    TIndexNode& leaf = Node(index, path.back().BlockNo);
    // Also covers an empty leaf, where Count() - 1 is -1 and the step searches onward.
    if (path.back().EntryNo >= static_cast<int>(leaf.Count())) {
        path.back().EntryNo = static_cast<int>(leaf.Count()) - 1;
        if (!IncEntryNo(index, path)) return false;
    }
    return CompareKeys(index, GetEntryKey(index, path), key) == 0;
}

// False means the hint cannot tell, not that the key sorts earlier; a key equal to the greatest
// one also gives false.
bool TDBFIndexFile::SortsAfterEveryKey(int index, std::string_view key) {
    EnsureSound(index);
    // The appending hint holds the rightmost leaf while no node was split or
    // removed since: its last key is the greatest of the index.
    const THint& hint = HintFor(index);
    // FStructureVersion changes when nodes are split or removed, so an older hint may not hold the
    // rightmost leaf.
    if (!hint.Valid || hint.Version != FStructureVersion || hint.Leaf->Empty()) return false;
    return CompareWith(Tag(index), key, hint.Leaf->Key(hint.Leaf->Count() - 1)) > 0;
}

// The upper bound lands on the first key after key, and one step back gives the last key not after
// it. Example: keys 1,3,3,5 searched for 3 stop at entry 2, the second 3, and return true.
bool TDBFIndexFile::FindLastEntry(int index, const std::string& key, TDBFIndexPath& path) {
    EnsureSound(index);
    path = Descend(index, key, TBound::Upper);
    if (!DecEntryNo(index, path)) return false;
    return CompareKeys(index, GetEntryKey(index, path), key) == 0;
}

// Advances path to the last of the entries whose key equals its current key; an invalid path is
// left alone.
void TDBFIndexFile::GetEqualRightEntry(int index, TDBFIndexPath& path) {
    if (!CheckPathByEntries(index, path)) return;
    std::string key = GetEntryKey(index, path);
    TDBFIndexPath next = path;
    while (IncEntryNo(index, next) && CompareKeys(index, GetEntryKey(index, next), key) == 0) path = next;
}

// Appends, without clearing list, the record numbers from from through to inclusive. The end is
// recognised by to's leaf block and entry, so to must lie at or after from, or the walk runs off
// the end and throws.
void TDBFIndexFile::FillListByEntries(int index, const TDBFIndexPath& from, const TDBFIndexPath& to,
                                      std::vector<uint32_t>& list) {
    if (!CheckPathByEntries(index, from)) return;
    TDBFIndexPath p = from;
    for (;;) {
        list.push_back(GetEntryRecNo(index, p));
        if (p.back().BlockNo == to.back().BlockNo && p.back().EntryNo == to.back().EntryNo) return;
        if (!IncEntryNo(index, p))
            throw EKalverinError("IncEntryNo Error: " + TagLabel(index) + " of index file \"" + FFileName +
                                 "\" ends before the range it was asked for");
    }
}

// Looks for the entry of recNo among those equal to key, stepping through the duplicates one by
// one.
bool TDBFIndexFile::Find(int index, uint32_t recNo, const std::string& key, TDBFIndexPath& path) {
    if (!FindFirstEntry(index, key, path)) return false;
    for (;;) {
        if (GetEntryRecNo(index, path) == recNo) return true;
        if (!IncEntryNo(index, path)) return false;
        if (CompareKeys(index, GetEntryKey(index, path), key) != 0) return false;
    }
}

// Every entry of the tag in key order as (key, record number); an empty tag gives an empty list.
std::vector<std::pair<std::string, uint32_t>> TDBFIndexFile::Dump(int index) {
    std::vector<std::pair<std::string, uint32_t>> out;
    TDBFIndexPath path;
    if (!GetLeftmostEntry(index, path)) return out;
    do {
        out.emplace_back(GetEntryKey(index, path), GetEntryRecNo(index, path));
    } while (IncEntryNo(index, path));
    return out;
}

// Checks only when BranchKeysAreLastKeys() holds; returns the first problem found, or an empty
// string.
std::string TDBFIndexFile::CheckBranchKeys(int index) {
    std::string last, error;
    if (BranchKeysAreLastKeys()) CheckSubtree(index, Tag(index).Root, 0, last, error);
    return error;
}

// Returns true when the subtree holds any key, with last set to its greatest key. Each child's
// greatest key must not sort after the branch key of its entry.
bool TDBFIndexFile::CheckSubtree(int index, uint32_t pos, size_t depth, std::string& last, std::string& error) {
    if (depth >= kMaxDepth) Damaged("the tree of index " + Tag(index).Name + " has a cycle");
    TIndexNode& node = Node(index, pos);
    if (node.Leaf) {
        // Empty leaves hold no key and are skipped by the parent's check.
        if (node.Empty()) return false;
        last = node.Key(node.Count() - 1);
        return true;
    }
    bool any = false;
    // The pointers and keys are copied first; the recursion then reads only these copies.
    std::vector<uint32_t> children(node.Ptrs, node.Ptrs + node.Count());
    std::vector<std::string> keys;
    for (size_t i = 0; i < node.Count(); ++i) keys.emplace_back(node.Key(i));
    for (size_t i = 0; i < children.size() && error.empty(); ++i) {
        std::string childLast;
        if (!CheckSubtree(index, children[i], depth + 1, childLast, error)) continue;
        if (CompareKeys(index, childLast, keys[i]) > 0)
            error = "branch node " + std::to_string(pos) + " entry " + std::to_string(i) +
                    " has a key below the last key of its child " + std::to_string(children[i]);
        // last ends as the greatest key of the rightmost child that holds any key.
        last = childLast;
        any = true;
    }
    return any;
}

}  // namespace kalverin
