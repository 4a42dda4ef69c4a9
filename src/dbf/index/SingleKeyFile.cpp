#include "dbf/index/SingleKeyFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unordered_set>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/DBFBytes.h"
#include "dbf/index/SingleKeyLayout.h"

namespace kalverin {

namespace {

namespace X = ntxlayout;
namespace D = ndxlayout;

constexpr size_t kNtxPage = X::PageBytes;
constexpr size_t kNdxBlock = D::BlockBytes;
constexpr size_t kMaxDepth = 48;

// Where each format keeps its rebuild mark: the header's last byte.
size_t MarkOffset(TSingleKeyFormat format) { return format == TSingleKeyFormat::Ntx ? X::RebuildMark : D::RebuildMark; }

size_t NtxItemSize(int keyLength) { return static_cast<size_t>(keyLength) + X::EntryKey; }
// Most entries of an NTX page: the count, one offset and one item slot per
// entry plus one more for the rightmost child, in 1024 bytes.
size_t NtxMaxItems(int keyLength) { return (kNtxPage - X::EntryOffsets) / (NtxItemSize(keyLength) + 2) - 1; }
size_t NdxRecordSize(int keyLength) { return (static_cast<size_t>(keyLength) + D::EntryKey + 3) & ~size_t{3}; }
// Most keys of an NDX block, with room left for the rightmost pointer.
size_t NdxMaxKeys(int keyLength) { return (kNdxBlock - 8) / NdxRecordSize(keyLength); }

double LittleEndianDouble(std::string_view key) { return std::bit_cast<double>(GetLE64(key.data())); }

// Reads a file whole and reports damage naming it.
class TReader {
public:
    TReader(std::string fileName, std::string bytes) : FFileName(std::move(fileName)), FBytes(std::move(bytes)) {}
    [[noreturn]] void Damaged(const std::string& what) const {
        throw EKalverinError("Index file \"" + FFileName + "\" is damaged: " + what);
    }
    const char* At(uint64_t offset, size_t size) const {
        if (offset > FBytes.size() || FBytes.size() - offset < size)
            Damaged(std::to_string(size) + " bytes at offset " + std::to_string(offset) + " lie past the end of the " +
                    std::to_string(FBytes.size()) + "-byte file");
        return FBytes.data() + offset;
    }
    size_t Size() const { return FBytes.size(); }
    // Each page once: a page reached again means the tree loops.
    void Visit(uint64_t offset, uint64_t from) {
        if (!FVisited.insert(offset).second)
            Damaged("the page at offset " + std::to_string(offset) + " is reached twice (again from offset " +
                    std::to_string(from) + ")");
    }
    // Leaves all lie at the same depth.
    void Leaf(size_t depth, uint64_t offset) {
        if (FLeafDepth == 0) FLeafDepth = depth;
        if (depth != FLeafDepth)
            Damaged("the leaf at offset " + std::to_string(offset) + " lies at level " + std::to_string(depth) +
                    ", other leaves at level " + std::to_string(FLeafDepth));
    }

private:
    std::string FFileName;
    std::string FBytes;
    std::unordered_set<uint64_t> FVisited;
    size_t FLeafDepth = 0;
};

std::string ReadWhole(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw EKalverinError("Cannot open index file \"" + fileName + "\"");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TextUpToZero(const char* p, size_t width) { return std::string(p, strnlen(p, width)); }

// ---------------------------------------------------------------- NTX

void WalkNtx(TReader& r, uint64_t offset, uint64_t from, size_t depth, const TSingleKeyImage& image, size_t maxItems,
             std::vector<std::pair<std::string, uint32_t>>& out) {
    if (depth > kMaxDepth) r.Damaged("the tree is deeper than " + std::to_string(kMaxDepth) + " levels");
    if (offset < kNtxPage || offset % kNtxPage != 0)
        r.Damaged("the page at offset " + std::to_string(from) + " points at offset " + std::to_string(offset));
    r.Visit(offset, from);
    const char* page = r.At(offset, kNtxPage);
    const size_t count = GetLE16(page + X::PageCount);
    if (count > maxItems)
        r.Damaged("the page at offset " + std::to_string(offset) + " holds " + std::to_string(count) +
                  " keys, more than " + std::to_string(maxItems));
    const size_t item = NtxItemSize(image.KeyLength);
    bool sawChild = false, sawLeafItem = false;
    for (size_t i = 0; i <= count; ++i) {
        const size_t at = GetLE16(page + X::EntryOffsets + 2 * i);
        if (at < X::EntryOffsets || at + item > kNtxPage)
            r.Damaged("the page at offset " + std::to_string(offset) + " puts entry " + std::to_string(i) +
                      " at byte " + std::to_string(at));
        const uint32_t child = GetLE32(page + at + X::EntryChild);
        (child != 0 ? sawChild : sawLeafItem) = true;
        if (child != 0) WalkNtx(r, child, offset, depth + 1, image, maxItems, out);
        if (i == count) break;
        const uint32_t recNo = GetLE32(page + at + X::EntryRecord);
        if (recNo == 0)
            r.Damaged("the page at offset " + std::to_string(offset) + " has entry " + std::to_string(i) +
                      " without a record number");
        out.emplace_back(std::string(page + at + X::EntryKey, static_cast<size_t>(image.KeyLength)), recNo);
    }
    if (sawChild && sawLeafItem)
        r.Damaged("the page at offset " + std::to_string(offset) + " mixes entries with and without a lower page");
    if (!sawChild) r.Leaf(depth, offset);
}

TSingleKeyImage ReadNtx(TReader& r) {
    TSingleKeyImage image;
    image.Format = TSingleKeyFormat::Ntx;
    const char* h = r.At(0, kNtxPage);
    const uint16_t signature = GetLE16(h + X::Signature);
    if (signature != X::OldSignatureValue && signature != X::SignatureValue)
        r.Damaged("signature " + std::to_string(signature));
    const uint32_t root = GetLE32(h + X::RootPage);
    const uint16_t itemSize = GetLE16(h + X::ItemSize);
    image.KeyLength = GetLE16(h + X::KeyLength);
    const size_t maxItems = GetLE16(h + X::MaxItems);
    if (image.KeyLength < 1 || image.KeyLength > MaxSingleKeyLength(TSingleKeyFormat::Ntx) ||
        itemSize != NtxItemSize(image.KeyLength))
        r.Damaged("key length " + std::to_string(image.KeyLength) + " with entries of " + std::to_string(itemSize) +
                  " bytes");
    if (maxItems < 2 || X::EntryOffsets + (maxItems + 1) * (itemSize + 2) > kNtxPage)
        r.Damaged(std::to_string(maxItems) + " keys per page do not fit a page");
    image.Expression = TextUpToZero(h + X::Expression, X::ExpressionBytes);
    image.Unique = h[X::Unique] != 0;
    image.RebuildMark = h[MarkOffset(TSingleKeyFormat::Ntx)] != 0;
    WalkNtx(r, root, 0, 1, image, maxItems, image.Entries);
    return image;
}

// One page of an NTX file: `count` items, then the rightmost child.
void EncodeNtxPage(char* page, int keyLength, size_t maxItems, const std::pair<std::string, uint32_t>* items,
                   size_t count, const uint32_t* children) {
    const size_t item = NtxItemSize(keyLength);
    const size_t first = X::EntryOffsets + 2 * (maxItems + 1);
    PutLE16(page + X::PageCount, static_cast<uint16_t>(count));
    for (size_t i = 0; i <= maxItems; ++i)
        PutLE16(page + X::EntryOffsets + 2 * i, static_cast<uint16_t>(first + i * item));
    for (size_t i = 0; i <= count; ++i) {
        char* at = page + first + i * item;
        PutLE32(at + X::EntryChild, children ? children[i] : 0);
        if (i == count) break;
        PutLE32(at + X::EntryRecord, items[i].second);
        std::memcpy(at + X::EntryKey, items[i].first.data(),
                    std::min(items[i].first.size(), static_cast<size_t>(keyLength)));
    }
}

std::string EncodeNtx(const TSingleKeyImage& image) {
    const size_t maxItems = NtxMaxItems(image.KeyLength);
    std::string file(kNtxPage, '\0');
    // Level by level from the leaves: a level of E entries becomes the
    // fewest pages that hold them with one entry between neighbouring pages;
    // those entries, with the pages below them, make the next level.
    std::vector<std::pair<std::string, uint32_t>> entries = image.Entries;
    std::vector<uint32_t> children;  // empty on the leaf level
    uint32_t root = 0;
    for (;;) {
        const size_t e = entries.size();
        const size_t pages = std::max<size_t>(1, (e + 1 + maxItems) / (maxItems + 1));
        const size_t share = (e - (pages - 1)) / pages, extra = (e - (pages - 1)) % pages;
        std::vector<std::pair<std::string, uint32_t>> upper;
        std::vector<uint32_t> upperChildren;
        size_t pos = 0, child = 0;
        for (size_t p = 0; p < pages; ++p) {
            const size_t n = share + (p < extra ? 1 : 0);
            const uint32_t offset = static_cast<uint32_t>(file.size());
            file.resize(file.size() + kNtxPage, '\0');
            EncodeNtxPage(file.data() + offset, image.KeyLength, maxItems, entries.data() + pos, n,
                          children.empty() ? nullptr : children.data() + child);
            pos += n;
            child += n + 1;
            upperChildren.push_back(offset);
            if (p + 1 < pages) upper.push_back(std::move(entries[pos++]));
        }
        if (pages == 1) {
            root = upperChildren.front();
            break;
        }
        entries = std::move(upper);
        children = std::move(upperChildren);
    }
    char* h = file.data();
    PutLE16(h + X::Signature, X::SignatureValue);
    PutLE16(h + X::IndexVersion, 1);
    PutLE32(h + X::RootPage, root);
    PutLE32(h + X::FreePage, 0);
    PutLE16(h + X::ItemSize, static_cast<uint16_t>(NtxItemSize(image.KeyLength)));
    PutLE16(h + X::KeyLength, static_cast<uint16_t>(image.KeyLength));
    PutLE16(h + X::KeyDecimals, 0);
    PutLE16(h + X::MaxItems, static_cast<uint16_t>(maxItems));
    PutLE16(h + X::HalfPage, static_cast<uint16_t>(maxItems / 2));
    // The expression keeps a terminating zero.
    std::memcpy(h + X::Expression, image.Expression.data(),
                std::min<size_t>(image.Expression.size(), X::ExpressionBytes - 1));
    h[X::Unique] = image.Unique ? 1 : 0;
    h[MarkOffset(TSingleKeyFormat::Ntx)] = image.RebuildMark ? 1 : 0;
    return file;
}

// ---------------------------------------------------------------- NDX

void WalkNdx(TReader& r, uint64_t block, uint64_t from, size_t depth, const TSingleKeyImage& image,
             std::vector<std::pair<std::string, uint32_t>>& out) {
    if (depth > kMaxDepth) r.Damaged("the tree is deeper than " + std::to_string(kMaxDepth) + " levels");
    if (block == 0) r.Damaged("the block at offset " + std::to_string(from * kNdxBlock) + " points at the header");
    const uint64_t offset = block * kNdxBlock;
    r.Visit(offset, from * kNdxBlock);
    const char* b = r.At(offset, kNdxBlock);
    const size_t count = GetLE32(b + D::BlockKeyCount);
    const size_t rec = NdxRecordSize(image.KeyLength);
    if (count > NdxMaxKeys(image.KeyLength))
        r.Damaged("the block at offset " + std::to_string(offset) + " holds " + std::to_string(count) + " keys");
    const bool branch = GetLE32(b + D::BlockEntries + D::EntryChild) != 0;
    if (!branch) {
        r.Leaf(depth, offset);
        for (size_t i = 0; i < count; ++i) {
            const char* at = b + D::BlockEntries + i * rec;
            if (GetLE32(at + D::EntryChild) != 0)
                r.Damaged("the leaf at offset " + std::to_string(offset) + " has a lower block in entry " +
                          std::to_string(i));
            const uint32_t recNo = GetLE32(at + D::EntryRecord);
            if (recNo == 0)
                r.Damaged("the leaf at offset " + std::to_string(offset) + " has entry " + std::to_string(i) +
                          " without a record number");
            out.emplace_back(std::string(at + D::EntryKey, static_cast<size_t>(image.KeyLength)), recNo);
        }
        return;
    }
    for (size_t i = 0; i <= count; ++i) {
        const uint32_t child = GetLE32(b + D::BlockEntries + i * rec + D::EntryChild);
        if (child == 0)
            r.Damaged("the branch at offset " + std::to_string(offset) + " has no lower block in entry " +
                      std::to_string(i));
        WalkNdx(r, child, block, depth + 1, image, out);
    }
}

TSingleKeyImage ReadNdx(TReader& r) {
    TSingleKeyImage image;
    image.Format = TSingleKeyFormat::Ndx;
    const char* h = r.At(0, kNdxBlock);
    const uint32_t root = GetLE32(h + D::RootBlock);
    image.KeyLength = GetLE16(h + D::KeyLength);
    const uint16_t keyType = GetLE16(h + D::KeyType);
    const uint16_t recSize = GetLE16(h + D::RecordSize);
    if (image.KeyLength < 1 || image.KeyLength > MaxSingleKeyLength(TSingleKeyFormat::Ndx) ||
        recSize != NdxRecordSize(image.KeyLength) || keyType > 1 || (keyType == 1 && image.KeyLength != 8))
        r.Damaged("key length " + std::to_string(image.KeyLength) + " of type " + std::to_string(keyType) +
                  " with entries of " + std::to_string(recSize) + " bytes");
    image.Numeric = keyType == 1;
    image.Unique = h[D::Unique] != 0;
    image.Expression = TextUpToZero(h + D::Expression, D::RebuildMark - D::Expression);
    image.RebuildMark = h[MarkOffset(TSingleKeyFormat::Ndx)] != 0;
    WalkNdx(r, root, 0, 1, image, image.Entries);
    return image;
}

std::string EncodeNdx(const TSingleKeyImage& image) {
    const size_t maxKeys = NdxMaxKeys(image.KeyLength);
    const size_t rec = NdxRecordSize(image.KeyLength);
    std::string file(kNdxBlock, '\0');
    auto newBlock = [&]() {
        const uint32_t block = static_cast<uint32_t>(file.size() / kNdxBlock);
        file.resize(file.size() + kNdxBlock, '\0');
        return block;
    };
    auto putKey = [&](char* at, const std::string& key) {
        std::memcpy(at, key.data(), std::min(key.size(), static_cast<size_t>(image.KeyLength)));
    };
    // Leaves hold every key, as evenly filled as they can be.
    struct TChild {
        uint32_t Block;
        std::string LastKey;
    };
    std::vector<TChild> level;
    const size_t e = image.Entries.size();
    const size_t leaves = std::max<size_t>(1, (e + maxKeys - 1) / maxKeys);
    size_t pos = 0;
    for (size_t l = 0; l < leaves; ++l) {
        const size_t n = e / leaves + (l < e % leaves ? 1 : 0);
        const uint32_t block = newBlock();
        char* b = file.data() + static_cast<size_t>(block) * kNdxBlock;
        PutLE32(b + D::BlockKeyCount, static_cast<uint32_t>(n));
        for (size_t i = 0; i < n; ++i, ++pos) {
            char* at = b + D::BlockEntries + i * rec;
            PutLE32(at + D::EntryRecord, image.Entries[pos].second);
            putKey(at + D::EntryKey, image.Entries[pos].first);
        }
        level.push_back({block, n > 0 ? image.Entries[pos - 1].first : std::string()});
    }
    // Each branch holds the last key of every child but its last, whose
    // block follows the keys.
    while (level.size() > 1) {
        const size_t c = level.size();
        const size_t nodes = (c + maxKeys) / (maxKeys + 1);
        std::vector<TChild> upper;
        size_t at = 0;
        for (size_t n = 0; n < nodes; ++n) {
            const size_t take = c / nodes + (n < c % nodes ? 1 : 0);
            const uint32_t block = newBlock();
            char* b = file.data() + static_cast<size_t>(block) * kNdxBlock;
            PutLE32(b + D::BlockKeyCount, static_cast<uint32_t>(take - 1));
            for (size_t i = 0; i < take; ++i) {
                char* entry = b + D::BlockEntries + i * rec;
                PutLE32(entry + D::EntryChild, level[at + i].Block);
                if (i + 1 < take) putKey(entry + D::EntryKey, level[at + i].LastKey);
            }
            upper.push_back({block, level[at + take - 1].LastKey});
            at += take;
        }
        level = std::move(upper);
    }
    char* h = file.data();
    PutLE32(h + D::RootBlock, level.front().Block);
    PutLE32(h + D::BlockCount, static_cast<uint32_t>(file.size() / kNdxBlock));
    PutLE16(h + D::KeyLength, static_cast<uint16_t>(image.KeyLength));
    PutLE16(h + D::MaxKeys, static_cast<uint16_t>(maxKeys));
    PutLE16(h + D::KeyType, image.Numeric ? 1 : 0);
    PutLE16(h + D::RecordSize, static_cast<uint16_t>(rec));
    h[D::Unique] = image.Unique ? 1 : 0;
    std::memcpy(h + D::Expression, image.Expression.data(), std::min<size_t>(image.Expression.size(), 255));
    h[MarkOffset(TSingleKeyFormat::Ndx)] = image.RebuildMark ? 1 : 0;
    return file;
}

}  // namespace

TSingleKeyFormat SingleKeyFormatOf(const std::string& fileName) {
    const size_t dot = fileName.find_last_of('.');
    return dot != std::string::npos && UpperAscii(fileName.substr(dot)) == ".NDX" ? TSingleKeyFormat::Ndx
                                                                                  : TSingleKeyFormat::Ntx;
}

int MaxSingleKeyLength(TSingleKeyFormat format) { return format == TSingleKeyFormat::Ntx ? 250 : 100; }

TSingleKeyImage ReadSingleKeyFile(const std::string& fileName) {
    TReader reader(fileName, ReadWhole(fileName));
    TSingleKeyImage image = SingleKeyFormatOf(fileName) == TSingleKeyFormat::Ndx ? ReadNdx(reader) : ReadNtx(reader);
    for (size_t i = 1; i < image.Entries.size(); ++i) {
        const std::string& a = image.Entries[i - 1].first;
        const std::string& b = image.Entries[i].first;
        const bool inOrder = image.Numeric ? LittleEndianDouble(a) <= LittleEndianDouble(b) : a <= b;
        if (!inOrder) reader.Damaged("key " + std::to_string(i) + " in key order is below the key before it");
    }
    return image;
}

void WriteSingleKeyFile(const std::string& fileName, const TSingleKeyImage& image) {
    // A copy renamed into place: a process killed meanwhile leaves the old
    // file, which still carries its rebuild mark. (No sync to the disk: the
    // table's own writes are not synced either.)
    const std::string bytes = image.Format == TSingleKeyFormat::Ndx ? EncodeNdx(image) : EncodeNtx(image);
    const std::string temp = fileName + ".NEW";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) throw EKalverinError("Cannot write index file \"" + temp + "\"");
    }
    if (std::rename(temp.c_str(), fileName.c_str()) != 0)
        throw EKalverinError("Cannot rename \"" + temp + "\" to \"" + fileName + "\": " + std::strerror(errno));
}

void WriteSingleKeyRebuildMark(const std::string& fileName, TSingleKeyFormat format, bool marked) {
    std::fstream file(fileName, std::ios::binary | std::ios::in | std::ios::out);
    if (!file) return;
    file.seekg(0, std::ios::end);
    if (static_cast<uint64_t>(file.tellg()) <= MarkOffset(format)) return;
    file.seekp(static_cast<std::streamoff>(MarkOffset(format)));
    const char value = marked ? 1 : 0;
    file.write(&value, 1);
    file.flush();
    if (!file) throw EKalverinError("Cannot write the rebuild mark of index file \"" + fileName + "\"");
}

}  // namespace kalverin
