// TDBFIndexFile's file and node cache: opening, reading and writing the
// file, the rebuild mark, and writing the cached nodes out at Flush.
// Searching is in DBFIndexSearch.cpp, adding and removing in DBFIndexChange.cpp.
#include "dbf/index/DBFIndexFile.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/index/KeyBytes.h"

namespace kalverin {

namespace {
// Cached nodes beyond this are written and the leaves dropped. A node takes
// up to about 2 KB with its arrays: keys that go anywhere in the tree keep
// some 250 MB of it cached, since each of them may land in any leaf; keys
// appended in order never return to the leaves they filled, and an index
// built that way keeps the nodes of some 2 MB of file, a few MB of memory,
// however many keys it holds.
constexpr size_t kMaxCachedNodes = 120000;
constexpr size_t kAppendingCacheBytes = 2 << 20;
}  // namespace

TDBFIndexFile::TDBFIndexFile(TIndexFlavor flavor)
    : FFlavor(flavor), FCodePage(TCodePage::Get(1252)), FSlotShift(flavor == TIndexFlavor::Cdx ? 9 : 0) {}

void TDBFIndexFile::SetCodePage(int codePage) {
    FTable.CodePage = codePage;
    FCodePage = TCodePage::Get(codePage);
}

TDBFIndexFile::~TDBFIndexFile() = default;  // the formats flush in their destructors (CloseQuietly)

void TDBFIndexFile::Close() {
    if (!FFileStream) return;
    Flush();
    FFileStream.reset();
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
    if (!FFileStream) return;
    SettleAllParentKeys();
    // Dirty nodes are written in file order. Nodes inside the file are
    // encoded in place through the stream's shared map of it: many scattered
    // nodes per commit then cost no system call each. The others (new nodes
    // at the end) go out as runs of neighbours, one write per run.
    std::sort(FDirty.begin(), FDirty.end());
    if (!FDirty.empty()) FFileStream->Map();
    const size_t nodeBytes = NodeBytes();
    std::string run;
    for (size_t i = 0; i < FDirty.size();) {
        PrefetchForWriting(i);
        uint64_t offset = NodeOffset(FDirty[i]);
        if (char* inPlace = FFileStream->Mapped(offset, nodeBytes)) {
            TCached& cached = *CacheSlot(FDirty[i], false);
            EncodeNode(cached.Index, *cached.Node, inPlace, true);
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
}

void TDBFIndexFile::Settle() {
    if (!FFileStream || !FRebuildMarked) return;
    Flush();
    if (FRebuildMarkHeld) return;
    WriteRebuildMark(0);
    FRebuildMarked = false;
}

void TDBFIndexFile::SetRebuildMark() {
    if (!FFileStream || FRebuildMarked) return;
    WriteRebuildMark(1);
    FRebuildMarked = true;
}

void TDBFIndexFile::HoldRebuildMark() noexcept {
    FRebuildMarkHeld = true;
    try {
        SetRebuildMark();
    } catch (...) {
        // A file that cannot take its mark cannot take the changes either.
    }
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
    if (char* mark = FFileStream->Mapped(offset, 1)) *mark = value;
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
    if (const char* bytes = FFileStream->Mapped(NodeOffset(FDirty[i + kBodyAhead]), NodeBytes()))
        for (size_t off = 0; off < NodeBytes(); off += 64) __builtin_prefetch(bytes + off, 1);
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
    // Appending: nearly every change since the last trim added a key at the
    // right end.
    const bool appending = FOtherChanges * 16 < FAppends;
    if (FCachedCount <= (appending ? AppendingCacheNodes() : kMaxCachedNodes)) return;
    FAppends = FOtherChanges = 0;
    TrimCache();
}

size_t TDBFIndexFile::AppendingCacheNodes() const { return std::max<size_t>(64, kAppendingCacheBytes / NodeBytes()); }

void TDBFIndexFile::TrimCacheWhileReading() {
    if (FCachedCount > AppendingCacheNodes()) TrimCache();
}

void TDBFIndexFile::TrimCache() {
    Flush();
    // The pages of the file written through its map would stay in the
    // process's memory too; the next Flush maps it again.
    FFileStream->Unmap();
    // The leaves that appending keys goes on filling stay, with the hints
    // that point at them; every other leaf is written and can be read again.
    std::unordered_set<const TIndexNode*> hinted;
    for (const THint& hint : FHints)
        if (hint.Valid && hint.Version == FStructureVersion && hint.Leaf) hinted.insert(hint.Leaf);
    for (TCached& cached : FCache) {
        if (!cached.Node || !cached.Node->Leaf || hinted.count(cached.Node.get())) continue;
        cached.Node.reset();
        --FCachedCount;
    }
    // A tree with more branch nodes than the cache holds starts afresh.
    if (FCachedCount > AppendingCacheNodes() / 2) DropCachedNodes();
}

void TDBFIndexFile::Damaged(const std::string& what) const {
    throw EKalverinError("Index file \"" + FFileName + "\" is damaged: " + what);
}

void TDBFIndexFile::OpenStream(const std::string& fileName, bool create) {
    FFileStream.reset();
    DropCachedNodes();
    FRebuildMarked = false;
    FRebuildMarkHeld = false;
    FFileName = fileName;
    FFileStream = std::make_unique<TDBFFileStream>(
        fileName, create ? TDBFFileStream::TMode::CreateNew : TDBFFileStream::TMode::OpenExisting,
        TDBFFileStream::TSharing::WithTable);
}

std::string TDBFIndexFile::Where(uint64_t offset, size_t size) const {
    return "index file \"" + FFileName + "\", " + std::to_string(size) + " bytes at offset " + std::to_string(offset);
}

void TDBFIndexFile::ReadAt(uint64_t offset, char* data, size_t size, const char* error) {
    // The stream names file, offset and reason of a failed call; a file that
    // ends too soon is told here, after the format's own text.
    const size_t got = FFileStream->ReadAt(offset, data, size);
    if (got < size)
        throw EKalverinError(std::string(error) + " (" + Where(offset, size) + ": the file ends after " +
                             std::to_string(offset + got) + " bytes)");
}

void TDBFIndexFile::WriteAt(uint64_t offset, const char* data, size_t size, const char* error) {
    // Straight to the file, never held back: node writes through the map
    // must not be overtaken by older buffered bytes.
    FFileStream->SetWriteErrorText(error);
    FFileStream->WriteNow(offset, data, size);
}

uint64_t TDBFIndexFile::StreamSize() { return FFileStream->Size(); }

void TDBFIndexFile::TruncateFile(uint64_t size) { FFileStream->Truncate(size); }

int TDBFIndexFile::FieldNoOf(const std::string& expression) {
    std::vector<std::string> names;
    for (const auto& f : FTable.Fields) names.push_back(f.Name);
    return TDBFExpressionValue::Parse(expression, names).FieldNo;
}

void TDBFIndexFile::ShapeTag(TIndexTag& tag) const {
    if (tag.Expr.BuildsText()) {
        tag.KeyType = 'C';
        tag.KeyLength = tag.Expr.TextWidth(FTable.Fields);
        tag.Nullable = false;
        return;
    }
    const TIndexFieldInfo& field = FTable.Fields.at(tag.Expr.FieldNo);
    tag.KeyType = IndexKeyTypeFor(FFlavor, field.Type);
    tag.Nullable = FFlavor == TIndexFlavor::Cdx && field.Nullable;
    tag.KeyLength = IndexKeyLengthFor(FFlavor, tag.KeyType, field.Length) + (tag.Nullable ? 1 : 0);
}

std::string TDBFIndexFile::Today3() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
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
    return ::kalverin::GetIndexKeyData(FFlavor, tag.KeyType, tag.KeyLength, tag.Nullable, value, expr, FCodePage.get());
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
    // Read before the cache grows to reach the position: a damaged pointer
    // far past the file's end then fails as damage instead of first sizing
    // the cache to it (hundreds of megabytes for a CDX offset near 4 GiB).
    TIndexNode::TPtr node = ReadNode(index, pos);
    TIndexNode& ref = *node;
    TCached* slot = CacheSlot(pos, true);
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
    // New nodes go past the last one the header counts, so a node already
    // read from that place means the header undercounts the file: writing
    // there would overwrite a node still in use.
    if (slot->Node)
        Damaged("a new node would overwrite the node in use at position " + std::to_string(pos) +
                " (the header counts too few blocks)");
    ++FCachedCount;
    *slot = TCached{index, std::move(node)};
    MarkDirty(ref);
    return ref;
}

}  // namespace kalverin
