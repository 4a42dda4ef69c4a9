#include "dbf/index/CDXFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/CodePage.h"
#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/index/IndexBytes.h"
#include "dbf/index/KeyBytes.h"

namespace kalverin {

namespace {

using namespace index_bytes;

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
    Put32(b, 14, static_cast<uint32_t>((1ULL << l.RecBits) - 1));
    b[18] = static_cast<char>((1 << l.CountBits) - 1);
    b[19] = static_cast<char>((1 << l.CountBits) - 1);
    b[20] = static_cast<char>(l.RecBits);
    b[21] = static_cast<char>(l.CountBits);
    b[22] = static_cast<char>(l.CountBits);
    b[23] = static_cast<char>(l.BytesPerEntry);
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

TCDXFile::TCDXFile() : TDBFIndexFile(TIndexFlavor::Cdx) {
    FDirectory.Name = "";
    FDirectory.KeyType = 'C';
    FDirectory.KeyLength = 10;
    FDirectory.Root = kHeaderBytes;
}

char TCDXFile::FillByte(int index) const {
    return index >= 0 && TagOf(index).KeyType == 'C' ? ' ' : '\0';
}

size_t TCDXFile::LeafBytes(int index, const TIndexNode& node, size_t from, size_t to) const {
    int keyLength = TagOf(index).KeyLength;
    char fill = FillByte(index);
    bool whole = from == 0 && to == node.Count();
    if (whole && node.Compact && node.Packed != TIndexNode::kUnknown) {
        TLeafLayout l = LayoutFor(keyLength, node.MaxRec);
        RememberLayout(node, l, kNodeBytes - 24);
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
        RememberLayout(node, l, kNodeBytes - 24);
    }
    return keyBytes + (to - from) * l.BytesPerEntry;
}

size_t TCDXFile::MaxEntries(int index) const {
    // A compact leaf entry takes at least three bytes; branch entries hold whole keys.
    size_t leaf = (kNodeBytes - 24) / 3;
    size_t branch = 500 / (static_cast<size_t>(TagOf(index).KeyLength) + 8);
    return std::max(leaf, branch);
}

bool TCDXFile::RangeOverflows(int index, const TIndexNode& node, size_t from, size_t to) const {
    int keyLength = TagOf(index).KeyLength;
    if (!node.Leaf) return (to - from) * (keyLength + 8) > 500;
    return LeafBytes(index, node, from, to) > kNodeBytes - 24;
}

size_t TCDXFile::SplitLeftCount(size_t count, size_t pos) const {
    return pos < count ? count / 2 + 1 : count;
}

std::string TCDXFile::EmptyLeaf(int keyLength) const {
    TLeafLayout l = LayoutFor(keyLength, 0);
    std::string b(kNodeBytes, '\0');
    Put16(b, 0, 3);
    Put32(b, 4, 0xFFFFFFFFU);
    Put32(b, 8, 0xFFFFFFFFU);
    Put16(b, 12, kNodeBytes - 24);
    PutLeafLayout(b.data(), l);
    return b;
}

std::string TCDXFile::EncodeHeader(const TCDXHeader& h) const {
    std::string b(kHeaderBytes, '\0');
    Put32(b, 0, h.RootNode);
    Put32(b, 4, h.FreeList);
    Put32(b, 8, h.Version);
    Put16(b, 12, h.KeyLength);
    b[14] = static_cast<char>(h.Options);
    b[15] = static_cast<char>(h.Signature);
    Put16(b, 502, h.Desc);
    Put16(b, 504, h.ExpressionLen);
    Put16(b, 506, h.FilterLen);
    Put16(b, 510, h.KeyExprLen);
    std::memcpy(&b[512], h.KeyPool.data(), std::min<size_t>(511, h.KeyPool.size()));
    return b;
}

TCDXHeader TCDXFile::DecodeHeader(const std::string& b) const {
    TCDXHeader h;
    h.RootNode = Get32(b, 0);
    h.FreeList = Get32(b, 4);
    h.Version = Get32(b, 8);
    h.KeyLength = static_cast<uint16_t>(Get16(b, 12));
    h.Options = static_cast<uint8_t>(b[14]);
    h.Signature = static_cast<uint8_t>(b[15]);
    h.Desc = static_cast<uint16_t>(Get16(b, 502));
    h.ExpressionLen = static_cast<uint16_t>(Get16(b, 504));
    h.FilterLen = static_cast<uint16_t>(Get16(b, 506));
    h.KeyExprLen = static_cast<uint16_t>(Get16(b, 510));
    h.KeyPool = b.substr(512);
    return h;
}

std::string TCDXFile::DirectoryKey(const std::string& name) const {
    std::string key = UpperAscii(name).substr(0, 10);
    key.resize(10, '\0');
    return key;
}

void TCDXFile::Create(const std::string& fileName, const TIndexTableInfo& table,
                      const std::vector<std::pair<int, std::string>>& indexFields) {
    FTable = table;
    FTags.clear();
    FTagHeaders.clear();
    OpenStream(fileName, true);
    FHeader = TCDXHeader{};
    FHeader.RootNode = kHeaderBytes;
    FHeader.KeyLength = 10;
    FHeader.Options = 0xE0;
    std::string area = EncodeHeader(FHeader) + EmptyLeaf(10);
    WriteAt(0, area.data(), area.size(), "Write CDX header exception");
    FFileEnd = area.size();
    FDirectory.Root = kHeaderBytes;
    for (const auto& [fieldNo, name] : indexFields) AddIndex(fieldNo, name, FTable.Fields.at(fieldNo).Name);
    Flush();
    // An empty index agrees with any new table: the file is left unmarked.
    Settle();
}

void TCDXFile::AddIndex(int fieldNo, const std::string& rawName, const std::string& expression) {
    const TIndexFieldInfo& field = FTable.Fields.at(fieldNo);
    std::string name = UpperAscii(Trim(rawName).empty() ? field.Name : Trim(rawName)).substr(0, 10);
    if (GetIndexNo(name) >= 0) throw EKalverinError(FormatMessage("Index %s already exists", {name}));
    char keyType = IndexKeyTypeFor(FFlavor, field.Type);
    int keyLength = IndexKeyLengthFor(FFlavor, keyType, field.Length) + (field.Nullable ? 1 : 0);
    if (keyLength > kMaxKeyLength)
        throw EKalverinError("Key of " + std::to_string(keyLength) + " bytes is too long for a CDX index (at most " +
                             std::to_string(kMaxKeyLength) + ")");
    std::vector<std::string> names;
    for (const auto& f : FTable.Fields) names.push_back(f.Name);
    SetRebuildMark();

    TIndexTag tag;
    tag.Name = name;
    tag.Expression = LowerAscii(expression);
    tag.Expr = TDBFExpressionValue::Parse(expression, names);
    tag.KeyType = keyType;
    tag.KeyLength = keyLength;
    tag.Nullable = field.Nullable;
    tag.HeaderPos = static_cast<uint32_t>(FFileEnd);
    tag.Root = tag.HeaderPos + kHeaderBytes;

    TCDXHeader h;
    h.RootNode = tag.Root;
    h.KeyLength = static_cast<uint16_t>(keyLength);
    h.Options = 0x60;
    std::string pool = TCodePage::Get(FTable.CodePage)->FromUtf8(tag.Expression);
    h.ExpressionLen = h.KeyExprLen = static_cast<uint16_t>(pool.size() + 1);
    h.KeyPool = pool + std::string(1, '\0');
    std::string area = EncodeHeader(h) + EmptyLeaf(keyLength);
    WriteAt(FFileEnd, area.data(), area.size(), "Write CDX header exception");
    FFileEnd += area.size();
    FTags.push_back(tag);
    FTagHeaders.push_back(h);
    Add(-1, tag.HeaderPos, DirectoryKey(name));
    Flush();
}

void TCDXFile::DeleteIndex(const std::string& rawName) {
    std::string name = UpperAscii(Trim(rawName)).substr(0, 10);
    int index = GetIndexNo(name);
    if (index < 0) throw EKalverinError(FormatMessage("Index %s not found", {name}));
    SetRebuildMark();
    Delete(-1, FTags[index].HeaderPos, DirectoryKey(FTags[index].Name));
    Flush();
    FTags.erase(FTags.begin() + index);
    FTagHeaders.erase(FTagHeaders.begin() + index);
    DropCachedNodes();
}

void TCDXFile::Open(const std::string& fileName, const TIndexTableInfo& table) {
    FTable = table;
    FTags.clear();
    FTagHeaders.clear();
    OpenStream(fileName, false);
    FFileEnd = StreamSize();
    std::string b(kHeaderBytes, '\0');
    ReadAt(0, b.data(), b.size(), "TCDXFile.Open exception");
    FHeader = DecodeHeader(b);
    if (FHeader.KeyLength != 10)
        Damaged("the tag directory has key length " + std::to_string(FHeader.KeyLength) + " instead of 10");
    FDirectory.Root = FHeader.RootNode;
    std::vector<std::string> names;
    for (const auto& f : FTable.Fields) names.push_back(f.Name);
    for (const auto& [key, headerPos] : Dump(-1)) {
        if (headerPos % kNodeBytes != 0 || headerPos < kHeaderBytes || headerPos + kHeaderBytes > FFileEnd)
            Damaged("tag header at " + std::to_string(headerPos));
        std::string hb(kHeaderBytes, '\0');
        ReadAt(headerPos, hb.data(), hb.size(), "TCDXFile node exception");
        TCDXHeader h = DecodeHeader(hb);
        TIndexTag tag;
        tag.Name = Trim(key.substr(0, std::min(key.size(), key.find('\0'))));
        size_t exprLen = h.ExpressionLen > 0 ? std::min<size_t>(h.ExpressionLen - 1, 511) : 0;
        std::string expr = h.KeyPool.substr(0, exprLen);
        expr = expr.substr(0, std::min(expr.size(), expr.find('\0')));
        tag.Expression = TCodePage::Get(FTable.CodePage)->ToUtf8(expr);
        tag.Expr = TDBFExpressionValue::Parse(tag.Expression, names);
        const TIndexFieldInfo& field = FTable.Fields.at(tag.Expr.FieldNo);
        tag.KeyType = IndexKeyTypeFor(FFlavor, field.Type);
        tag.Nullable = field.Nullable;
        int expected = IndexKeyLengthFor(FFlavor, tag.KeyType, field.Length) + (field.Nullable ? 1 : 0);
        if (h.KeyLength != expected || expected > kMaxKeyLength)
            Damaged("tag " + tag.Name + " has key length " + std::to_string(h.KeyLength) + ", the field needs " +
                    std::to_string(expected));
        tag.KeyLength = h.KeyLength;
        tag.IsDesc = h.Desc != 0;
        tag.IsUnique = (h.Options & 0x01) != 0;
        tag.HeaderPos = headerPos;
        tag.Root = h.RootNode;
        if (tag.Root % kNodeBytes != 0 || tag.Root < kHeaderBytes || tag.Root + kNodeBytes > FFileEnd)
            Damaged("tag " + tag.Name + " has its root at " + std::to_string(tag.Root));
        FTags.push_back(tag);
        FTagHeaders.push_back(h);
    }
    ReadRebuildMark();
}

TIndexNode::TPtr TCDXFile::ReadNode(int index, uint32_t pos) {
    if (pos < kHeaderBytes || pos % kNodeBytes != 0)
        throw EKalverinError(FormatMessage("SeekBlock error: BlockNo %d", {std::to_string(pos)}) + " (index file \"" +
                             FFileName + "\")");
    if (pos + static_cast<uint64_t>(kNodeBytes) > StreamSize())
        Damaged("node at " + std::to_string(pos) + " lies past the end of the file");
    std::string b(kNodeBytes, '\0');
    ReadAt(pos, b.data(), b.size(), "Read FPageSize exception");
    const TIndexTag& tag = TagOf(index);
    size_t keyLength = static_cast<size_t>(tag.KeyLength);
    TIndexNode::TPtr node = MakeNode(index);
    node->Pos = pos;
    uint32_t attr = Get16(b, 0);
    uint32_t count = Get16(b, 2);
    node->Root = (attr & 1) != 0;
    node->Leaf = (attr & 2) != 0;
    node->LeftSibling = static_cast<int32_t>(Get32(b, 4));
    node->RightSibling = static_cast<int32_t>(Get32(b, 8));
    std::string where = "node at " + std::to_string(pos) + " of tag " + (index < 0 ? "directory" : tag.Name);
    if (!node->Leaf) {
        if (count * (keyLength + 8) > 500)
            Damaged(where + " holds " + std::to_string(count) + " keys, more than a node holds");
        for (uint32_t i = 0; i < count; ++i) {
            size_t at = 12 + i * (keyLength + 8);
            uint32_t child = Get32BE(b, at + keyLength + 4);
            if (child < kHeaderBytes || child % kNodeBytes != 0 || child + static_cast<uint64_t>(kNodeBytes) > FFileEnd)
                Damaged(where + " points at " + std::to_string(child));
            node->Append(std::string_view(b).substr(at, keyLength), child, Get32BE(b, at + keyLength));
        }
        return node;
    }
    int recBits = static_cast<uint8_t>(b[20]);
    int dupBits = static_cast<uint8_t>(b[21]);
    int trailBits = static_cast<uint8_t>(b[22]);
    int bpe = static_cast<uint8_t>(b[23]);
    if (bpe < 1 || bpe > 8 || dupBits > 8 || trailBits > 8 || recBits + dupBits + trailBits > bpe * 8 ||
        24 + static_cast<size_t>(count) * bpe > kNodeBytes)
        Damaged(where + " has a leaf layout that does not fit (" + std::to_string(count) + " keys)");
    uint64_t recMask = recBits >= 64 ? ~0ULL : ((1ULL << recBits) - 1);
    char fill = FillByte(index);
    size_t keyPos = kNodeBytes;
    size_t entryEnd = 24 + static_cast<size_t>(count) * bpe;
    std::string prev;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t value = 0;
        for (int k = bpe - 1; k >= 0; --k) value = (value << 8) | static_cast<uint8_t>(b[24 + i * bpe + k]);
        uint32_t rec = static_cast<uint32_t>(value & recMask);
        size_t d = (value >> recBits) & ((1U << dupBits) - 1);
        size_t t = (value >> (recBits + dupBits)) & ((1U << trailBits) - 1);
        if (d + t > keyLength || (i == 0 && d > 0))
            Damaged(where + " has an entry that does not match the key length " + std::to_string(keyLength));
        size_t middle = keyLength - d - t;
        if (keyPos < entryEnd + middle) Damaged(where + " has more key bytes than the node holds");
        keyPos -= middle;
        std::string key = prev.substr(0, d) + b.substr(keyPos, middle) + std::string(t, fill);
        node->Append(key, rec, rec);
        prev = std::move(key);
    }
    return node;
}

void TCDXFile::EncodeNode(int index, const TIndexNode& node, char* b, bool inPlace) {
    const TIndexTag& tag = TagOf(index);
    size_t keyLength = static_cast<size_t>(tag.KeyLength);
    Put16(b, 0, (node.Root ? 1 : 0) | (node.Leaf ? 2 : 0));
    Put16(b, 2, static_cast<uint32_t>(node.Count()));
    Put32(b, 4, static_cast<uint32_t>(node.LeftSibling));
    Put32(b, 8, static_cast<uint32_t>(node.RightSibling));
    if (!node.Leaf) {
        if (inPlace) std::memset(b + 12, 0, kNodeBytes - 12);
        for (size_t i = 0; i < node.Count(); ++i) {
            size_t at = 12 + i * (keyLength + 8);
            std::memcpy(&b[at], node.Key(i).data(), std::min(keyLength, node.KeyLen));
            Put32BE(b, at + keyLength, node.RecNos[i]);
            Put32BE(b, at + keyLength + 4, node.Ptrs[i]);
        }
        node.Clean = 0;
        node.EncodedLayout = -1;
        return;
    }
    if (node.KeyLen != keyLength) throw EKalverinError("Error compressing node");
    const size_t count = node.Count();
    // The largest record number is kept current while the packed size is known.
    uint32_t maxRec = node.Compact && node.Packed != TIndexNode::kUnknown ? node.MaxRec
                      : count > 0 ? *std::max_element(node.Ptrs, node.Ptrs + count) : 0;
    TLeafLayout l = LayoutFor(static_cast<int>(keyLength), maxRec);
    const size_t bpe = static_cast<size_t>(l.BytesPerEntry);
    const size_t entryEnd = 24 + count * bpe;
    char fill = FillByte(index);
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
        if (24 + i * bpe + 8 <= kNodeBytes) value = LoadWord(&b[24 + i * bpe]) & entryMask;
        else std::memcpy(&value, &b[24 + i * bpe], bpe);
        return value;
    };
    size_t keyPos = kNodeBytes;
    std::array<char, kNodeBytes> tailKeys;
    size_t tailBytes = 0;
    if (from > 0 || tail > 0) {
        size_t pos = 24 + oldCount * bpe + Get16(b, 12);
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
    if (from == 0 && inPlace) std::memset(b + 12, 0, kNodeBytes - 12);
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
    for (; i < count && 24 + i * bpe + 8 <= entryEnd; ++i) std::memcpy(&b[24 + i * bpe], &values[i], 8);
    for (; i < count; ++i)
        for (size_t k = 0; k < bpe; ++k) b[24 + i * bpe + k] = static_cast<char>((values[i] >> (8 * k)) & 0xFF);
    Put16(b, 12, static_cast<uint32_t>(keyPos - 24 - node.Count() * l.BytesPerEntry));
    PutLeafLayout(b, l);
    node.Clean = count;
    node.CleanTail = count;
    node.EncodedCount = count;
    node.EncodedLayout = l.RecBits;
}

uint32_t TCDXFile::AllocateNode(int, uint32_t& prevBlock) {
    prevBlock = 0;
    uint32_t pos = static_cast<uint32_t>(FFileEnd);
    FFileEnd += kNodeBytes;
    return pos;
}

void TCDXFile::CollectNodes(int index, uint32_t pos, std::vector<uint32_t>& out, size_t depth) {
    if (depth > 48) Damaged("the tag directory has a cycle");
    out.push_back(pos);
    TIndexNode& node = Node(index, pos);
    if (node.Leaf) return;
    std::vector<uint32_t> children(node.Ptrs, node.Ptrs + node.Count());
    for (uint32_t c : children) CollectNodes(index, c, out, depth + 1);
}

void TCDXFile::ZapIndex() {
    SetRebuildMark();
    Flush();
    // The directory stays; its nodes may lie anywhere in the file.
    std::vector<uint32_t> directoryNodes;
    CollectNodes(-1, FDirectory.Root, directoryNodes, 0);
    DropCachedNodes();
    uint64_t end = 0;
    for (uint32_t pos : directoryNodes) end = std::max<uint64_t>(end, pos + kNodeBytes);
    for (size_t i = 0; i < FTags.size(); ++i) {
        std::string leaf = EmptyLeaf(FTags[i].KeyLength);
        WriteAt(FTags[i].Root, leaf.data(), leaf.size(), "Write FPageSize exception");
        end = std::max<uint64_t>(end, FTags[i].HeaderPos + kHeaderBytes);
        end = std::max<uint64_t>(end, FTags[i].Root + kNodeBytes);
    }
    TruncateFile(end);
    FFileEnd = end;
}

}  // namespace kalverin
