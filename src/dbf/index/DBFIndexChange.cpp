// The changing half of TDBFIndexFile: adding and removing keys, with the
// appending shortcut, node splits and the branch keys above them.
#include <algorithm>

#include "base/Error.h"
#include "dbf/index/DBFIndexFile.h"
#include "dbf/index/IndexKeyOrder.h"
#include "dbf/index/KeyBytes.h"

namespace kalverin {

// Checks the tree once, keeps the key length exact, and returns false only when a unique tag
// already holds the key. A key that sorts after every key cannot be a duplicate, so it skips the
// unique probe.
bool TDBFIndexFile::Add(int index, uint32_t recNo, const std::string& key) {
    EnsureSound(index);
    MaybeTrimCache();
    TIndexTag& tag = Tag(index);
    if (static_cast<int>(key.size()) != tag.KeyLength)
        throw EKalverinError("Key of " + std::to_string(key.size()) + " bytes for index " + tag.Name + " of " +
                             std::to_string(tag.KeyLength) + " bytes");
    if (tag.IsUnique && !SortsAfterEveryKey(index, key)) {
        TDBFIndexPath probe;
        if (FindFirstEntry(index, key, probe)) return false;
    }
    // Descending tags of other flavors insert before equal keys (lower bound). That rules out the
    // append shortcut, since an equal key must go left of the last one.
    bool beforeEqual = tag.IsDesc && FFlavor != TIndexFlavor::Cdx;
    THint& hint = HintFor(index);
    TDBFIndexPath& path = hint.Path;
    if (!beforeEqual && RightmostHintFits(tag, key, hint)) {
        // Appending at the right end.
        ++FAppends;
        TIndexNode& leaf = *hint.Leaf;
        leaf.Append(key, recNo, recNo);
        MarkDirty(leaf);
        const int known = leaf.KnownOverflow();
        // A negative KnownOverflow means the leaf has no cached answer and is measured; setting
        // EntryNo to the new last entry lets ChooseLeftCount treat the split as an append.
        if (known < 0 ? NodeOverflows(index, leaf) : known > 0) {
            path.back().EntryNo = static_cast<int>(leaf.Count()) - 1;
            SplitNode(index, path, path.size() - 1);
        } else if (BranchKeysAreLastKeys() && path.size() > 1) {
            // The branch keys above are the last keys of their children and
            // would change with every key. Searches find the right end
            // through the last pointers whatever those keys say, so they are
            // brought up to date once, before anything else needs them.
            hint.ParentKeysPending = true;
        }
        return true;
    }
    // A descent must see current branch keys, so keys deferred by earlier appends are written
    // first.
    if (hint.ParentKeysPending) SettleParentKeys(index, hint);
    DescendInto(index, key, beforeEqual ? TBound::Lower : TBound::Upper, path);
    // The insertion is at the right end when every leaf step points past its last entry and every
    // branch step points at its last entry.
    bool rightmost = true;
    for (const auto& step : path)
        rightmost =
            rightmost && step.EntryNo == static_cast<int>(Node(index, step.BlockNo).Count()) - (step.IsLeaf ? 0 : 1);
    ++(rightmost ? FAppends : FOtherChanges);
    TIndexNode& leaf = Node(index, path.back().BlockNo);
    // Only a rightmost, upper-bound insertion leaves a hint the next Add may use; hint.Leaf is
    // trusted only while Version matches FStructureVersion.
    hint.Valid = rightmost && !beforeEqual;
    hint.Version = FStructureVersion;
    hint.Leaf = &leaf;
    leaf.Insert(static_cast<size_t>(path.back().EntryNo), key, recNo, recNo);
    FixNode(index, path, path.size() - 1);
    return true;
}

bool TDBFIndexFile::RightmostHintFits(const TIndexTag& tag, std::string_view key, const THint& hint) const {
    // The shortcut needs a current hint and a leaf with a last key, and the new key must not sort
    // below that key.
    if (!hint.Valid || hint.Version != FStructureVersion || hint.Leaf->Empty()) return false;
    std::string_view last = hint.Leaf->Key(hint.Leaf->Count() - 1);
    // The tag's key order is looked up once and kept in the tag.
    if (tag.Order == koUnknown) tag.Order = KeyOrderOf(FFlavor, tag.KeyType);
    if ((tag.Order == koBytes || tag.Order == koZeroTerminated) && key.size() == last.size()) {
        // Text ending at its first zero byte compares either equal or as its
        // bytes do, so "not below" by bytes holds for it too.
        if (CompareKeyBytes(key.data(), last.data(), key.size()) >= 0) return true;
        if (tag.Order == koBytes) return false;
    }
    return CompareWith(tag, key, last) >= 0;
}

void TDBFIndexFile::SettleParentKeys(int index, THint& hint) {
    // The flag is cleared even when the hint is stale; a stale path is not walked.
    hint.ParentKeysPending = false;
    if (hint.Valid && hint.Version == FStructureVersion && !hint.Path.empty())
        UpdateParentKeys(index, hint.Path, hint.Path.size() - 1);
}

void TDBFIndexFile::SettleAllParentKeys() {
    for (size_t slot = 0; slot < FHints.size(); ++slot)
        if (FHints[slot].ParentKeysPending) SettleParentKeys(static_cast<int>(slot) - 1, FHints[slot]);
}

bool TDBFIndexFile::Delete(int index, uint32_t recNo, const std::string& key) {
    EnsureSound(index);
    MaybeTrimCache();
    // Deferred keys are settled and the version is raised before any entry moves, so every hint
    // fails its version check afterwards.
    SettleAllParentKeys();
    ++FStructureVersion;
    ++FOtherChanges;
    TDBFIndexPath path;
    // Returns false when no entry matches both the record number and the key.
    if (!Find(index, recNo, key, path)) return false;
    TIndexNode& leaf = Node(index, path.back().BlockNo);
    leaf.Erase(static_cast<size_t>(path.back().EntryNo));
    MarkDirty(leaf);
    // Removing a key can cost a compact node bytes (its neighbour loses shared
    // leading bytes); such a node is split instead of failing.
    if (NodeOverflows(index, leaf)) SplitNode(index, path, path.size() - 1);
    return true;
}

void TDBFIndexFile::FixNode(int index, TDBFIndexPath& path, size_t level) {
    TIndexNode& node = Node(index, path[level].BlockNo);
    MarkDirty(node);
    // A node that fits needs only its parents' last keys refreshed; otherwise the split carries
    // the change upward.
    if (!NodeOverflows(index, node)) {
        if (BranchKeysAreLastKeys()) UpdateParentKeys(index, path, level);
        return;
    }
    SplitNode(index, path, level);
}

void TDBFIndexFile::UpdateParentKeys(int index, const TDBFIndexPath& path, size_t level) {
    // Walks up from level, copying each node's last key and record into the parent entry that
    // points to it. It stops at an empty node or at a parent that already matches, since nothing
    // above can differ then.
    for (size_t l = level; l > 0; --l) {
        TIndexNode& node = Node(index, path[l].BlockNo);
        if (node.Empty()) return;
        size_t last = node.Count() - 1;
        TIndexNode& parent = Node(index, path[l - 1].BlockNo);
        size_t i = static_cast<size_t>(path[l - 1].EntryNo);
        if (parent.RecNos[i] == node.RecNo(last) && parent.Key(i) == node.Key(last)) return;
        parent.SetKey(i, node.Key(last));
        parent.RecNos[i] = node.RecNo(last);
        MarkDirty(parent);
    }
}

size_t TDBFIndexFile::ChooseLeftCount(int index, const TIndexNode& node, size_t pos) {
    size_t n = node.Count();
    // n counts the new entry; oldCount is the keyed entries before it, without the keyless
    // rightmost entry: 10 entries with a rightmost one give 8.
    size_t oldCount = (node.HasRightmost ? n - 1 : n) - 1;
    // The clamp leaves at least one entry on each side.
    size_t left = std::clamp<size_t>(SplitLeftCount(oldCount, pos), 1, n - 1);
    // A key appended at the end moves alone: the old entries fitted before.
    if (left + 1 == n && pos + 1 == n) return left;
    auto fits = [&](size_t k) { return !RangeOverflows(index, node, 0, k) && !RangeOverflows(index, node, k, n); };
    if (!BranchKeysAreLastKeys() || fits(left)) return left;
    // A compact node can need a different cut when its keys compress unevenly.
    for (size_t d = 0; d < n; ++d) {
        if (n / 2 >= d + 1 && fits(n / 2 - d)) return n / 2 - d;
        if (n / 2 + d + 1 <= n - 1 && fits(n / 2 + d + 1)) return n / 2 + d + 1;
    }
    throw EKalverinError("Error compressing node: no split of " + NodeLabel(index, node.Pos) +
                         " fits both halves in index file \"" + FFileName + "\"");
}

void TDBFIndexFile::SplitNode(int index, TDBFIndexPath& path, size_t level) {
    // Nodes are about to move, so deferred keys are written and the version raised to make every
    // hint stale.
    SettleAllParentKeys();
    ++FStructureVersion;
    TIndexNode& node = Node(index, path[level].BlockNo);
    // A negative entry number counts as position 0.
    size_t leftCount = ChooseLeftCount(index, node, static_cast<size_t>(std::max(0, path[level].EntryNo)));
    if (level == 0) {
        SplitRoot(index, node, leftCount);
        return;
    }
    std::string sepKey;
    uint32_t sepRec = 0;
    TIndexNode& right = SplitOffRight(index, node, leftCount, sepKey, sepRec);
    const uint32_t rightPos = right.Pos;
    // The new right node is linked between node and node's old right neighbour, whose left link is
    // updated to match.
    if (BranchKeysAreLastKeys()) {
        right.LeftSibling = static_cast<int32_t>(node.Pos);
        right.RightSibling = node.RightSibling;
        if (node.RightSibling != -1) {
            TIndexNode& outer = Node(index, static_cast<uint32_t>(node.RightSibling));
            outer.LeftSibling = static_cast<int32_t>(rightPos);
            MarkDirty(outer);
        }
        node.RightSibling = static_cast<int32_t>(rightPos);
    }
    MarkDirty(node);
    TIndexNode& parent = Node(index, path[level - 1].BlockNo);
    size_t i = static_cast<size_t>(path[level - 1].EntryNo);
    // Parent entry i, which pointed at node, now points at the right half; the separator inserted
    // at i points at node, the left half, so entry i (K, node) becomes (sepKey, node) followed by
    // (K or right's last key, right).
    parent.Ptrs[i] = rightPos;
    if (BranchKeysAreLastKeys()) {
        parent.SetKey(i, right.Key(right.Count() - 1));
        parent.RecNos[i] = right.RecNo(right.Count() - 1);
    }
    parent.Insert(i, sepKey, node.Pos, sepRec);
    // The parent may now overflow, which can split up to the root.
    FixNode(index, path, level - 1);
}

TIndexNode& TDBFIndexFile::SplitOffRight(int index, TIndexNode& node, size_t leftCount, std::string& sepKey,
                                         uint32_t& sepRec) {
    uint32_t prev = 0;
    uint32_t rightPos = AllocateNode(index, prev);
    TIndexNode& right = NewNode(index, rightPos);
    right.PrevBlock = prev;
    right.Leaf = node.Leaf;
    right.HasRightmost = node.HasRightmost;
    // Entries from leftCount on move to the right node; the separator is the left half's new last
    // key and record.
    node.MoveTail(leftCount, right);
    size_t last = node.Count() - 1;
    sepKey.assign(node.Key(last));
    sepRec = node.RecNo(last);
    if (!node.Leaf && !BranchKeysAreLastKeys()) {
        // An MDX branch keeps the pointer of its last entry, not its key.
        node.SetKey(last, {});
        node.HasRightmost = true;
    }
    return right;
}

void TDBFIndexFile::SplitRoot(int index, TIndexNode& root, size_t leftCount) {
    uint32_t prev = 0;
    if (RootKeepsPosition()) {
        // Both halves move to new nodes; the root becomes a branch over them.
        uint32_t leftPos = AllocateNode(index, prev);
        TIndexNode& left = NewNode(index, leftPos);
        uint32_t rightPos = AllocateNode(index, prev);
        TIndexNode& right = NewNode(index, rightPos);
        left.Leaf = right.Leaf = root.Leaf;
        root.MoveTail(leftCount, right);
        root.MoveTail(0, left);
        left.LeftSibling = -1;
        left.RightSibling = static_cast<int32_t>(rightPos);
        right.LeftSibling = static_cast<int32_t>(leftPos);
        right.RightSibling = -1;
        root.Leaf = false;
        root.Root = true;
        root.LeftSibling = root.RightSibling = -1;
        root.Append(left.Key(left.Count() - 1), leftPos, left.RecNo(left.Count() - 1));
        root.Append(right.Key(right.Count() - 1), rightPos, right.RecNo(right.Count() - 1));
        MarkDirty(root);
        return;
    }
    std::string sepKey;
    uint32_t sepRec = 0;
    // Otherwise the old root keeps the left half, and a new branch above it holds the separator
    // for the left node and a keyless rightmost entry for the right node; SetRoot records its
    // position.
    const uint32_t rightPos = SplitOffRight(index, root, leftCount, sepKey, sepRec).Pos;
    MarkDirty(root);
    uint32_t oldRoot = root.Pos;
    uint32_t newRootPos = AllocateNode(index, prev);
    TIndexNode& newRoot = NewNode(index, newRootPos);
    newRoot.PrevBlock = prev;
    newRoot.Leaf = false;
    newRoot.HasRightmost = true;
    newRoot.Append(sepKey, oldRoot, sepRec);
    newRoot.Append({}, rightPos, 0);
    SetRoot(index, newRootPos);
}

}  // namespace kalverin
