#pragma once
// TIndexNode: one node of an index tree as the index code works on it, its
// keys side by side in one array, with their pointers and record numbers.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace kalverin {

// A decoded tree node. Pos is the block number (MDX) or byte offset (CDX).
// Entries are held flat: Count() keys of KeyLen bytes side by side, with a
// pointer and a record number each. Leaf: Ptr is the record number
// (zero-based record + 1). Branch: Ptr is the child node and RecNo the record
// number of the last key below. Leaves keep no RecNos (RecNo() is the Ptr),
// so the Leaf flag is set while a node is empty.
//
// A node and its entry arrays are one allocation, keys first, so that a
// search through the tree meets each node in one run of cache lines; a node
// that outgrows its room moves its arrays to a larger block of their own.
struct TIndexNode {
    struct TDeleter {
        void operator()(TIndexNode* node) const noexcept;
    };
    using TPtr = std::unique_ptr<TIndexNode, TDeleter>;
    // An empty leaf with room for `capacity` entries of `keyLen`-byte keys.
    static TPtr Make(size_t keyLen, size_t capacity);
    TIndexNode(const TIndexNode&) = delete;
    TIndexNode& operator=(const TIndexNode&) = delete;

    uint32_t Pos = 0;
    bool Leaf = true;
    // MDX branch: the last entry is the pointer after the last key (no key).
    bool HasRightmost = false;
    bool Root = false;
    bool Dirty = false;
    uint32_t PrevBlock = 0;    // MDX: the block allocated before this one
    int32_t LeftSibling = -1;  // CDX sibling links
    int32_t RightSibling = -1;
    const size_t KeyLen;
    char* Keys = nullptr;        // Count() keys of KeyLen bytes
    uint32_t* Ptrs = nullptr;    // Count() pointers
    uint32_t* RecNos = nullptr;  // branch nodes: Count() record numbers
    // Compact (CDX) leaves: key bytes the packed form needs and the largest
    // record number, kept up to date by Insert and Erase once known.
    mutable bool Compact = false;
    mutable char Fill = 0;
    mutable size_t Packed = kUnknown;
    mutable uint32_t MaxRec = 0;
    static constexpr size_t kUnknown = static_cast<size_t>(-1);
    // A compact leaf's entry size as the format last worked it out: it holds
    // while the largest record number stays at most LayoutRecLimit (record
    // numbers only grow while the packed size is known). Room: bytes for
    // keys and entries.
    mutable uint32_t LayoutRecLimit = 0;
    mutable uint16_t EntryBytes = 0;
    mutable uint16_t Room = 0;
    // Whether a compact leaf overflows, from what it knows: 1 yes, 0 no,
    // -1 when the format must work it out.
    int KnownOverflow() const {
        if (!Compact || Packed == kUnknown || EntryBytes == 0 || MaxRec > LayoutRecLimit) return -1;
        return Packed + FCount * EntryBytes > Room ? 1 : 0;
    }
    // Entries [0, Clean) are unchanged since the node was last encoded into
    // the file in the format's layout EncodedLayout (-1: not encoded here,
    // CDX leaves: the record bits); the encoder may keep their bytes.
    mutable size_t Clean = 0;
    mutable int EncodedLayout = -1;
    // The last CleanTail entries are the last entries of that encoding,
    // unchanged and after the same neighbour, so their encoded form holds;
    // EncodedCount: entries at that encoding.
    mutable size_t CleanTail = 0;
    mutable size_t EncodedCount = 0;
    // Entries from `from` on changed, but for the last `following`, which
    // keep their encoded form.
    void MarkChanged(size_t from, size_t following) const {
        Clean = std::min(Clean, from);
        CleanTail = std::min(CleanTail, following);
    }
    // Bytes entry i needs in packed form after entry i - 1.
    size_t PackedBytes(size_t i) const;

    size_t Count() const { return FCount; }
    bool Empty() const { return FCount == 0; }
    std::string_view Key(size_t i) const { return {Keys + i * KeyLen, KeyLen}; }
    uint32_t RecNo(size_t i) const { return Leaf ? Ptrs[i] : RecNos[i]; }
    uint32_t LastPtr() const { return Ptrs[FCount - 1]; }
    void SetKey(size_t i, std::string_view key);
    void Insert(size_t i, std::string_view key, uint32_t ptr, uint32_t recNo);
    void Append(std::string_view key, uint32_t ptr, uint32_t recNo);
    void Erase(size_t i);
    // Moves entries [from, Count()) to the end of `dest`.
    void MoveTail(size_t from, TIndexNode& dest);
    // Keeps the first `n` entries.
    void Truncate(size_t n);

private:
    explicit TIndexNode(size_t keyLen) : KeyLen(keyLen) {}
    ~TIndexNode();
    static size_t StorageBytes(size_t keyLen, size_t capacity);
    // Points the entry arrays into `storage`, room for `capacity` entries.
    void Place(char* storage, size_t capacity);
    void Reserve(size_t count);
    // Writes key i, cut or padded with zero bytes to KeyLen.
    void CopyKey(size_t i, std::string_view key);
    size_t FCount = 0;
    size_t FCapacity = 0;
    char* FHeap = nullptr;  // the arrays once they outgrew the node's own room
};

}  // namespace kalverin
