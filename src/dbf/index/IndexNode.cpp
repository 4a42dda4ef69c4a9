/*
 * Holds one index page's entries in memory as three parallel arrays: fixed-length keys, a pointer
 * per entry and, for inner nodes, a record number. The arrays live in one 64-byte-aligned block
 * allocated with the node, and they move to a separate heap buffer once the node outgrows its
 * first capacity. Insert, Append, Erase, SetKey, MoveTail and Truncate shift entries and report
 * the entries they touch through MarkChanged. For compact nodes, Packed keeps a running total of
 * the key bytes left after trailing Fill bytes and the prefix shared with the previous key are
 * dropped, and MaxRec keeps the largest pointer. An edit that cannot update Packed exactly sets it
 * to kUnknown.
 */
#include "dbf/index/IndexNode.h"

#include <bit>
#include <cstring>
#include <new>

#include "dbf/index/KeyBytes.h"

namespace kalverin {

namespace {
// Nodes start on a cache line of their own.
constexpr std::align_val_t kNodeAlignment{64};
// Rounds n up to a multiple of `to`: 13 to 8 gives 16.
size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }
}  // namespace

// Keys come first, padded to 8 bytes so that the two uint32_t arrays after them stay aligned. Ten
// 5-byte keys take 56 bytes, plus 80 for pointers and record numbers.
size_t TIndexNode::StorageBytes(size_t keyLen, size_t capacity) {
    return RoundUp(capacity * keyLen, 8) + 2 * capacity * sizeof(uint32_t);
}

// Gives room for at least four entries. The header, rounded to 8 bytes, shares one aligned block
// with its arrays. The node is constructed in place before Place points the arrays past the
// header. Only TDeleter frees it correctly, since plain delete would not pass the alignment.
TIndexNode::TPtr TIndexNode::Make(size_t keyLen, size_t capacity) {
    capacity = std::max<size_t>(capacity, 4);
    const size_t head = RoundUp(sizeof(TIndexNode), 8);
    void* block = ::operator new(head + StorageBytes(keyLen, capacity), kNodeAlignment);
    TPtr node(new (block) TIndexNode(keyLen));
    node->Place(static_cast<char*>(block) + head, capacity);
    return node;
}

// The destructor frees any heap buffer from Reserve; the block itself is returned with the
// alignment it was allocated with.
void TIndexNode::TDeleter::operator()(TIndexNode* node) const noexcept {
    node->~TIndexNode();
    ::operator delete(node, kNodeAlignment);
}

TIndexNode::~TIndexNode() { delete[] FHeap; }

// Only points the arrays at `storage`; it moves no entries, so callers copy the old contents
// themselves.
void TIndexNode::Place(char* storage, size_t capacity) {
    Keys = storage;
    Ptrs = reinterpret_cast<uint32_t*>(storage + RoundUp(capacity * KeyLen, 8));
    RecNos = Ptrs + capacity;
    FCapacity = capacity;
}

// Grows at least to double the capacity, so a run of inserts reallocates rarely. The old array
// pointers are saved before Place for the copy. Only a previous heap buffer is freed afterwards;
// the first storage belongs to the node's block.
void TIndexNode::Reserve(size_t count) {
    if (count <= FCapacity) return;
    size_t capacity = std::max(count, 2 * FCapacity);
    char* heap = new char[StorageBytes(KeyLen, capacity)];
    char* keys = Keys;
    uint32_t* ptrs = Ptrs;
    uint32_t* recNos = RecNos;
    Place(heap, capacity);
    if (FCount > 0) {
        std::memcpy(Keys, keys, FCount * KeyLen);
        std::memcpy(Ptrs, ptrs, FCount * sizeof(uint32_t));
        std::memcpy(RecNos, recNos, FCount * sizeof(uint32_t));
    }
    delete[] FHeap;
    FHeap = heap;
}

// The bytes this key takes on a compact page: KeyLen minus its trailing Fill bytes (t) minus the
// bytes it shares with the previous key (d). d is capped at KeyLen - t so that the two counts
// never overlap.
size_t TIndexNode::PackedBytes(size_t i) const {
    const char* key = Keys + i * KeyLen;
    if (KeyLen <= 8 && KeyLen > 0) {
        // A short key is one word. Reading eight bytes stays inside the
        // node's block: the pointer array follows the keys.
        const uint64_t mask = KeyLen == 8 ? ~0ULL : (1ULL << (8 * KeyLen)) - 1;
        const uint64_t w = LoadWord(key) & mask;
        const uint64_t x = w ^ ((0x0101010101010101ULL * static_cast<uint8_t>(Fill)) & mask);
        // The masked word holds the key with its first byte lowest. Leading zero bits of x, less
        // the bits beyond the key, therefore count trailing Fill bytes, and trailing zero bits of
        // y count shared leading bytes. For KeyLen 4, key "AB  " after "AC  " with a blank Fill
        // gives t 2, d 1, and one packed byte.
        const size_t t =
            x == 0 ? KeyLen : static_cast<size_t>(std::countl_zero(x) - 8 * (8 - static_cast<int>(KeyLen))) / 8;
        size_t d = 0;
        if (i > 0) {
            const uint64_t y = w ^ (LoadWord(key - KeyLen) & mask);
            d = std::min(y == 0 ? KeyLen : static_cast<size_t>(std::countr_zero(y)) / 8, KeyLen - t);
        }
        return KeyLen - t - d;
    }
    // Longer keys are counted the same way byte by byte.
    size_t t = TrailingFillCount(key, KeyLen, Fill);
    size_t d = i > 0 ? SharedPrefixCount(key, key - KeyLen, KeyLen - t) : 0;
    return KeyLen - t - d;
}

void TIndexNode::SetKey(size_t i, std::string_view key) {
    Packed = kUnknown;
    // The key and its successor's shared prefix change.
    MarkChanged(i, FCount > i + 2 ? FCount - i - 2 : 0);
    CopyKey(i, key);
}

// A key of exactly KeyLen bytes is copied whole, the 4-byte case with a constant size. A shorter
// key is padded with zero bytes and a longer one is cut.
void TIndexNode::CopyKey(size_t i, std::string_view key) {
    char* at = Keys + i * KeyLen;
    if (key.size() == KeyLen) {
        if (KeyLen == 4) std::memcpy(at, key.data(), 4);
        else std::memcpy(at, key.data(), KeyLen);
        return;
    }
    size_t n = std::min(KeyLen, key.size());
    if (n > 0) std::memcpy(at, key.data(), n);
    std::memset(at + n, 0, KeyLen - n);
}

void TIndexNode::Insert(size_t i, std::string_view key, uint32_t ptr, uint32_t recNo) {
    // Packed is updated incrementally: the old entry i gets the new key as its predecessor, so its
    // count is taken out now and the counts of the new entry and its successor are added after the
    // copy.
    size_t packed = Packed;
    if (packed != kUnknown && i < Count()) packed -= PackedBytes(i);
    // Entries after the old entry i keep their neighbours.
    MarkChanged(i, FCount > i + 1 ? FCount - i - 1 : 0);
    Reserve(FCount + 1);
    const size_t tail = FCount - i;
    if (tail > 0) {
        std::memmove(Keys + (i + 1) * KeyLen, Keys + i * KeyLen, tail * KeyLen);
        std::memmove(Ptrs + i + 1, Ptrs + i, tail * sizeof(uint32_t));
        // Leaves keep no record numbers, so their RecNos array is left as it is.
        if (!Leaf) std::memmove(RecNos + i + 1, RecNos + i, tail * sizeof(uint32_t));
    }
    ++FCount;
    Ptrs[i] = ptr;
    if (!Leaf) RecNos[i] = recNo;
    CopyKey(i, key);
    if (Compact && packed != kUnknown) {
        packed += PackedBytes(i);
        if (i + 1 < Count()) packed += PackedBytes(i + 1);
        Packed = packed;
        MaxRec = std::max(MaxRec, ptr);
    } else {
        Packed = kUnknown;
    }
}

void TIndexNode::Append(std::string_view key, uint32_t ptr, uint32_t recNo) {
    // Inner nodes, keys of another length and a full node go through Insert.
    if (!Leaf || key.size() != KeyLen || FCount == FCapacity) {
        Insert(FCount, key, ptr, recNo);
        return;
    }
    // A whole key at the end of a leaf: nothing moves.
    CleanTail = 0;
    std::memcpy(Keys + FCount * KeyLen, key.data(), KeyLen);
    Ptrs[FCount++] = ptr;
    if (Compact && Packed != kUnknown) {
        Packed += PackedBytes(FCount - 1);
        MaxRec = std::max(MaxRec, ptr);
    } else {
        Packed = kUnknown;
    }
}

void TIndexNode::Erase(size_t i) {
    // The entry after i gets i's predecessor as its new neighbour, so its count is taken out here
    // and added back after the shift. Erasing the entry that held MaxRec leaves the largest
    // pointer unknown, and Packed becomes unknown with it.
    size_t packed = Packed;
    if (packed != kUnknown) {
        packed -= PackedBytes(i);
        if (i + 1 < Count()) packed -= PackedBytes(i + 1);
    }
    uint32_t ptr = Ptrs[i];
    // The entry after i gets a new neighbour; those after it keep theirs.
    MarkChanged(i, FCount > i + 2 ? FCount - i - 2 : 0);
    const size_t tail = FCount - i - 1;
    if (tail > 0) {
        std::memmove(Keys + i * KeyLen, Keys + (i + 1) * KeyLen, tail * KeyLen);
        std::memmove(Ptrs + i, Ptrs + i + 1, tail * sizeof(uint32_t));
        if (!Leaf) std::memmove(RecNos + i, RecNos + i + 1, tail * sizeof(uint32_t));
    }
    --FCount;
    if (packed != kUnknown && i < Count()) packed += PackedBytes(i);
    Packed = (packed != kUnknown && ptr != MaxRec) ? packed : kUnknown;
}

// Appends entries from `from` onward to dest and then cuts them here. Sizes and record-number
// handling come from this node, so dest must have the same KeyLen and Leaf.
void TIndexNode::MoveTail(size_t from, TIndexNode& dest) {
    dest.Packed = kUnknown;
    dest.MarkChanged(dest.Count(), 0);
    const size_t n = FCount - from;
    dest.Reserve(dest.FCount + n);
    std::memcpy(dest.Keys + dest.FCount * KeyLen, Keys + from * KeyLen, n * KeyLen);
    std::memcpy(dest.Ptrs + dest.FCount, Ptrs + from, n * sizeof(uint32_t));
    if (!Leaf) std::memcpy(dest.RecNos + dest.FCount, RecNos + from, n * sizeof(uint32_t));
    dest.FCount += n;
    Truncate(from);
}

// An n past the end leaves the count unchanged.
void TIndexNode::Truncate(size_t n) {
    Packed = kUnknown;
    MarkChanged(n, 0);
    FCount = std::min(FCount, n);
}

}  // namespace kalverin
