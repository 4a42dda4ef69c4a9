// The checking half of TDBFIndexFile: a whole tree is walked once before it
// is first trusted. The walk visits every node at most once (a node reached a
// second time is damage, so the work is bounded by the file's size) and
// checks that keys are in order within and across nodes, that a child's keys
// lie within the bounds its parent gives it, and that every leaf lies at the
// same depth. Searches and changes run only on trees that passed.
#include <algorithm>
#include <unordered_set>

#include "base/Error.h"
#include "dbf/index/DBFIndexFile.h"

namespace kalverin {

namespace {
// Deeper trees than this only come from a damaged file.
constexpr size_t kMaxCheckDepth = 48;

// One node still to visit, with the key range its parent allows.
struct TPending {
    uint32_t Pos = 0;
    uint32_t Parent = 0;
    size_t Depth = 0;
    bool HasLower = false, HasUpper = false;
    std::string Lower, Upper;
};
}  // namespace

std::string TDBFIndexFile::TagLabel(int index) {
    return index < 0 ? std::string("the tag directory") : "tag " + Tag(index).Name;
}

std::string TDBFIndexFile::NodeLabel(int index, uint32_t pos) {
    return TagLabel(index) + ", node at offset " + std::to_string(NodeOffset(pos));
}

void TDBFIndexFile::EnsureSound(int index) {
    if (!FFileDamage.empty()) Damaged(FFileDamage);
    TIndexTag& tag = Tag(index);
    if (tag.Sound) return;
    if (!tag.Damage.empty()) Damaged(tag.Damage);
    try {
        CheckTree(index);
    } catch (const std::exception& e) {
        // Kept, with the tag named, so that every later use says the same.
        std::string text = e.what();
        const std::string head = "Index file \"" + FFileName + "\" is damaged: ";
        if (text.rfind(head, 0) == 0) text.erase(0, head.size());
        if (text.find(TagLabel(index)) == std::string::npos) text = TagLabel(index) + ": " + text;
        tag.Damage = text;
        Damaged(text);
    }
    tag.Sound = true;
}

std::string TDBFIndexFile::TreeDamage(int index, std::vector<std::pair<uint32_t, std::string>>& entries) {
    entries.clear();
    TIndexTag& tag = Tag(index);
    if (FFileDamage.empty() && !tag.Sound && tag.Damage.empty()) {
        // Not checked yet: one walk checks the tree and gathers its entries.
        try {
            CheckTree(index, &entries);
            tag.Sound = true;
            return {};
        } catch (const std::exception&) {
            entries.clear();
            // Told below as every use tells it.
        }
    }
    std::string damage = TreeDamage(index);
    if (damage.empty())
        for (auto& [key, recNo] : Dump(index)) entries.emplace_back(recNo, std::move(key));
    return damage;
}

void TDBFIndexFile::EnsureAllSound() {
    if (!FFileDamage.empty()) Damaged(FFileDamage);
    for (int i = 0; i < GetIndexCount(); ++i) EnsureSound(i);
}

std::string TDBFIndexFile::TreeDamage(int index) {
    try {
        EnsureSound(index);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

void TDBFIndexFile::EntryDamaged(int index, const std::string& what) {
    TIndexTag& tag = Tag(index);
    tag.Sound = false;
    tag.Damage = TagLabel(index) + ": " + what + "; REINDEX " + FTable.TableName + " rebuilds it from the table";
    Damaged(tag.Damage);
}

void TDBFIndexFile::MarkAllSound() {
    FFileDamage.clear();
    for (int i = -1; i < GetIndexCount(); ++i) {
        if (i < 0 && FFlavor != TIndexFlavor::Cdx) continue;
        Tag(i).Sound = true;
        Tag(i).Damage.clear();
    }
}

bool TDBFIndexFile::IsHeaderPosition(uint32_t pos) const {
    for (const TIndexTag& tag : FTags) {
        // MDX: a header block of two pages; CDX: a 1024-byte header.
        if (FFlavor == TIndexFlavor::Cdx ? pos >= tag.HeaderPos && pos - tag.HeaderPos < 1024
                                         : pos == tag.HeaderPos || pos == tag.HeaderPos + 1)
            return true;
    }
    return false;
}

const TIndexNode& TDBFIndexFile::PeekNode(int index, uint32_t pos, TIndexNode::TPtr& holder) {
    // Nodes in the cache may be newer than the file; others are read without
    // entering the cache, so that a check of a large tree keeps memory flat.
    size_t slot = pos >> FSlotShift;
    if (slot < FCache.size() && FCache[slot].Node) return *FCache[slot].Node;
    holder = ReadNode(index, pos);
    return *holder;
}

void TDBFIndexFile::CheckTree(int index, std::vector<std::pair<uint32_t, std::string>>* entries) {
    const TIndexTag& tag = Tag(index);
    // Every node lies in the file or in the cache; a walk that reaches more
    // nodes than that reached one twice.
    const uint64_t slots = std::max<uint64_t>(StreamSize() >> 9, FCache.size()) + 1;
    std::unordered_set<uint32_t> visited;
    // A tag's tree shares no node with the CDX tag directory, whose keys are
    // tag names and whose pointers are header offsets, not records.
    const std::unordered_set<uint32_t> directory =
        index >= 0 && FFlavor == TIndexFlavor::Cdx ? DirectoryNodes() : std::unordered_set<uint32_t>{};
    std::vector<TPending> stack;
    stack.push_back({tag.Root, tag.Root, 0, false, false, {}, {}});
    size_t leafDepth = 0;
    bool leafSeen = false;
    std::string lastKey;
    bool haveLast = false;
    while (!stack.empty()) {
        TPending at = std::move(stack.back());
        stack.pop_back();
        if (!visited.insert(at.Pos).second)
            Damaged(NodeLabel(index, at.Pos) + " is reached a second time (from the node at offset " +
                    std::to_string(NodeOffset(at.Parent)) + ")");
        if (visited.size() > slots || at.Depth >= kMaxCheckDepth)
            Damaged(TagLabel(index) + ": the tree has more nodes or levels than the file holds");
        if (IsHeaderPosition(at.Pos)) Damaged(NodeLabel(index, at.Pos) + " lies on a tag header");
        if (directory.count(at.Pos)) Damaged(NodeLabel(index, at.Pos) + " is a node of the tag directory");
        TIndexNode::TPtr holder;
        const TIndexNode& node = PeekNode(index, at.Pos, holder);
        const size_t count = node.Count();
        const size_t keyed = node.HasRightmost ? count - 1 : count;
        auto keyText = [&](size_t i) { return std::string(node.Key(i)); };
        for (size_t i = 0; i < keyed; ++i) {
            std::string_view key = node.Key(i);
            if (i > 0 && CompareKeys(index, node.Key(i - 1), key) > 0)
                Damaged(NodeLabel(index, at.Pos) + ": key " + std::to_string(i) + " is below the key before it");
            if ((at.HasLower && CompareKeys(index, key, at.Lower) < 0) ||
                (at.HasUpper && CompareKeys(index, key, at.Upper) > 0))
                Damaged(NodeLabel(index, at.Pos) + ": key " + std::to_string(i) +
                        " lies outside the range its parent at offset " + std::to_string(NodeOffset(at.Parent)) +
                        " gives it");
        }
        if (node.Leaf) {
            if (!leafSeen) {
                leafDepth = at.Depth;
                leafSeen = true;
            } else if (at.Depth != leafDepth) {
                Damaged(NodeLabel(index, at.Pos) + " is a leaf at level " + std::to_string(at.Depth) +
                        ", the other leaves are at level " + std::to_string(leafDepth));
            }
            if (count > 0) {
                if (haveLast && CompareKeys(index, lastKey, node.Key(0)) > 0)
                    Damaged(NodeLabel(index, at.Pos) + ": its first key is below the last key of the leaf before it");
                lastKey = keyText(count - 1);
                haveLast = true;
            }
            if (entries)
                for (size_t i = 0; i < count; ++i) entries->emplace_back(node.Ptrs[i], keyText(i));
            continue;
        }
        if (keyed == 0) Damaged(NodeLabel(index, at.Pos) + " is a branch without keys");
        if (leafSeen && at.Depth >= leafDepth)
            Damaged(NodeLabel(index, at.Pos) + " is a branch at level " + std::to_string(at.Depth) +
                    ", the leaves are at level " + std::to_string(leafDepth));
        // Children are visited left to right: pushed in reverse. Child i lies
        // between the key before its entry and its own key (MDX: separators,
        // the rightmost child above the last one; CDX: last keys of children).
        for (size_t i = count; i-- > 0;) {
            TPending child;
            child.Pos = node.Ptrs[i];
            child.Parent = at.Pos;
            child.Depth = at.Depth + 1;
            if (i > 0) {
                child.HasLower = true;
                child.Lower = keyText(i - 1);
            } else {
                child.HasLower = at.HasLower;
                child.Lower = at.Lower;
            }
            if (i < keyed) {
                child.HasUpper = true;
                child.Upper = keyText(i);
            } else {
                child.HasUpper = at.HasUpper;
                child.Upper = at.Upper;
            }
            stack.push_back(std::move(child));
        }
    }
}

std::unordered_set<uint32_t> TDBFIndexFile::DirectoryNodes() {
    // The directory was checked when the file opened: each node once, within
    // the depth a sound tree has.
    std::unordered_set<uint32_t> nodes;
    std::vector<std::pair<uint32_t, size_t>> stack{{Tag(-1).Root, 0}};
    while (!stack.empty()) {
        auto [pos, depth] = stack.back();
        stack.pop_back();
        if (depth >= kMaxCheckDepth || !nodes.insert(pos).second) continue;
        TIndexNode::TPtr holder;
        const TIndexNode& node = PeekNode(-1, pos, holder);
        if (!node.Leaf)
            for (size_t i = 0; i < node.Count(); ++i) stack.emplace_back(node.Ptrs[i], depth + 1);
    }
    return nodes;
}

std::vector<std::pair<std::string, uint32_t>> TDBFIndexFile::SalvageEntries(int index) {
    // What can still be read of a damaged tree: each node once, in the order
    // its branches give, skipping nodes that cannot be read.
    std::vector<std::pair<std::string, uint32_t>> out;
    std::unordered_set<uint32_t> visited;
    std::vector<std::pair<uint32_t, size_t>> stack{{Tag(index).Root, 0}};
    while (!stack.empty()) {
        auto [pos, depth] = stack.back();
        stack.pop_back();
        if (depth >= kMaxCheckDepth || !visited.insert(pos).second) continue;
        TIndexNode::TPtr holder;
        const TIndexNode* node = nullptr;
        try {
            node = &PeekNode(index, pos, holder);
        } catch (const std::exception&) {
            continue;
        }
        if (node->Leaf) {
            for (size_t i = 0; i < node->Count(); ++i) out.emplace_back(std::string(node->Key(i)), node->Ptrs[i]);
            continue;
        }
        for (size_t i = node->Count(); i-- > 0;) stack.emplace_back(node->Ptrs[i], depth + 1);
    }
    return out;
}

}  // namespace kalverin
