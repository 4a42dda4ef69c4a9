#include "dbf/index/DBFIndexFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/index/KeyBytes.h"

namespace kalverin {

namespace {
// Deeper trees than this only come from a damaged file (a cycle of nodes).
constexpr size_t kMaxDepth = 48;
// Cached nodes beyond this are written and dropped (a node takes up to about
// 2 KB with its arrays, so the cache stays within some 250 MB).
constexpr size_t kMaxCachedNodes = 120000;
}  // namespace

TDBFIndexFile::TDBFIndexFile(TIndexFlavor flavor)
    : FFlavor(flavor), FCodePage(TCodePage::Get(1252)), FSlotShift(flavor == TIndexFlavor::Cdx ? 9 : 0) {}

void TDBFIndexFile::SetCodePage(int codePage) {
    FTable.CodePage = codePage;
    FCodePage = TCodePage::Get(codePage);
}

TDBFIndexFile::~TDBFIndexFile() {
    // The formats flush in their own destructors (CloseQuietly); here only
    // the descriptor is released.
    UnmapFile();
    if (FFileStream >= 0) ::close(FFileStream);
}

void TDBFIndexFile::Close() {
    if (FFileStream < 0) return;
    Flush();
    UnmapFile();
    ::close(FFileStream);
    FFileStream = -1;
    DropCachedNodes();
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
    SettleAllParentKeys();
    // Dirty nodes are written in file order. Nodes inside the mapped part of
    // the file are encoded in place; the others (new nodes at the end) go out
    // as runs of neighbours, one write per run.
    std::sort(FDirty.begin(), FDirty.end());
    // A file cut short behind our back must not be written through the map
    // (a page past its end faults); such nodes go out with plain writes.
    if (FMap && StreamSize() < FMapSize) UnmapFile();
    const size_t nodeBytes = NodeBytes();
    std::string run;
    for (size_t i = 0; i < FDirty.size();) {
        PrefetchForWriting(i);
        uint64_t offset = NodeOffset(FDirty[i]);
        if (offset + nodeBytes <= FMapSize) {
            TCached& cached = *CacheSlot(FDirty[i], false);
            EncodeNode(cached.Index, *cached.Node, FMap + offset, true);
            cached.Node->Dirty = false;
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < FDirty.size() && NodeOffset(FDirty[j]) == NodeOffset(FDirty[j - 1]) + nodeBytes) ++j;
        run.assign((j - i) * nodeBytes, '\0');
        for (size_t k = i; k < j; ++k) {
            TCached& cached = *CacheSlot(FDirty[k], false);
            EncodeNode(cached.Index, *cached.Node, run.data() + (k - i) * nodeBytes, false);
            cached.Node->Dirty = false;
        }
        WriteAt(offset, run.data(), run.size(), "Write FPageSize exception");
        i = j;
    }
    FDirty.clear();
    WriteHeaders();
    MapFile();
}

void TDBFIndexFile::Settle() {
    if (FFileStream < 0 || !FRebuildMarked) return;
    Flush();
    WriteRebuildMark(0);
    FRebuildMarked = false;
}

void TDBFIndexFile::SetRebuildMark() {
    if (FFileStream < 0 || FRebuildMarked) return;
    WriteRebuildMark(1);
    FRebuildMarked = true;
}

void TDBFIndexFile::ReadRebuildMark() {
    char mark = 0;
    if (StreamSize() > RebuildMarkOffset()) ReadAt(RebuildMarkOffset(), &mark, 1, "Read FPageSize exception");
    FRebuildMarked = mark != 0;
}

void TDBFIndexFile::WriteRebuildMark(char value) {
    // A store into the shared map costs no system call; like a write, it is
    // in the file (the page cache) at once, whenever the process ends.
    const uint64_t offset = RebuildMarkOffset();
    if (FMap && offset < FMapSize) FMap[offset] = value;
    else WriteAt(offset, &value, 1, "Write header exception");
}

void TDBFIndexFile::PrefetchForWriting(size_t i) const {
    // Scattered dirty nodes and their pages in the file are mostly out of
    // the caches by the time of a commit: while one node is encoded, the
    // memory of the next ones is already on its way. A node's header comes
    // first; a few nodes later, knowing its size, its arrays and its page.
    constexpr size_t kHeaderAhead = 8, kBodyAhead = 4;
    auto cached = [&](size_t k) -> const TIndexNode* {
        size_t slot = FDirty[k] >> FSlotShift;
        return slot < FCache.size() ? FCache[slot].Node.get() : nullptr;
    };
    if (i + kHeaderAhead < FDirty.size())
        if (const TIndexNode* node = cached(i + kHeaderAhead)) __builtin_prefetch(node);
    if (i + kBodyAhead >= FDirty.size()) return;
    const TIndexNode* node = cached(i + kBodyAhead);
    if (!node) return;
    const size_t count = node->Count();
    for (size_t off = 0; off < count * node->KeyLen; off += 64) __builtin_prefetch(node->Keys + off);
    for (size_t off = 0; off < count * sizeof(uint32_t); off += 64)
        __builtin_prefetch(reinterpret_cast<const char*>(node->Ptrs) + off);
    const uint64_t offset = NodeOffset(FDirty[i + kBodyAhead]);
    if (FMap && offset + NodeBytes() <= FMapSize)
        for (size_t off = 0; off < NodeBytes(); off += 64) __builtin_prefetch(FMap + offset + off, 1);
}

void TDBFIndexFile::MapFile() {
    uint64_t size = StreamSize();
    if (size <= FMapSize) return;
    void* map;
    if (FMap) map = ::mremap(FMap, FMapSize, size, MREMAP_MAYMOVE);
    else map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, FFileStream, 0);
    if (map == MAP_FAILED) {
        // Without a map every node is written with its own call: slower, not wrong.
        UnmapFile();
        return;
    }
    FMap = static_cast<char*>(map);
    FMapSize = size;
}

void TDBFIndexFile::UnmapFile() noexcept {
    if (FMap) ::munmap(FMap, FMapSize);
    FMap = nullptr;
    FMapSize = 0;
}

void TDBFIndexFile::DropCachedNodes() {
    ++FStructureVersion;
    FHints.clear();
    FCache.clear();
    FCachedCount = 0;
    FDirty.clear();
}

void TDBFIndexFile::MarkDirty(TIndexNode& node) {
    if (node.Dirty) return;
    if (!FRebuildMarked) SetRebuildMark();
    node.Dirty = true;
    FDirty.push_back(node.Pos);
}

void TDBFIndexFile::MaybeTrimCache() {
    if (FCachedCount > kMaxCachedNodes) {
        Flush();
        DropCachedNodes();
    }
}

void TDBFIndexFile::Damaged(const std::string& what) const {
    throw EKalverinError("Index file \"" + FFileName + "\" is damaged: " + what);
}

void TDBFIndexFile::OpenStream(const std::string& fileName, bool create) {
    UnmapFile();
    if (FFileStream >= 0) {
        ::close(FFileStream);
        FFileStream = -1;
    }
    DropCachedNodes();
    FRebuildMarked = false;
    FFileName = fileName;
    int flags = O_RDWR | O_CLOEXEC | (create ? (O_CREAT | O_TRUNC) : 0);
    FFileStream = ::open(fileName.c_str(), flags, 0644);
    if (FFileStream < 0)
        throw EKalverinError("Cannot open index file \"" + fileName + "\": " + std::strerror(errno));
}

std::string TDBFIndexFile::Where(uint64_t offset, size_t size) const {
    return "index file \"" + FFileName + "\", " + std::to_string(size) + " bytes at offset " + std::to_string(offset);
}

void TDBFIndexFile::ReadAt(uint64_t offset, char* data, size_t size, const char* error) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(FFileStream, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EKalverinError(std::string(error) + " (" + Where(offset, size) + ": " + std::strerror(errno) + ")");
        if (n == 0)
            throw EKalverinError(std::string(error) + " (" + Where(offset, size) + ": the file ends after " +
                                 std::to_string(offset + done) + " bytes)");
        done += static_cast<size_t>(n);
    }
}

void TDBFIndexFile::WriteAt(uint64_t offset, const char* data, size_t size, const char* error) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(FFileStream, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw EKalverinError(std::string(error) + " (" + Where(offset, size) + ": " +
                                 (n < 0 ? std::strerror(errno) : "nothing written") + ")");
        done += static_cast<size_t>(n);
    }
}

uint64_t TDBFIndexFile::StreamSize() {
    struct stat st {};
    if (::fstat(FFileStream, &st) != 0)
        throw EKalverinError("Cannot read index file \"" + FFileName + "\": " + std::strerror(errno));
    return static_cast<uint64_t>(st.st_size);
}

void TDBFIndexFile::TruncateFile(uint64_t size) {
    // A map past the new end would fault on access; it is made anew at Flush.
    UnmapFile();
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
                                       FCodePage.get());
}

int TDBFIndexFile::CompareKeys(int index, std::string_view a, std::string_view b) const {
    return CompareWith(const_cast<TDBFIndexFile*>(this)->Tag(index), a, b);
}

namespace {
// How the keys of a tag compare: as plain bytes, as zero-terminated text, or
// through the type's own rules.
enum TKeyOrder : uint8_t { koUnknown = 0, koBytes, koZeroTerminated, koTyped };

TKeyOrder KeyOrderOf(TIndexFlavor flavor, char keyType) {
    switch (keyType) {
        case 'C': return koZeroTerminated;
        case 'I': return koBytes;
        case 'Q': case 'V': return flavor == TIndexFlavor::Cdx ? koZeroTerminated : koTyped;
        case 'B': case 'D': case 'F': case 'L': case 'N': case 'T': case 'Y':
            return flavor == TIndexFlavor::Cdx ? koBytes : koTyped;
        default: return koTyped;
    }
}

}  // namespace

int TDBFIndexFile::CompareWith(const TIndexTag& tag, std::string_view a, std::string_view b) const {
    if (tag.Order == koUnknown) tag.Order = KeyOrderOf(FFlavor, tag.KeyType);
    int c;
    const size_t n = a.size();
    if (tag.Order == koBytes && n == b.size()) {
        c = CompareKeyBytes(a.data(), b.data(), n);
    } else if (tag.Order == koZeroTerminated && n == b.size()) {
        // Text ends at its first zero byte: equal up to there is equal.
        size_t i = SharedPrefixCount(a.data(), b.data(), n);
        if (i == n || std::memchr(a.data(), 0, i) != nullptr) c = 0;
        else c = static_cast<uint8_t>(a[i]) < static_cast<uint8_t>(b[i]) ? -1 : 1;
    } else {
        c = CompareIndexKeys(FFlavor, tag.KeyType, a, b);
    }
    return (tag.IsDesc && FFlavor != TIndexFlavor::Cdx) ? -c : c;
}

TDBFIndexFile::TCached* TDBFIndexFile::CacheSlot(uint32_t pos, bool grow) {
    size_t slot = pos >> FSlotShift;
    if (slot >= FCache.size()) {
        if (!grow) throw EKalverinError("Index node " + std::to_string(pos) + " is not in the cache");
        FCache.resize(std::max(slot + 1, FCache.size() * 2));
    }
    return &FCache[slot];
}

TIndexNode& TDBFIndexFile::LoadNode(int index, uint32_t pos) {
    TCached* slot = CacheSlot(pos, true);
    if (slot->Node) return *slot->Node;
    TIndexNode::TPtr node = ReadNode(index, pos);
    TIndexNode& ref = *node;
    slot = CacheSlot(pos, true);
    *slot = TCached{index, std::move(node)};
    ++FCachedCount;
    return ref;
}

TIndexNode::TPtr TDBFIndexFile::MakeNode(int index) {
    const size_t keyLen = static_cast<size_t>(Tag(index).KeyLength);
    // Room for a full node; very long keys that compress well get theirs
    // when they come, so that a tree of few keys per node stays small.
    const size_t full = MaxEntries(index) + 2;
    return TIndexNode::Make(keyLen, std::min(full, std::max<size_t>(16, 2048 / (keyLen + 8))));
}

TIndexNode& TDBFIndexFile::NewNode(int index, uint32_t pos) {
    TIndexNode::TPtr node = MakeNode(index);
    node->Pos = pos;
    TIndexNode& ref = *node;
    TCached* slot = CacheSlot(pos, true);
    if (!slot->Node) ++FCachedCount;
    else ++FStructureVersion;  // a node is replaced: no hint may point at it
    *slot = TCached{index, std::move(node)};
    MarkDirty(ref);
    return ref;
}

// ---- searching -----------------------------------------------------------

bool TDBFIndexFile::BytewiseFor(const TIndexTag& tag, std::string_view key) const {
    if (tag.Order == koUnknown) tag.Order = KeyOrderOf(FFlavor, tag.KeyType);
    if (static_cast<int>(key.size()) != tag.KeyLength) return false;
    // Text that ends at its first zero byte compares like plain bytes with a
    // key that has no zero byte: the first difference decides either way.
    return tag.Order == koBytes ||
           (tag.Order == koZeroTerminated && std::memchr(key.data(), 0, key.size()) == nullptr);
}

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
    auto load = [](const char* p) {
        TWord w;
        std::memcpy(&w, p, sizeof w);
        if constexpr (sizeof(TWord) == 4) return __builtin_bswap32(w);
        else return __builtin_bswap64(w);
    };
    const TWord k = load(key.data());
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

size_t TDBFIndexFile::KeyBound(const TIndexTag& tag, const TIndexNode& node, size_t count, std::string_view key,
                               TBound bound, bool bytewise) const {
    if (!bytewise) return Bound(node, count, key, bound, [&](std::string_view a, std::string_view b) { return CompareWith(tag, a, b); });
    const size_t n = key.size();
    const bool reversed = tag.IsDesc && FFlavor != TIndexFlavor::Cdx;
    if (!reversed && n == 4 && node.KeyLen == 4) return WordBound<uint32_t>(node, count, key, bound);
    if (!reversed && n == 8 && node.KeyLen == 8) return WordBound<uint64_t>(node, count, key, bound);
    if (reversed)
        return Bound(node, count, key, bound, [n](std::string_view a, std::string_view b) { return -CompareKeyBytes(a.data(), b.data(), n); });
    return Bound(node, count, key, bound, [n](std::string_view a, std::string_view b) { return CompareKeyBytes(a.data(), b.data(), n); });
}

size_t TDBFIndexFile::LeafBound(const TIndexTag& tag, const TIndexNode& node, std::string_view key, TBound bound,
                                bool bytewise) const {
    return KeyBound(tag, node, node.Count(), key, bound, bytewise);
}

size_t TDBFIndexFile::BranchBound(const TIndexTag& tag, const TIndexNode& node, std::string_view key, TBound bound,
                                  bool bytewise) const {
    size_t n = node.Count();
    size_t keyed = node.HasRightmost ? n - 1 : n;
    return std::min(KeyBound(tag, node, keyed, key, bound, bytewise), n - 1);
}

TDBFIndexPath TDBFIndexFile::Descend(int index, std::string_view key, TBound bound) {
    TDBFIndexPath path;
    DescendInto(index, key, bound, path);
    return path;
}

void TDBFIndexFile::DescendInto(int index, std::string_view key, TBound bound, TDBFIndexPath& path) {
    path.clear();
    const TIndexTag& tag = Tag(index);
    const bool bytewise = BytewiseFor(tag, key);
    uint32_t pos = tag.Root;
    for (;;) {
        if (path.size() >= kMaxDepth) Damaged("the tree of index " + Tag(index).Name + " has a cycle");
        TIndexNode& node = Node(index, pos);
        // The keys the binary search may visit are fetched from memory
        // together rather than one cache line after the other.
        const size_t keyBytes = std::min<size_t>(node.Count() * node.KeyLen, 2048);
        for (size_t off = 0; off < keyBytes; off += 64) __builtin_prefetch(node.Keys + off);
        if (node.Leaf) {
            path.push_back({pos, static_cast<int>(LeafBound(tag, node, key, bound, bytewise)), true});
            return;
        }
        if (node.Empty()) Damaged("empty branch node at " + std::to_string(pos));
        size_t i = BranchBound(tag, node, key, bound, bytewise);
        path.push_back({pos, static_cast<int>(i), false});
        pos = node.Ptrs[i];
    }
}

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

bool TDBFIndexFile::IncEntryNo(int index, TDBFIndexPath& path) {
    if (path.empty()) return false;
    {
        TIndexNode& leaf = Node(index, path.back().BlockNo);
        if (path.back().EntryNo + 1 < static_cast<int>(leaf.Count())) {
            ++path.back().EntryNo;
            return true;
        }
    }
    TDBFIndexPath p = path;
    size_t level = p.size() - 1;
    while (level > 0) {
        --level;
        TIndexNode& branch = Node(index, p[level].BlockNo);
        if (p[level].EntryNo + 1 < static_cast<int>(branch.Count())) {
            ++p[level].EntryNo;
            uint32_t child = branch.Ptrs[p[level].EntryNo];
            p.resize(level + 1);
            LeftmostFrom(index, p, child);
            if (!Node(index, p.back().BlockNo).Empty()) {
                path = std::move(p);
                return true;
            }
            level = p.size() - 1;  // an emptied leaf: keep climbing from it
        }
    }
    path.back().EntryNo = static_cast<int>(Node(index, path.back().BlockNo).Count());
    return false;
}

bool TDBFIndexFile::DecEntryNo(int index, TDBFIndexPath& path) {
    if (path.empty()) return false;
    {
        TIndexNode& leaf = Node(index, path.back().BlockNo);
        int prev = path.back().EntryNo - 1;
        if (prev >= 0 && prev < static_cast<int>(leaf.Count())) {
            path.back().EntryNo = prev;
            return true;
        }
    }
    TDBFIndexPath p = path;
    size_t level = p.size() - 1;
    while (level > 0) {
        --level;
        TIndexNode& branch = Node(index, p[level].BlockNo);
        if (p[level].EntryNo > 0 && p[level].EntryNo <= static_cast<int>(branch.Count())) {
            --p[level].EntryNo;
            uint32_t child = branch.Ptrs[p[level].EntryNo];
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
    if (!Node(index, path.back().BlockNo).Empty()) return true;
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
    return leaf.Leaf && path.back().EntryNo >= 0 && path.back().EntryNo < static_cast<int>(leaf.Count());
}

std::string TDBFIndexFile::GetEntryKey(int index, const TDBFIndexPath& path) {
    if (!CheckPathByEntries(index, path)) return {};
    return std::string(Node(index, path.back().BlockNo).Key(path.back().EntryNo));
}

uint32_t TDBFIndexFile::GetEntryRecNo(int index, const TDBFIndexPath& path) {
    if (!CheckPathByEntries(index, path)) return 0;
    return Node(index, path.back().BlockNo).Ptrs[path.back().EntryNo];
}

bool TDBFIndexFile::FindFirstEntry(int index, const std::string& key, TDBFIndexPath& path) {
    path = Descend(index, key, TBound::Lower);
    TIndexNode& leaf = Node(index, path.back().BlockNo);
    if (path.back().EntryNo >= static_cast<int>(leaf.Count())) {
        path.back().EntryNo = static_cast<int>(leaf.Count()) - 1;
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

std::string TDBFIndexFile::CheckBranchKeys(int index) {
    std::string last, error;
    if (BranchKeysAreLastKeys()) CheckSubtree(index, Tag(index).Root, 0, last, error);
    return error;
}

bool TDBFIndexFile::CheckSubtree(int index, uint32_t pos, size_t depth, std::string& last, std::string& error) {
    if (depth >= kMaxDepth) Damaged("the tree of index " + Tag(index).Name + " has a cycle");
    TIndexNode& node = Node(index, pos);
    if (node.Leaf) {
        if (node.Empty()) return false;
        last = node.Key(node.Count() - 1);
        return true;
    }
    bool any = false;
    std::vector<uint32_t> children(node.Ptrs, node.Ptrs + node.Count());
    std::vector<std::string> keys;
    for (size_t i = 0; i < node.Count(); ++i) keys.emplace_back(node.Key(i));
    for (size_t i = 0; i < children.size() && error.empty(); ++i) {
        std::string childLast;
        if (!CheckSubtree(index, children[i], depth + 1, childLast, error)) continue;
        if (CompareKeys(index, childLast, keys[i]) > 0)
            error = "branch node " + std::to_string(pos) + " entry " + std::to_string(i) +
                    " has a key below the last key of its child " + std::to_string(children[i]);
        last = childLast;
        any = true;
    }
    return any;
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
    THint& hint = HintFor(index);
    TDBFIndexPath& path = hint.Path;
    if (!beforeEqual && RightmostHintFits(tag, key, hint)) {
        // Appending at the right end.
        TIndexNode& leaf = *hint.Leaf;
        leaf.Append(key, recNo, recNo);
        MarkDirty(leaf);
        const int known = leaf.KnownOverflow();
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
    if (hint.ParentKeysPending) SettleParentKeys(index, hint);
    DescendInto(index, key, beforeEqual ? TBound::Lower : TBound::Upper, path);
    bool rightmost = true;
    for (const auto& step : path)
        rightmost = rightmost && step.EntryNo == static_cast<int>(Node(index, step.BlockNo).Count()) - (step.IsLeaf ? 0 : 1);
    TIndexNode& leaf = Node(index, path.back().BlockNo);
    hint.Valid = rightmost && !beforeEqual;
    hint.Version = FStructureVersion;
    hint.Leaf = &leaf;
    leaf.Insert(static_cast<size_t>(path.back().EntryNo), key, recNo, recNo);
    FixNode(index, path, path.size() - 1);
    return true;
}

bool TDBFIndexFile::RightmostHintFits(const TIndexTag& tag, std::string_view key, const THint& hint) const {
    if (!hint.Valid || hint.Version != FStructureVersion || hint.Leaf->Empty()) return false;
    std::string_view last = hint.Leaf->Key(hint.Leaf->Count() - 1);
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
    hint.ParentKeysPending = false;
    if (hint.Valid && hint.Version == FStructureVersion && !hint.Path.empty())
        UpdateParentKeys(index, hint.Path, hint.Path.size() - 1);
}

void TDBFIndexFile::SettleAllParentKeys() {
    for (size_t slot = 0; slot < FHints.size(); ++slot)
        if (FHints[slot].ParentKeysPending) SettleParentKeys(static_cast<int>(slot) - 1, FHints[slot]);
}

bool TDBFIndexFile::Delete(int index, uint32_t recNo, const std::string& key) {
    MaybeTrimCache();
    SettleAllParentKeys();
    ++FStructureVersion;
    TDBFIndexPath path;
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
    if (!NodeOverflows(index, node)) {
        if (BranchKeysAreLastKeys()) UpdateParentKeys(index, path, level);
        return;
    }
    SplitNode(index, path, level);
}

void TDBFIndexFile::UpdateParentKeys(int index, const TDBFIndexPath& path, size_t level) {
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
    size_t oldCount = (node.HasRightmost ? n - 1 : n) - 1;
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
    throw EKalverinError("Error compressing node");
}

void TDBFIndexFile::SplitNode(int index, TDBFIndexPath& path, size_t level) {
    SettleAllParentKeys();
    ++FStructureVersion;
    TIndexNode& node = Node(index, path[level].BlockNo);
    size_t leftCount = ChooseLeftCount(index, node, static_cast<size_t>(std::max(0, path[level].EntryNo)));
    if (level == 0) {
        SplitRoot(index, node, leftCount);
        return;
    }
    std::string sepKey;
    uint32_t sepRec = 0;
    TIndexNode& right = SplitOffRight(index, node, leftCount, sepKey, sepRec);
    const uint32_t rightPos = right.Pos;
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
    parent.Ptrs[i] = rightPos;
    if (BranchKeysAreLastKeys()) {
        parent.SetKey(i, right.Key(right.Count() - 1));
        parent.RecNos[i] = right.RecNo(right.Count() - 1);
    }
    parent.Insert(i, sepKey, node.Pos, sepRec);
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
