#pragma once
// TDBFIndexFile: what the production index files (.MDX, .CDX) have in common.
// It keeps the tags of the file, a cache of decoded tree nodes (written back
// at Flush/Close) and the B-tree algorithms: search, stepping, add with node
// splits and delete (DBFIndexFile.cpp: file and node cache; DBFIndexSearch.cpp:
// search and stepping; DBFIndexChange.cpp: add, delete and splits). The file
// formats supply node reading, writing, allocation and their own split rules.
//
// Crash safety: the file carries a rebuild mark in a byte of its header that
// other xBase programs leave alone. The mark is written before the first
// change after the file last agreed with its table (a node made dirty, a zap,
// a new or dropped tag) and cleared by Settle once the table has written what
// goes with it. A file found marked when opened was left in the middle of a
// change; its owner rebuilds it from the table.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dbf/files/DBFFileStream.h"
#include "dbf/index/DBFExpression.h"
#include "base/CodePage.h"
#include "dbf/index/IndexKey.h"
#include "dbf/index/IndexNode.h"

namespace kalverin {

// One step of a path from the root to an entry.
struct TDBFLinkedListEntry {
    uint32_t BlockNo = 0;
    int EntryNo = 0;
    bool IsLeaf = false;
};
using TDBFIndexPath = std::vector<TDBFLinkedListEntry>;

// The description of one index (tag) of the file.
struct TIndexTag {
    std::string Name;
    std::string Expression;
    TDBFExpressionValue Expr;
    char KeyType = 'C';
    int KeyLength = 0;
    bool Nullable = false;  // CDX key with the null prefix byte
    bool Valid = true;
    bool IsDesc = false;
    bool IsUnique = false;
    // A candidate (or primary-key) tag: a key another record already holds
    // is refused, where a unique tag quietly keeps the first.
    bool IsCandidate = false;
    uint32_t Root = 0;
    uint32_t HeaderPos = 0;  // MDX: header page; CDX: header byte offset
    // How keys compare, worked out at the first comparison (TKeyOrder).
    mutable uint8_t Order = 0;
    // The tree passed the whole-tree check (or was made here); Damage holds
    // what the check found wrong with it.
    bool Sound = false;
    std::string Damage;
};

// The table a file belongs to: its name, fields and code page.
struct TIndexTableInfo {
    std::string TableName;
    std::vector<TIndexFieldInfo> Fields;
    int CodePage = 1252;
};

class TIndexTreeSurgeon;

class TDBFIndexFile {
    // The tests' and fuzzers' tool for damaging trees on purpose.
    friend class TIndexTreeSurgeon;

public:
    explicit TDBFIndexFile(TIndexFlavor flavor);
    virtual ~TDBFIndexFile();
    TDBFIndexFile(const TDBFIndexFile&) = delete;
    TDBFIndexFile& operator=(const TDBFIndexFile&) = delete;

    // Creates a new file with one index per (field number, name).
    virtual void Create(const std::string& fileName, const TIndexTableInfo& table,
                        const std::vector<std::pair<int, std::string>>& indexFields) = 0;
    virtual void Open(const std::string& fileName, const TIndexTableInfo& table) = 0;
    // Writes what is buffered and closes the file.
    virtual void Close();
    // Writes every cached node and header to the file.
    virtual void Flush();
    // The table now holds exactly what the file holds: writes what is still
    // buffered and clears the rebuild mark.
    void Settle();
    // Marks the file for a rebuild before a change its table makes first.
    void SetRebuildMark();
    // Marks the file and keeps the mark through Settle: the file disagrees
    // with its table until it is rebuilt.
    void HoldRebuildMark() noexcept;
    // Lets Settle clear the mark again: the indexes were emptied, to stay
    // empty (zap) or to be filled from the table (reindex).
    void ReleaseRebuildMark() { FRebuildMarkHeld = false; }
    // The file was found marked when opened, or has been marked since.
    bool RebuildMarked() const { return FRebuildMarked; }
    // Empties every index, keeping the tags.
    virtual void ZapIndex() = 0;
    // The byte ranges (offset, length) that Open reads and ZapIndex keeps:
    // a file holding only these, at the same size, opens and empties to the
    // same bytes as this one.
    virtual std::vector<std::pair<uint64_t, uint64_t>> StructureRanges() = 0;
    // Adds an index on `expression` (a field name, a function of one field,
    // or a character expression of several fields); `fieldNo` is the field
    // whose name an empty `name` takes. `candidate`: the tag refuses keys
    // another record holds (primary and candidate keys).
    virtual void AddIndex(int fieldNo, const std::string& name, const std::string& expression,
                          bool candidate = false) = 0;
    virtual void DeleteIndex(const std::string& name) = 0;
    // Longest tag name the format keeps.
    virtual size_t TagNameWidth() const = 0;

    int GetIndexNo(const std::string& name) const;
    int GetIndexCount() const { return static_cast<int>(FTags.size()); }
    std::string GetIndexName(int index) const { return FTags.at(index).Name; }
    bool GetIndexIsValid(int index) const { return FTags.at(index).Valid; }
    bool GetIndexIsDescending(int index) const { return FTags.at(index).IsDesc; }
    bool GetIndexIsUnique(int index) const { return FTags.at(index).IsUnique; }
    // The tag refuses a key that another record holds: a candidate or
    // primary-key tag.
    bool GetIndexIsCandidate(int index) const { return FTags.at(index).IsCandidate; }
    char GetIndexKeyType(int index) const { return FTags.at(index).KeyType; }
    int GetIndexKeyLength(int index) const { return FTags.at(index).KeyLength; }
    bool GetIndexNullable(int index) const { return FTags.at(index).Nullable; }
    // Field numbers the index expression reads.
    std::vector<int> GetIndexFields(int index) const { return FTags.at(index).Expr.Fields(); }
    const TDBFExpressionValue& GetIndexExpression(int index) const { return FTags.at(index).Expr; }
    const std::string& FileName() const { return FFileName; }
    TIndexFlavor Flavor() const { return FFlavor; }

    // The key of `value` for index `index`.
    std::string GetIndexKeyData(int index, const TVirtualValue& value) const;
    // Sets the table's code page for text keys.
    void SetCodePage(int codePage);
    // Compares two keys in the order of the index (descending indexes reversed).
    int CompareKeys(int index, std::string_view a, std::string_view b) const;

    // Adds (key, record number); a unique index ignores an equal key.
    // Returns false when nothing was added.
    bool Add(int index, uint32_t recNo, const std::string& key);
    // Removes the entry (key, record number); false when it is not there.
    bool Delete(int index, uint32_t recNo, const std::string& key);
    // The path to entry (key, record number), or false.
    bool Find(int index, uint32_t recNo, const std::string& key, TDBFIndexPath& path);

    // Searching. A path points at an entry, or past the end (EntryNo = count
    // of the last leaf) or before the start (EntryNo = -1 in the first leaf).
    bool FindFirstEntry(int index, const std::string& key, TDBFIndexPath& path);
    // True when `key` is known, without a search, to sort after every key of
    // the index: keys appended in order are checked against the last one
    // held. False says nothing (the key may still be new).
    bool SortsAfterEveryKey(int index, std::string_view key);
    bool FindLastEntry(int index, const std::string& key, TDBFIndexPath& path);
    // One entry on (IncEntryNo) or back (DecEntryNo); false at the end.
    bool IncEntryNo(int index, TDBFIndexPath& path);
    bool DecEntryNo(int index, TDBFIndexPath& path);
    bool GetLeftmostEntry(int index, TDBFIndexPath& path);
    bool GetRightmostEntry(int index, TDBFIndexPath& path);
    // Moves to the last entry of the run of keys equal to the current one.
    void GetEqualRightEntry(int index, TDBFIndexPath& path);
    // Appends the record numbers from `from` to `to` (both included).
    void FillListByEntries(int index, const TDBFIndexPath& from, const TDBFIndexPath& to, std::vector<uint32_t>& list);
    // True when the path points at an entry.
    bool CheckPathByEntries(int index, const TDBFIndexPath& path);
    std::string GetEntryKey(int index, const TDBFIndexPath& path);
    uint32_t GetEntryRecNo(int index, const TDBFIndexPath& path);

    // Checks the whole tree of an index once, before it is first trusted:
    // throws the damaged-index error, naming tag and node, when a node is
    // reached twice, keys are out of order or outside their parent's bounds,
    // or leaves lie at different levels. Every search and change calls it.
    void EnsureSound(int index);
    // EnsureSound for every index (before a table changes a record).
    void EnsureAllSound();
    // The damaged-index error of an index, or an empty text when it is sound.
    std::string TreeDamage(int index);
    // TreeDamage, and for a sound index its (record number, key) entries in
    // key order, gathered by the same walk when the tree is checked now.
    std::string TreeDamage(int index, std::vector<std::pair<uint32_t, std::string>>& entries);
    // An entry of index `index` disagrees with its table (a record the table
    // does not hold, or one that does not hold the entry's key): from now on
    // the index is damaged as a broken tree is, until REINDEX rebuilds it.
    // Throws the damaged-index error naming the tag.
    [[noreturn]] void EntryDamaged(int index, const std::string& what);

    // Byte offset in the file of the root node of an index (tests and checks).
    uint64_t RootOffset(int index) { return NodeOffset(Tag(index).Root); }
    // Every (key, record number) of an index in order (tests and checks).
    std::vector<std::pair<std::string, uint32_t>> Dump(int index);
    // Checks that every branch key bounds its child from above: no key below
    // it is greater (for trees whose branch keys are their children's last
    // keys). Returns the first node that breaks it, or an empty text.
    std::string CheckBranchKeys(int index);

protected:
    // The nodes of the CDX tag directory's tree.
    std::unordered_set<uint32_t> DirectoryNodes();
    // `pos` is (inside) a tag's header rather than a node.
    bool IsHeaderPosition(uint32_t pos) const;
    // Format hooks.
    virtual TIndexNode::TPtr ReadNode(int index, uint32_t pos) = 0;
    // Most entries a node of index `index` holds in the file (a node holds
    // one more for a moment before it splits).
    virtual size_t MaxEntries(int index) const = 0;
    // A new empty node sized for index `index`.
    TIndexNode::TPtr MakeNode(int index);
    // Encodes a node into `out`, NodeBytes() long: zero bytes, or with
    // `inPlace` the node's bytes as last written to the file.
    virtual void EncodeNode(int index, const TIndexNode& node, char* out, bool inPlace) = 0;
    virtual uint32_t NodeBytes() const = 0;
    // Byte offset in the file of the node at `pos`.
    virtual uint64_t NodeOffset(uint32_t pos) const = 0;
    // A new node position; `prevBlock` receives the format's back link.
    virtual uint32_t AllocateNode(int index, uint32_t& prevBlock) = 0;
    // Entries [from, to) of `node` do not fit in one node.
    virtual bool RangeOverflows(int index, const TIndexNode& node, size_t from, size_t to) const = 0;
    bool NodeOverflows(int index, const TIndexNode& node) const { return RangeOverflows(index, node, 0, node.Count()); }
    // Entries the left half keeps when a node of `count` old entries splits
    // while inserting at `pos`.
    virtual size_t SplitLeftCount(size_t count, size_t pos) const = 0;
    // Branch keys are the last keys of their children (CDX) rather than
    // separators with a rightmost pointer (MDX).
    virtual bool BranchKeysAreLastKeys() const = 0;
    // The root keeps its position when it splits (CDX) or a new root is
    // allocated above it (MDX, which then calls SetRoot).
    virtual bool RootKeepsPosition() const = 0;
    virtual void SetRoot(int index, uint32_t pos) = 0;
    virtual void WriteHeaders() = 0;
    virtual TIndexTag& Tag(int index) { return FTags.at(index); }
    // Byte offset of the rebuild mark: a reserved byte of the file header.
    virtual uint64_t RebuildMarkOffset() const = 0;
    // Reads the rebuild mark of a file just opened.
    void ReadRebuildMark();

    // Every tree was just emptied or made: nothing is left to check.
    void MarkAllSound();
    // The entries still readable from a damaged tree, each node once.
    std::vector<std::pair<std::string, uint32_t>> SalvageEntries(int index);
    // "tag NAME" (or "the tag directory"), and with the node's offset.
    std::string TagLabel(int index);
    std::string NodeLabel(int index, uint32_t pos);
    // Damage found outside any one tag (the CDX tag directory): every use
    // of the file reports it until the indexes are emptied.
    std::string FFileDamage;

    // Close() for destructors of the formats: errors are swallowed.
    void CloseQuietly() noexcept;
    TIndexNode& Node(int index, uint32_t pos) {
        size_t slot = pos >> FSlotShift;
        if (slot < FCache.size() && FCache[slot].Node) return *FCache[slot].Node;
        return LoadNode(index, pos);
    }
    TIndexNode& NewNode(int index, uint32_t pos);
    // Marks a cached node for writing at the next Flush.
    void MarkDirty(TIndexNode& node);
    void DropCachedNodes();
    [[noreturn]] void Damaged(const std::string& what) const;
    // "index file "NAME", SIZE bytes at offset OFFSET", for messages.
    std::string Where(uint64_t offset, size_t size) const;
    void OpenStream(const std::string& fileName, bool create);
    // Reads or writes `size` bytes at `offset`; a failure raises `error`
    // followed by the file, the offset and the system's reason.
    void ReadAt(uint64_t offset, char* data, size_t size, const char* error);
    void WriteAt(uint64_t offset, const char* data, size_t size, const char* error);
    uint64_t StreamSize();
    void TruncateFile(uint64_t size);
    // Asks for the memory of the dirty nodes Flush writes after the i-th.
    void PrefetchForWriting(size_t i) const;
    int FieldNoOf(const std::string& expression);
    // Sets the key type, length and null prefix of a tag from its
    // expression and the table's fields.
    void ShapeTag(TIndexTag& tag) const;
    static std::string Today3();  // year - 1900, month, day

    // Moves the left part of a split node, already holding its entries, into
    // a new right node and links it into the parent.
    void SplitNode(int index, TDBFIndexPath& path, size_t level);
    void FixNode(int index, TDBFIndexPath& path, size_t level);
    void UpdateParentKeys(int index, const TDBFIndexPath& path, size_t level);
    void SplitRoot(int index, TIndexNode& root, size_t leftCount);
    // Moves the entries of `node` from `leftCount` on into a new node to its
    // right and gives the left part's last entry as the separator.
    TIndexNode& SplitOffRight(int index, TIndexNode& node, size_t leftCount, std::string& sepKey, uint32_t& sepRec);
    size_t ChooseLeftCount(int index, const TIndexNode& node, size_t pos);
    void MaybeTrimCache();
    // Reading every entry in order (steps of a path, which names its nodes
    // by position): the same trim, so that a walk through a large tree
    // keeps few of its leaves.
    void TrimCacheWhileReading();

    TIndexFlavor FFlavor;
    uint32_t FPageSize = 512;
    std::string FFileName;
    std::unique_ptr<TDBFFileStream> FFileStream;  // the open file
    TIndexTableInfo FTable;
    std::shared_ptr<const TCodePage> FCodePage;
    std::vector<TIndexTag> FTags;

    // Writes the rebuild mark to the file (1 set, 0 cleared).
    virtual void WriteRebuildMark(char value);
    // What the mark on the file says, for formats that read it themselves.
    void SetRebuildMarkedState(bool marked) { FRebuildMarked = marked; }

private:
    bool FRebuildMarked = false;
    bool FRebuildMarkHeld = false;
    enum class TBound { Lower, Upper };
    TDBFIndexPath Descend(int index, std::string_view key, TBound bound);
    void DescendInto(int index, std::string_view key, TBound bound, TDBFIndexPath& path);
    // Appending keys in ascending order: per index the rightmost path of
    // its last insert, valid while no node was split or removed from since.
    struct THint {
        TDBFIndexPath Path;
        TIndexNode* Leaf = nullptr;  // the last node of Path
        uint64_t Version = 0;
        bool Valid = false;
        // CDX: the branch keys on the path still lag behind the leaf's last key.
        bool ParentKeysPending = false;
    };
    std::vector<THint> FHints;  // by index + 1 (the CDX tag directory is -1)
    uint64_t FStructureVersion = 1;
    THint& HintFor(int index) {
        size_t slot = static_cast<size_t>(index + 1);
        if (slot >= FHints.size()) FHints.resize(slot + 1);
        return FHints[slot];
    }
    // Writes the cache out and drops its leaves but those appends fill.
    void TrimCache();
    // The nodes the cache keeps while keys are appended in order.
    size_t AppendingCacheNodes() const;
    bool RightmostHintFits(const TIndexTag& tag, std::string_view key, const THint& hint) const;
    void SettleParentKeys(int index, THint& hint);
    void SettleAllParentKeys();
    // Binary search of a node for the place of `key`. `bytewise`: the keys of
    // the tag compare as plain bytes with this key (BytewiseFor).
    bool BytewiseFor(const TIndexTag& tag, std::string_view key) const;
    template <class TWord>
    static size_t WordBound(const TIndexNode& node, size_t count, std::string_view key, TBound bound);
    template <class TCompare>
    static size_t Bound(const TIndexNode& node, size_t count, std::string_view key, TBound bound, TCompare compare);
    size_t KeyBound(const TIndexTag& tag, const TIndexNode& node, size_t count, std::string_view key, TBound bound,
                    bool bytewise) const;
    size_t LeafBound(const TIndexTag& tag, const TIndexNode& node, std::string_view key, TBound bound,
                     bool bytewise) const;
    size_t BranchBound(const TIndexTag& tag, const TIndexNode& node, std::string_view key, TBound bound,
                       bool bytewise) const;
    int CompareWith(const TIndexTag& tag, std::string_view a, std::string_view b) const;
    void LeftmostFrom(int index, TDBFIndexPath& path, uint32_t pos);
    // One entry in `direction` (+1 or -1) across node boundaries.
    bool StepEntry(int index, TDBFIndexPath& path, int direction);
    // The greatest key below node `pos` into `last`; false for an empty subtree.
    bool CheckSubtree(int index, uint32_t pos, size_t depth, std::string& last, std::string& error);
    void RightmostFrom(int index, TDBFIndexPath& path, uint32_t pos);
    // With `entries`, the leaves' (record number, key) in key order too.
    void CheckTree(int index, std::vector<std::pair<uint32_t, std::string>>* entries = nullptr);
    // The node at `pos`, from the cache or read into `holder`.
    const TIndexNode& PeekNode(int index, uint32_t pos, TIndexNode::TPtr& holder);

    struct TCached {
        int Index = 0;
        TIndexNode::TPtr Node;
    };
    // Cached nodes by slot (byte offset / 512): node positions are dense.
    std::vector<TCached> FCache;
    size_t FCachedCount = 0;
    // Since the last trim: keys appended at the right end, and other adds
    // and deletes (MaybeTrimCache keeps fewer nodes while appends dominate).
    uint64_t FAppends = 0, FOtherChanges = 0;
    TCached* CacheSlot(uint32_t pos, bool grow);
    // Reads a node that is not cached yet (Node() looks in the cache first).
    TIndexNode& LoadNode(int index, uint32_t pos);
    // Node position to cache slot: MDX positions count 512-byte pages, CDX
    // positions are byte offsets of 512-byte nodes.
    unsigned FSlotShift = 0;
    std::vector<uint32_t> FDirty;  // positions of the nodes to write
};

}  // namespace kalverin
