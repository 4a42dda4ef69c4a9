#include "dbf/index/CDXLeafCodec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/Error.h"
#include "dbf/codec/DBFBytes.h"
#include "dbf/index/KeyBytes.h"

namespace kalverin {

namespace L = cdxlayout;

namespace {

int BitsFor(uint64_t n) { return static_cast<int>(std::bit_width(n)); }

// Bit layout of a compact leaf for a key length and largest record number.
struct TLeafLayout {
    int CountBits = 0;
    int RecBits = 0;
    int BytesPerEntry = 0;
};
TLeafLayout LayoutFor(int keyLength, uint32_t maxRecNo) {
    TLeafLayout l;
    l.CountBits = BitsFor(static_cast<uint64_t>(keyLength));
    int m = BitsFor(std::max<uint32_t>(maxRecNo, 0xFFFF));
    l.BytesPerEntry = (m + 2 * l.CountBits + 7) / 8;
    l.RecBits = l.BytesPerEntry * 8 - 2 * l.CountBits;
    return l;
}

// Bytes 14-23 of a compact leaf: the masks and bit counts of its layout.
void PutLeafLayout(char* b, const TLeafLayout& l) {
    PutLE32(&b[L::LeafRecordMask], static_cast<uint32_t>((1ULL << l.RecBits) - 1));
    b[L::LeafDuplicateMask] = static_cast<char>((1 << l.CountBits) - 1);
    b[L::LeafTrailMask] = static_cast<char>((1 << l.CountBits) - 1);
    b[L::LeafRecordBits] = static_cast<char>(l.RecBits);
    b[L::LeafDuplicateBits] = static_cast<char>(l.CountBits);
    b[L::LeafTrailBits] = static_cast<char>(l.CountBits);
    b[L::LeafEntryBytes] = static_cast<char>(l.BytesPerEntry);
}

// Lets the node answer overflow checks itself while the layout holds.
void RememberLayout(const TIndexNode& node, const TLeafLayout& l, size_t room) {
    node.EntryBytes = static_cast<uint16_t>(l.BytesPerEntry);
    node.LayoutRecLimit = l.RecBits >= 32 ? ~0U : static_cast<uint32_t>((1ULL << l.RecBits) - 1);
    node.Room = static_cast<uint16_t>(room);
}

size_t TrailingCount(std::string_view key, char fill) { return TrailingFillCount(key.data(), key.size(), fill); }

size_t SharedCount(std::string_view a, std::string_view b, size_t limit) {
    return SharedPrefixCount(a.data(), b.data(), std::min({limit, a.size(), b.size()}));
}

// Writes the key bytes of entries [from, to) of a compact leaf downwards
// from `keyPos` and the entry value (record, shared and trailing counts) of
// each key into `values`. Returns where the key bytes start.
size_t PackKeys(const TIndexNode& node, size_t from, size_t to, size_t keyPos, char fill, const TLeafLayout& l,
                size_t entryEnd, char* b, uint64_t* values) {
    const size_t keyLength = node.KeyLen;
    const char* key = node.Keys + from * keyLength;
    for (size_t i = from; i < to; ++i, key += keyLength) {
        size_t t = TrailingFillCount(key, keyLength, fill);
        size_t d = i > 0 ? SharedPrefixCount(key, key - keyLength, keyLength - t) : 0;
        size_t middle = keyLength - t - d;
        if (keyPos < entryEnd + middle) throw EKalverinError("Error compressing node");
        keyPos -= middle;
        std::memcpy(&b[keyPos], key + d, middle);
        values[i] = (((static_cast<uint64_t>(t) << l.CountBits) | d) << l.RecBits) | node.Ptrs[i];
    }
    return keyPos;
}

// PackKeys for keys of at most eight bytes, each held in one word. A key's
// bytes are stored as one word that ends where they end: the zero bytes in
// front of them land in space that later keys, the entries or the node
// header overwrite, or that stays zero.
template <size_t L>
size_t PackShortKeys(const TIndexNode& node, size_t from, size_t to, size_t keyPos, char fill, const TLeafLayout& l,
                     size_t entryEnd, char* b, uint64_t* values) {
    static_assert(L >= 1 && L <= 8);
    constexpr uint64_t kMask = L == 8 ? ~0ULL : ((1ULL << (8 * L)) - 1);
    const uint64_t fillWord = (0x0101010101010101ULL * static_cast<uint8_t>(fill)) & kMask;
    uint64_t prev = 0;
    if (from > 0) std::memcpy(&prev, node.Keys + (from - 1) * L, L);
    const char* key = node.Keys + from * L;
    for (size_t i = from; i < to; ++i, key += L) {
        uint64_t w = 0;
        std::memcpy(&w, key, L);
        uint64_t x = w ^ fillWord;
        size_t t = x == 0 ? L : static_cast<size_t>(std::countl_zero(x) - 8 * (8 - static_cast<int>(L))) / 8;
        size_t d = 0;
        if (i > 0) {
            uint64_t y = w ^ prev;
            d = y == 0 ? L : static_cast<size_t>(std::countr_zero(y)) / 8;
            d = std::min(d, L - t);
        }
        size_t middle = L - t - d;
        if (keyPos < entryEnd + middle) throw EKalverinError("Error compressing node");
        keyPos -= middle;
        if (middle > 0) {
            uint64_t bytes = (w >> (8 * d)) << (8 * (8 - middle));
            std::memcpy(&b[keyPos + middle - 8], &bytes, 8);
        }
        values[i] = (((static_cast<uint64_t>(t) << l.CountBits) | d) << l.RecBits) | node.Ptrs[i];
        prev = w;
    }
    return keyPos;
}

}  // namespace

size_t TCDXLeafCodec::PackedBytes(const TIndexNode& node, int keyLength, char fill, size_t from, size_t to) {
    bool whole = from == 0 && to == node.Count();
    if (whole && node.Compact && node.Packed != TIndexNode::kUnknown) {
        TLeafLayout l = LayoutFor(keyLength, node.MaxRec);
        RememberLayout(node, l, L::LeafRoom);
        return node.Packed + node.Count() * l.BytesPerEntry;
    }
    uint32_t maxRec = 0;
    size_t keyBytes = 0;
    for (size_t i = from; i < to; ++i) {
        maxRec = std::max(maxRec, node.Ptrs[i]);
        std::string_view key = node.Key(i);
        size_t t = TrailingCount(key, fill);
        size_t d = i > from ? SharedCount(key, node.Key(i - 1), keyLength - t) : 0;
        keyBytes += keyLength - t - d;
    }
    TLeafLayout l = LayoutFor(keyLength, maxRec);
    if (whole) {
        // Remember the packed size so that inserts and removals keep it current.
        node.Compact = true;
        node.Fill = fill;
        node.Packed = keyBytes;
        node.MaxRec = maxRec;
        RememberLayout(node, l, L::LeafRoom);
    }
    return keyBytes + (to - from) * l.BytesPerEntry;
}

std::string TCDXLeafCodec::EmptyLeaf(int keyLength) {
    TLeafLayout l = LayoutFor(keyLength, 0);
    std::string b(kNodeBytes, '\0');
    PutLE16(&b[L::NodeAttributes], L::RootNodeBit | L::LeafNodeBit);
    PutLE32(&b[L::LeftSibling], 0xFFFFFFFFU);
    PutLE32(&b[L::RightSibling], 0xFFFFFFFFU);
    PutLE16(&b[L::LeafFreeSpace], L::LeafRoom);
    PutLeafLayout(b.data(), l);
    return b;
}

void TCDXLeafCodec::Encode(const TIndexNode& node, size_t keyLength, char fill, char* b, bool inPlace) {
    if (node.KeyLen != keyLength) throw EKalverinError("Error compressing node");
    const size_t count = node.Count();
    // The largest record number is kept current while the packed size is known.
    uint32_t maxRec = node.Compact && node.Packed != TIndexNode::kUnknown ? node.MaxRec
                      : count > 0 ? *std::max_element(node.Ptrs, node.Ptrs + count)
                                  : 0;
    TLeafLayout l = LayoutFor(static_cast<int>(keyLength), maxRec);
    const size_t bpe = static_cast<size_t>(l.BytesPerEntry);
    const size_t entryEnd = L::LeafEntries + count * bpe;
    std::array<uint64_t, kNodeBytes> values;
    if (count > values.size()) throw EKalverinError("Error compressing node");
    // Written in the same layout before, the node keeps the bytes of its
    // unchanged first entries where they are, and the key bytes and entry
    // words of its unchanged last entries, which move as a block. The entry
    // words of the old entries after the kept first ones tell where their key
    // bytes lie: below the first ones' keys, down to the free space.
    const bool sameLayout = inPlace && node.EncodedLayout == l.RecBits;
    size_t from = sameLayout ? std::min(node.Clean, count) : 0;
    size_t tail = sameLayout ? std::min(node.CleanTail, count - from) : 0;
    const size_t oldCount = node.EncodedCount;
    if (from + tail > oldCount) from = tail = 0;
    const uint64_t countMask = (1ULL << l.CountBits) - 1;
    const uint64_t entryMask = bpe >= 8 ? ~0ULL : (1ULL << (8 * bpe)) - 1;
    auto oldEntry = [&](size_t i) {
        uint64_t value = 0;
        if (L::LeafEntries + i * bpe + 8 <= kNodeBytes) value = LoadWord(&b[L::LeafEntries + i * bpe]) & entryMask;
        else std::memcpy(&value, &b[L::LeafEntries + i * bpe], bpe);
        return value;
    };
    size_t keyPos = kNodeBytes;
    std::array<char, kNodeBytes> tailKeys;
    size_t tailBytes = 0;
    if (from > 0 || tail > 0) {
        size_t pos = L::LeafEntries + oldCount * bpe + GetLE16(&b[L::LeafFreeSpace]);
        const size_t tailKeyPos = pos;
        for (size_t i = oldCount; i-- > from && pos <= kNodeBytes;) {
            uint64_t value = oldEntry(i);
            size_t d = (value >> l.RecBits) & countMask;
            size_t t = (value >> (l.RecBits + l.CountBits)) & countMask;
            size_t middle = d + t <= keyLength ? keyLength - d - t : kNodeBytes;
            if (i >= oldCount - tail) {
                values[i - oldCount + count] = value;
                tailBytes += middle;
            }
            pos += middle;
        }
        if (pos > kNodeBytes || tailBytes > kNodeBytes) {
            // Not the bytes this node wrote: everything is packed anew.
            from = tail = 0;
            tailBytes = 0;
        } else {
            keyPos = pos;
            std::memcpy(tailKeys.data(), &b[tailKeyPos], tailBytes);
            // The last kept first entries are written again below.
            for (size_t i = count > 3 ? std::min(from, count - 3) : 0; i < from; ++i) values[i] = oldEntry(i);
        }
    }
    if (from == 0 && inPlace) std::memset(b + L::LeafFreeSpace, 0, kNodeBytes - L::LeafFreeSpace);
    // Changed keys go on downwards, then the kept last ones; the entry words follow.
    const size_t to = count - tail;
    switch (keyLength) {
        case 1: keyPos = PackShortKeys<1>(node, from, to, keyPos, fill, l, entryEnd, b, values.data()); break;
        case 2: keyPos = PackShortKeys<2>(node, from, to, keyPos, fill, l, entryEnd, b, values.data()); break;
        case 3: keyPos = PackShortKeys<3>(node, from, to, keyPos, fill, l, entryEnd, b, values.data()); break;
        case 4: keyPos = PackShortKeys<4>(node, from, to, keyPos, fill, l, entryEnd, b, values.data()); break;
        case 5: keyPos = PackShortKeys<5>(node, from, to, keyPos, fill, l, entryEnd, b, values.data()); break;
        case 6: keyPos = PackShortKeys<6>(node, from, to, keyPos, fill, l, entryEnd, b, values.data()); break;
        case 7: keyPos = PackShortKeys<7>(node, from, to, keyPos, fill, l, entryEnd, b, values.data()); break;
        case 8: keyPos = PackShortKeys<8>(node, from, to, keyPos, fill, l, entryEnd, b, values.data()); break;
        default: keyPos = PackKeys(node, from, to, keyPos, fill, l, entryEnd, b, values.data()); break;
    }
    if (keyPos < entryEnd + tailBytes) throw EKalverinError("Error compressing node");
    keyPos -= tailBytes;
    std::memcpy(&b[keyPos], tailKeys.data(), tailBytes);
    if (keyPos < entryEnd) throw EKalverinError("Error compressing node");
    // The free space between entries and keys is zero, whatever lay there before.
    std::memset(b + entryEnd, 0, keyPos - entryEnd);
    // An entry is stored as a whole word while the word stays inside the
    // entry area (the next entries overwrite its excess); the last ones byte by byte.
    // Kept entries stay as they are, but for the last three: zero bytes stored
    // in front of the lowest keys can reach that far into the entry area.
    size_t i = std::min(from, count > 3 ? count - 3 : 0);
    for (; i < count && L::LeafEntries + i * bpe + 8 <= entryEnd; ++i)
        std::memcpy(&b[L::LeafEntries + i * bpe], &values[i], 8);
    for (; i < count; ++i)
        for (size_t k = 0; k < bpe; ++k)
            b[L::LeafEntries + i * bpe + k] = static_cast<char>((values[i] >> (8 * k)) & 0xFF);
    PutLE16(&b[L::LeafFreeSpace], static_cast<uint32_t>(keyPos - L::LeafEntries - node.Count() * l.BytesPerEntry));
    PutLeafLayout(b, l);
    node.Clean = count;
    node.CleanTail = count;
    node.EncodedCount = count;
    node.EncodedLayout = l.RecBits;
}

std::string TCDXLeafCodec::Decode(std::string_view b, uint32_t count, size_t keyLength, char fill, TIndexNode& node) {
    int recBits = static_cast<uint8_t>(b[L::LeafRecordBits]);
    int dupBits = static_cast<uint8_t>(b[L::LeafDuplicateBits]);
    int trailBits = static_cast<uint8_t>(b[L::LeafTrailBits]);
    int bpe = static_cast<uint8_t>(b[L::LeafEntryBytes]);
    if (bpe < 1 || bpe > 8 || dupBits > 8 || trailBits > 8 || recBits + dupBits + trailBits > bpe * 8 ||
        L::LeafEntries + static_cast<size_t>(count) * bpe > kNodeBytes)
        return "has a leaf layout that does not fit (" + std::to_string(count) + " keys)";
    // An emptied leaf is all free space; one that says it holds key bytes
    // lost its key count.
    if (count == 0 && GetLE16(&b[L::LeafFreeSpace]) != L::LeafRoom)
        return "has no keys but only " + std::to_string(GetLE16(&b[L::LeafFreeSpace])) + " bytes of free space";
    uint64_t recMask = recBits >= 64 ? ~0ULL : ((1ULL << recBits) - 1);
    size_t keyPos = kNodeBytes;
    size_t entryEnd = L::LeafEntries + static_cast<size_t>(count) * bpe;
    std::string prev;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t value = 0;
        for (int k = bpe - 1; k >= 0; --k) value = (value << 8) | static_cast<uint8_t>(b[L::LeafEntries + i * bpe + k]);
        uint32_t rec = static_cast<uint32_t>(value & recMask);
        // A layout of 64 record bits leaves no count bits (and no shift by 64).
        size_t d = recBits >= 64 ? 0 : (value >> recBits) & ((1U << dupBits) - 1);
        size_t t = recBits + dupBits >= 64 ? 0 : (value >> (recBits + dupBits)) & ((1U << trailBits) - 1);
        if (d + t > keyLength || (i == 0 && d > 0))
            return "has an entry that does not match the key length " + std::to_string(keyLength);
        size_t middle = keyLength - d - t;
        if (keyPos < entryEnd + middle) return "has more key bytes than the node holds";
        keyPos -= middle;
        std::string key = prev.substr(0, d);
        key.append(b.substr(keyPos, middle));
        key.append(t, fill);
        node.Append(key, rec, rec);
        prev = std::move(key);
    }
    return "";
}

}  // namespace kalverin
