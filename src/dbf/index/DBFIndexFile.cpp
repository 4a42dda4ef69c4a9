#include "dbf/index/DBFIndexFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/Error.h"
#include "base/TextUtil.h"

namespace kalverin {

namespace {
// Deeper trees than this only come from a damaged file (a cycle of nodes).
constexpr size_t kMaxDepth = 48;
// Cached nodes beyond this are written and dropped.
constexpr size_t kMaxCachedNodes = 200000;
}  // namespace

TDBFIndexFile::TDBFIndexFile(TIndexFlavor flavor) : FFlavor(flavor) {}

TDBFIndexFile::~TDBFIndexFile() {
    // The formats flush in their own destructors (CloseQuietly); here only
    // the descriptor is released.
    if (FFileStream >= 0) ::close(FFileStream);
}

void TDBFIndexFile::Close() {
    if (FFileStream < 0) return;
    Flush();
    ::close(FFileStream);
    FFileStream = -1;
    FCache.clear();
}

void TDBFIndexFile::CloseQuietly() noexcept {
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; Close() is the place to see errors.
    }
}

void TDBFIndexFile::Flush() {
    if (FFileStream < 0) return;
    for (auto& [pos, cached] : FCache) {
        if (cached.Node->Dirty) {
            WriteNode(cached.Index, *cached.Node);
            cached.Node->Dirty = false;
        }
    }
    WriteHeaders();
}

void TDBFIndexFile::DropCachedNodes() {
    FCache.clear();
}

void TDBFIndexFile::MaybeTrimCache() {
    if (FCache.size() > kMaxCachedNodes) {
        Flush();
        DropCachedNodes();
    }
}

void TDBFIndexFile::Damaged(const std::string& what) const {
    throw EKalverinError("Index file \"" + FFileName + "\" is damaged: " + what);
}

void TDBFIndexFile::OpenStream(const std::string& fileName, bool create) {
    if (FFileStream >= 0) {
        ::close(FFileStream);
        FFileStream = -1;
    }
    FCache.clear();
    FFileName = fileName;
    int flags = O_RDWR | O_CLOEXEC | (create ? (O_CREAT | O_TRUNC) : 0);
    FFileStream = ::open(fileName.c_str(), flags, 0644);
    if (FFileStream < 0)
        throw EKalverinError("Cannot open index file \"" + fileName + "\": " + std::strerror(errno));
}

void TDBFIndexFile::ReadAt(uint64_t offset, char* data, size_t size, const char* error) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(FFileStream, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EKalverinError(error);
        done += static_cast<size_t>(n);
    }
}

void TDBFIndexFile::WriteAt(uint64_t offset, const char* data, size_t size, const char* error) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(FFileStream, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EKalverinError(error);
        done += static_cast<size_t>(n);
    }
}

uint64_t TDBFIndexFile::StreamSize() {
    struct stat st {};
    if (::fstat(FFileStream, &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

void TDBFIndexFile::TruncateFile(uint64_t size) {
    if (::ftruncate(FFileStream, static_cast<off_t>(size)) != 0)
        throw EKalverinError("Cannot cut index file \"" + FFileName + "\": " + std::strerror(errno));
}

int TDBFIndexFile::FieldNoOf(const std::string& expression) {
    std::vector<std::string> names;
    for (const auto& f : FTable.Fields) names.push_back(f.Name);
    return TDBFExpressionValue::Parse(expression, names).FieldNo;
}

std::string TDBFIndexFile::Today3() {
    std::time_t now = std::time(nullptr);
    std::tm tm {};
    localtime_r(&now, &tm);
    std::string out(3, '\0');
    out[0] = static_cast<char>(tm.tm_year);
    out[1] = static_cast<char>(tm.tm_mon + 1);
    out[2] = static_cast<char>(tm.tm_mday);
    return out;
}

int TDBFIndexFile::GetIndexNo(const std::string& name) const {
    for (size_t i = 0; i < FTags.size(); ++i)
        if (SameText(FTags[i].Name, Trim(name))) return static_cast<int>(i);
    return -1;
}

std::string TDBFIndexFile::GetIndexKeyData(int index, const TVirtualValue& value) const {
    const TIndexTag& tag = FTags.at(index);
    const TDBFExpressionValue* expr = tag.Expr.DbfExpression == TDBFExpression::deNONE ? nullptr : &tag.Expr;
    return ::kalverin::GetIndexKeyData(FFlavor, tag.KeyType, tag.KeyLength, tag.Nullable, value, expr,
                                       FTable.CodePage);
}

int TDBFIndexFile::CompareKeys(int index, const std::string& a, const std::string& b) const {
    const TIndexTag& tag = const_cast<TDBFIndexFile*>(this)->Tag(index);
    int c = CompareIndexKeys(FFlavor, tag.KeyType, a, b);
    return (tag.IsDesc && FFlavor != TIndexFlavor::Cdx) ? -c : c;
}

TIndexNode& TDBFIndexFile::Node(int index, uint32_t pos) {
    auto it = FCache.find(pos);
    if (it != FCache.end()) return *it->second.Node;
    std::unique_ptr<TIndexNode> node = ReadNode(index, pos);
    TIndexNode& ref = *node;
    FCache[pos] = TCached{index, std::move(node)};
    return ref;
}

TIndexNode& TDBFIndexFile::NewNode(int index, uint32_t pos) {
    auto node = std::make_unique<TIndexNode>();
    node->Pos = pos;
    node->Dirty = true;
    TIndexNode& ref = *node;
    FCache[pos] = TCached{index, std::move(node)};
    return ref;
}

// ---- searching -----------------------------------------------------------

size_t TDBFIndexFile::LeafBound(int index, const TIndexNode& node, const std::string& key, TBound bound) const {
    size_t lo = 0, hi = node.Entries.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = CompareKeys(index, node.Entries[mid].Key, key);
        bool before = bound == TBound::Lower ? c < 0 : c <= 0;
        if (before) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

size_t TDBFIndexFile::BranchBound(int index, const TIndexNode& node, const std::string& key, TBound bound) const {
    size_t n = node.Entries.size();
    size_t keyed = node.HasRightmost ? n - 1 : n;
    size_t lo = 0, hi = keyed;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = CompareKeys(index, node.Entries[mid].Key, key);
        bool before = bound == TBound::Lower ? c < 0 : c <= 0;
        if (before) lo = mid + 1;
        else hi = mid;
    }
    return std::min(lo, n - 1);
}

TDBFIndexPath TDBFIndexFile::Descend(int index, const std::string& key, TBound bound) {
    TDBFIndexPath path;
    uint32_t pos = Tag(index).Root;
    for (;;) {
        if (path.size() >= kMaxDepth) Damaged("the tree of index " + Tag(index).Name + " has a cycle");
        TIndexNode& node = Node(index, pos);
        if (node.Leaf) {
            path.push_back({pos, static_cast<int>(LeafBound(index, node, key, bound)), true});
            return path;
        }
        if (node.Entries.empty()) Damaged("empty branch node at " + std::to_string(pos));
        size_t i = BranchBound(index, node, key, bound);
        path.push_back({pos, static_cast<int>(i), false});
        pos = node.Entries[i].Ptr;
    }
}

void TDBFIndexFile::LeftmostFrom(int index, TDBFIndexPath& path, uint32_t pos) {
    for (;;) {
        if (path.size() >= kMaxDepth) Damaged("the tree of index " + Tag(index).Name + " has a cycle");
        TIndexNode& node = Node(index, pos);
        path.push_back({pos, 0, node.Leaf});
        if (node.Leaf) return;
        if (node.Entries.empty()) Damaged("empty branch node at " + std::to_string(pos));
        pos = node.Entries[0].Ptr;
    }
}

void TDBFIndexFile::RightmostFrom(int index, TDBFIndexPath& path, uint32_t pos) {
    for (;;) {
        if (path.size() >= kMaxDepth) Damaged("the tree of index " + Tag(index).Name + " has a cycle");
        TIndexNode& node = Node(index, pos);
        int last = static_cast<int>(node.Entries.size()) - 1;
        path.push_back({pos, last, node.Leaf});
        if (node.Leaf) return;
        if (last < 0) Damaged("empty branch node at " + std::to_string(pos));
        pos = node.Entries[last].Ptr;
    }
}

bool TDBFIndexFile::IncEntryNo(int index, TDBFIndexPath& path) {
    if (path.empty()) return false;
    {
        TIndexNode& leaf = Node(index, path.back().BlockNo);
        if (path.back().EntryNo + 1 < static_cast<int>(leaf.Entries.size())) {
            ++path.back().EntryNo;
            return true;
        }
    }
    TDBFIndexPath p = path;
    size_t level = p.size() - 1;
    while (level > 0) {
        --level;
        TIndexNode& branch = Node(index, p[level].BlockNo);
        if (p[level].EntryNo + 1 < static_cast<int>(branch.Entries.size())) {
            ++p[level].EntryNo;
            uint32_t child = branch.Entries[p[level].EntryNo].Ptr;
            p.resize(level + 1);
            LeftmostFrom(index, p, child);
            if (!Node(index, p.back().BlockNo).Entries.empty()) {
                path = std::move(p);
                return true;
            }
            level = p.size() - 1;  // an emptied leaf: keep climbing from it
        }
    }
    path.back().EntryNo = static_cast<int>(Node(index, path.back().BlockNo).Entries.size());
    return false;
}

bool TDBFIndexFile::DecEntryNo(int index, TDBFIndexPath& path) {
    if (path.empty()) return false;
    {
        TIndexNode& leaf = Node(index, path.back().BlockNo);
        int prev = path.back().EntryNo - 1;
        if (prev >= 0 && prev < static_cast<int>(leaf.Entries.size())) {
            path.back().EntryNo = prev;
            return true;
        }
    }
    TDBFIndexPath p = path;
    size_t level = p.size() - 1;
    while (level > 0) {
        --level;
        TIndexNode& branch = Node(index, p[level].BlockNo);
        if (p[level].EntryNo > 0 && p[level].EntryNo <= static_cast<int>(branch.Entries.size())) {
            --p[level].EntryNo;
            uint32_t child = branch.Entries[p[level].EntryNo].Ptr;
            p.resize(level + 1);
            RightmostFrom(index, p, child);
            if (p.back().EntryNo >= 0) {
                path = std::move(p);
                return true;
            }
            level = p.size() - 1;
        }
    }
    path.back().EntryNo = -1;
    return false;
}

bool TDBFIndexFile::GetLeftmostEntry(int index, TDBFIndexPath& path) {
    path.clear();
    LeftmostFrom(index, path, Tag(index).Root);
    if (!Node(index, path.back().BlockNo).Entries.empty()) return true;
    path.back().EntryNo = -1;
    return IncEntryNo(index, path);
}

bool TDBFIndexFile::GetRightmostEntry(int index, TDBFIndexPath& path) {
    path.clear();
    RightmostFrom(index, path, Tag(index).Root);
    if (path.back().EntryNo >= 0) return true;
    path.back().EntryNo = 0;
    return DecEntryNo(index, path);
}

bool TDBFIndexFile::CheckPathByEntries(int index, const TDBFIndexPath& path) {
    if (path.empty()) return false;
    const TIndexNode& leaf = Node(index, path.back().BlockNo);
    return leaf.Leaf && path.back().EntryNo >= 0 && path.back().EntryNo < static_cast<int>(leaf.Entries.size());
}

std::string TDBFIndexFile::GetEntryKey(int index, const TDBFIndexPath& path) {
    if (!CheckPathByEntries(index, path)) return {};
    return Node(index, path.back().BlockNo).Entries[path.back().EntryNo].Key;
}

uint32_t TDBFIndexFile::GetEntryRecNo(int index, const TDBFIndexPath& path) {
    if (!CheckPathByEntries(index, path)) return 0;
    return Node(index, path.back().BlockNo).Entries[path.back().EntryNo].Ptr;
}

bool TDBFIndexFile::FindFirstEntry(int index, const std::string& key, TDBFIndexPath& path) {
    path = Descend(index, key, TBound::Lower);
    TIndexNode& leaf = Node(index, path.back().BlockNo);
    if (path.back().EntryNo >= static_cast<int>(leaf.Entries.size())) {
        path.back().EntryNo = static_cast<int>(leaf.Entries.size()) - 1;
        if (!IncEntryNo(index, path)) return false;
    }
    return CompareKeys(index, GetEntryKey(index, path), key) == 0;
}

bool TDBFIndexFile::FindLastEntry(int index, const std::string& key, TDBFIndexPath& path) {
    path = Descend(index, key, TBound::Upper);
    if (!DecEntryNo(index, path)) return false;
    return CompareKeys(index, GetEntryKey(index, path), key) == 0;
}

void TDBFIndexFile::GetEqualRightEntry(int index, TDBFIndexPath& path) {
    if (!CheckPathByEntries(index, path)) return;
    std::string key = GetEntryKey(index, path);
    TDBFIndexPath next = path;
    while (IncEntryNo(index, next) && CompareKeys(index, GetEntryKey(index, next), key) == 0) path = next;
}

void TDBFIndexFile::FillListByEntries(int index, const TDBFIndexPath& from, const TDBFIndexPath& to,
                                      std::vector<uint32_t>& list) {
    if (!CheckPathByEntries(index, from)) return;
    TDBFIndexPath p = from;
    for (;;) {
        list.push_back(GetEntryRecNo(index, p));
        if (p.back().BlockNo == to.back().BlockNo && p.back().EntryNo == to.back().EntryNo) return;
        if (!IncEntryNo(index, p)) throw EKalverinError("IncEntryNo Error");
    }
}

bool TDBFIndexFile::Find(int index, uint32_t recNo, const std::string& key, TDBFIndexPath& path) {
    if (!FindFirstEntry(index, key, path)) return false;
    for (;;) {
        if (GetEntryRecNo(index, path) == recNo) return true;
        if (!IncEntryNo(index, path)) return false;
        if (CompareKeys(index, GetEntryKey(index, path), key) != 0) return false;
    }
}

std::vector<std::pair<std::string, uint32_t>> TDBFIndexFile::Dump(int index) {
    std::vector<std::pair<std::string, uint32_t>> out;
    TDBFIndexPath path;
    if (!GetLeftmostEntry(index, path)) return out;
    do {
        out.emplace_back(GetEntryKey(index, path), GetEntryRecNo(index, path));
    } while (IncEntryNo(index, path));
    return out;
}

// ---- changing ------------------------------------------------------------

bool TDBFIndexFile::Add(int index, uint32_t recNo, const std::string& key) {
    MaybeTrimCache();
    TIndexTag& tag = Tag(index);
    if (static_cast<int>(key.size()) != tag.KeyLength)
        throw EKalverinError("Key of " + std::to_string(key.size()) + " bytes for index " + tag.Name + " of " +
                             std::to_string(tag.KeyLength) + " bytes");
    if (tag.IsUnique) {
        TDBFIndexPath probe;
        if (FindFirstEntry(index, key, probe)) return false;
    }
    bool beforeEqual = tag.IsDesc && FFlavor != TIndexFlavor::Cdx;
    TDBFIndexPath path = Descend(index, key, beforeEqual ? TBound::Lower : TBound::Upper);
    TIndexNode& leaf = Node(index, path.back().BlockNo);
    leaf.Entries.insert(leaf.Entries.begin() + path.back().EntryNo, TIndexEntry{key, recNo, recNo});
    FixNode(index, path, path.size() - 1);
    return true;
}

bool TDBFIndexFile::Delete(int index, uint32_t recNo, const std::string& key) {
    MaybeTrimCache();
    TDBFIndexPath path;
    if (!Find(index, recNo, key, path)) return false;
    TIndexNode& leaf = Node(index, path.back().BlockNo);
    leaf.Entries.erase(leaf.Entries.begin() + path.back().EntryNo);
    leaf.Dirty = true;
    // Removing a key can cost a compact node bytes (its neighbour loses shared
    // leading bytes); such a node is split instead of failing.
    if (NodeOverflows(index, leaf)) SplitNode(index, path, path.size() - 1);
    return true;
}

void TDBFIndexFile::FixNode(int index, TDBFIndexPath& path, size_t level) {
    TIndexNode& node = Node(index, path[level].BlockNo);
    node.Dirty = true;
    if (!NodeOverflows(index, node)) {
        if (BranchKeysAreLastKeys()) UpdateParentKeys(index, path, level);
        return;
    }
    SplitNode(index, path, level);
}

void TDBFIndexFile::UpdateParentKeys(int index, const TDBFIndexPath& path, size_t level) {
    for (size_t l = level; l > 0; --l) {
        TIndexNode& node = Node(index, path[l].BlockNo);
        if (node.Entries.empty()) return;
        const TIndexEntry& last = node.Entries.back();
        TIndexNode& parent = Node(index, path[l - 1].BlockNo);
        TIndexEntry& entry = parent.Entries.at(path[l - 1].EntryNo);
        if (entry.Key == last.Key && entry.RecNo == last.RecNo) return;
        entry.Key = last.Key;
        entry.RecNo = last.RecNo;
        parent.Dirty = true;
    }
}

size_t TDBFIndexFile::ChooseLeftCount(int index, const TIndexNode& node, size_t pos) {
    size_t n = node.Entries.size();
    size_t oldCount = (node.HasRightmost ? n - 1 : n) - 1;
    size_t left = std::clamp<size_t>(SplitLeftCount(oldCount, pos), 1, n - 1);
    auto fits = [&](size_t k) {
        TIndexNode a, b;
        a.Leaf = b.Leaf = node.Leaf;
        a.Entries.assign(node.Entries.begin(), node.Entries.begin() + k);
        b.Entries.assign(node.Entries.begin() + k, node.Entries.end());
        return !NodeOverflows(index, a) && !NodeOverflows(index, b);
    };
    if (!BranchKeysAreLastKeys() || fits(left)) return left;
    // A compact node can need a different cut when its keys compress unevenly.
    for (size_t d = 1; d < n; ++d) {
        if (n / 2 >= d && n / 2 - d >= 1 && fits(n / 2 - d)) return n / 2 - d;
        if (n / 2 + d <= n - 1 && fits(n / 2 + d)) return n / 2 + d;
        if (d == 1 && n / 2 >= 1 && fits(n / 2)) return n / 2;
    }
    throw EKalverinError("Error compressing node");
}

void TDBFIndexFile::SplitNode(int index, TDBFIndexPath& path, size_t level) {
    TIndexNode& node = Node(index, path[level].BlockNo);
    size_t leftCount = ChooseLeftCount(index, node, static_cast<size_t>(std::max(0, path[level].EntryNo)));
    if (level == 0) {
        SplitRoot(index, node, leftCount);
        return;
    }
    uint32_t prev = 0;
    uint32_t rightPos = AllocateNode(index, prev);
    TIndexNode& right = NewNode(index, rightPos);
    right.PrevBlock = prev;
    right.Leaf = node.Leaf;
    right.HasRightmost = node.HasRightmost;
    right.Entries.assign(std::make_move_iterator(node.Entries.begin() + leftCount),
                         std::make_move_iterator(node.Entries.end()));
    node.Entries.resize(leftCount);
    std::string sepKey = node.Entries.back().Key;
    uint32_t sepRec = node.Entries.back().RecNo;
    if (!node.Leaf && !BranchKeysAreLastKeys()) {
        node.Entries.back().Key.clear();
        node.HasRightmost = true;
    }
    if (BranchKeysAreLastKeys()) {
        right.LeftSibling = static_cast<int32_t>(node.Pos);
        right.RightSibling = node.RightSibling;
        if (node.RightSibling != -1) {
            TIndexNode& outer = Node(index, static_cast<uint32_t>(node.RightSibling));
            outer.LeftSibling = static_cast<int32_t>(rightPos);
            outer.Dirty = true;
        }
        node.RightSibling = static_cast<int32_t>(rightPos);
    }
    node.Dirty = true;
    TIndexNode& parent = Node(index, path[level - 1].BlockNo);
    size_t i = static_cast<size_t>(path[level - 1].EntryNo);
    parent.Entries[i].Ptr = rightPos;
    if (BranchKeysAreLastKeys()) {
        parent.Entries[i].Key = right.Entries.back().Key;
        parent.Entries[i].RecNo = right.Entries.back().RecNo;
    }
    parent.Entries.insert(parent.Entries.begin() + i, TIndexEntry{sepKey, node.Pos, sepRec});
    FixNode(index, path, level - 1);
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
        left.Entries.assign(std::make_move_iterator(root.Entries.begin()),
                            std::make_move_iterator(root.Entries.begin() + leftCount));
        right.Entries.assign(std::make_move_iterator(root.Entries.begin() + leftCount),
                             std::make_move_iterator(root.Entries.end()));
        left.LeftSibling = -1;
        left.RightSibling = static_cast<int32_t>(rightPos);
        right.LeftSibling = static_cast<int32_t>(leftPos);
        right.RightSibling = -1;
        root.Leaf = false;
        root.Root = true;
        root.LeftSibling = root.RightSibling = -1;
        root.Entries = {TIndexEntry{left.Entries.back().Key, leftPos, left.Entries.back().RecNo},
                        TIndexEntry{right.Entries.back().Key, rightPos, right.Entries.back().RecNo}};
        root.Dirty = true;
        return;
    }
    uint32_t rightPos = AllocateNode(index, prev);
    TIndexNode& right = NewNode(index, rightPos);
    right.PrevBlock = prev;
    right.Leaf = root.Leaf;
    right.HasRightmost = root.HasRightmost;
    right.Entries.assign(std::make_move_iterator(root.Entries.begin() + leftCount),
                         std::make_move_iterator(root.Entries.end()));
    root.Entries.resize(leftCount);
    std::string sepKey = root.Entries.back().Key;
    uint32_t sepRec = root.Entries.back().RecNo;
    if (!root.Leaf) {
        root.Entries.back().Key.clear();
        root.HasRightmost = true;
    }
    root.Dirty = true;
    uint32_t oldRoot = root.Pos;
    uint32_t newRootPos = AllocateNode(index, prev);
    TIndexNode& newRoot = NewNode(index, newRootPos);
    newRoot.PrevBlock = prev;
    newRoot.Leaf = false;
    newRoot.HasRightmost = true;
    newRoot.Entries = {TIndexEntry{sepKey, oldRoot, sepRec}, TIndexEntry{std::string(), rightPos, 0}};
    SetRoot(index, newRootPos);
}

}  // namespace kalverin
