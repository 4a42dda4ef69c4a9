/*
 * Reads and writes single-key index files in two formats: NDX, chosen only by an ".NDX" extension,
 * and NTX for every other name. A read loads the whole file into a TReader, checks the header, and
 * walks the tree from its root. The walk rejects pages out of bounds, pages reached twice, leaves
 * at unequal depths and missing record numbers. It collects (key, record) pairs in key order, and
 * ReadSingleKeyFile then checks that order. A write builds a balanced tree bottom-up from a
 * counted stream of entries. Tree pages are appended after a placeholder page 0, the header is
 * written over that page last, and the temporary file is renamed over the target. The rebuild mark
 * is a single header byte that can be set or cleared in place.
 */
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
#include "dbf/codec/DBFBytes.h"
#include "dbf/index/SingleKeyLayout.h"

namespace kalverin {

namespace {

namespace ntx = ntxlayout;
namespace ndx = ndxlayout;
namespace entry = singlekeyentry;

constexpr size_t kNtxPage = ntx::PageBytes;
constexpr size_t kNdxBlock = ndx::BlockBytes;
// Caps the recursion of both walks: Visit catches loops, but a long chain of distinct pages is
// stopped only by this depth.
constexpr size_t kMaxDepth = 48;

// Where each format keeps its rebuild mark: the header's last byte.
size_t MarkOffset(TSingleKeyFormat format) {
    // Lets the mark be patched without decoding the rest of the header.
    return format == TSingleKeyFormat::Ntx ? ntx::RebuildMark : ndx::RebuildMark;
}

// An NTX item is the bytes before the key in a single-key entry, followed by the key itself.
size_t NtxItemSize(int keyLength) { return entry::Key + static_cast<size_t>(keyLength); }
// Most entries of an NTX page: the count, one offset and one item slot per
// entry plus one more for the rightmost child, in 1024 bytes.
size_t NtxMaxItems(int keyLength) { return (kNtxPage - ntx::PageOffsets) / (NtxItemSize(keyLength) + 2) - 1; }
// Rounds the entry up to a multiple of 4 bytes: a total of 18 becomes 20.
size_t NdxRecordSize(int keyLength) { return (entry::Key + static_cast<size_t>(keyLength) + 3) & ~size_t{3}; }
// Most keys of an NDX block, with room left for the rightmost pointer.
size_t NdxMaxKeys(int keyLength) {
    return (kNdxBlock - ndx::BlockEntries - sizeof(uint32_t)) / NdxRecordSize(keyLength);
}

// Numeric NDX keys are 8-byte little-endian doubles, so they are ordered as numbers rather than as
// bytes.
double LittleEndianDouble(std::string_view key) { return std::bit_cast<double>(GetLE64(key.data())); }

// Reads a file whole and reports damage naming it.
class TReader {
public:
    TReader(std::string fileName, std::string bytes) : FFileName(std::move(fileName)), FBytes(std::move(bytes)) {}
    [[noreturn]] void Damaged(const std::string& what) const {
        throw EKalverinError("Index file \"" + FFileName + "\" is damaged: " + what);
    }
    // Tests size against what remains after offset instead of adding the two, so a huge offset
    // cannot wrap around and pass the check.
    const char* At(uint64_t offset, size_t size) const {
        if (offset > FBytes.size() || FBytes.size() - offset < size)
            Damaged(std::to_string(size) + " bytes at offset " + std::to_string(offset) + " lie past the end of the " +
                    std::to_string(FBytes.size()) + "-byte file");
        return FBytes.data() + offset;
    }
    size_t Size() const { return FBytes.size(); }
    // Each page once: a page reached again means the tree loops.
    void Visit(uint64_t offset, uint64_t from) {
        // Keyed by byte offset, so NTX offsets and NDX block numbers are checked alike.
        if (!FVisited.insert(offset).second)
            Damaged("the page at offset " + std::to_string(offset) + " is reached twice (again from offset " +
                    std::to_string(from) + ")");
    }
    // Leaves all lie at the same depth.
    void Leaf(size_t depth, uint64_t offset) {
        // Depths start at 1, so 0 means no leaf has been seen yet. The first leaf fixes the depth
        // that all later leaves must match.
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

// The first `size` bytes of a file (fewer when it is shorter).
std::string ReadStart(const std::string& fileName, size_t size) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw EKalverinError("Cannot open index file \"" + fileName + "\"");
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // A file shorter than the header comes back short, and TReader::At then reports it as damaged
    // rather than reading past the end.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// Stops at the first zero byte, or after width bytes if none is found.
std::string TextUpToZero(const char* p, size_t width) { return std::string(p, strnlen(p, width)); }

// ---------------------------------------------------------------- NTX

void WalkNtx(TReader& r, uint64_t offset, uint64_t from, size_t depth, const TSingleKeyImage& image, size_t maxItems,
             std::vector<std::pair<std::string, uint32_t>>& out) {
    if (depth > kMaxDepth) r.Damaged("the tree is deeper than " + std::to_string(kMaxDepth) + " levels");
    // Child pointers are byte offsets that must be page-aligned. Page 0 is the header, so an
    // offset of 0 is never a tree page.
    if (offset < kNtxPage || offset % kNtxPage != 0)
        r.Damaged("the page at offset " + std::to_string(from) + " points at offset " + std::to_string(offset));
    r.Visit(offset, from);
    const char* page = r.At(offset, kNtxPage);
    const size_t count = GetLE16(page + ntx::PageCount);
    if (count > maxItems)
        r.Damaged("the page at offset " + std::to_string(offset) + " holds " + std::to_string(count) +
                  " keys, more than " + std::to_string(maxItems));
    const size_t item = NtxItemSize(image.KeyLength);
    bool sawChild = false, sawLeafItem = false;
    // Slots 0..count-1 hold a key, and slot count holds only the rightmost child. Each child is
    // walked before the key in its slot, so the keys come out in ascending order.
    for (size_t i = 0; i <= count; ++i) {
        const size_t at = GetLE16(page + ntx::PageOffsets + 2 * i);
        // Each slot's offset must leave a whole item inside the page.
        if (at < ntx::PageOffsets || at + item > kNtxPage)
            r.Damaged("the page at offset " + std::to_string(offset) + " puts entry " + std::to_string(i) +
                      " at byte " + std::to_string(at));
        const uint32_t child = GetLE32(page + at + entry::Child);
        (child != 0 ? sawChild : sawLeafItem) = true;
        if (child != 0) WalkNtx(r, child, offset, depth + 1, image, maxItems, out);
        if (i == count) break;
        const uint32_t recNo = GetLE32(page + at + entry::Record);
        if (recNo == 0)
            r.Damaged("the page at offset " + std::to_string(offset) + " has entry " + std::to_string(i) +
                      " without a record number");
        out.emplace_back(std::string(page + at + entry::Key, static_cast<size_t>(image.KeyLength)), recNo);
    }
    // A page must be either all branch or all leaf; only leaves count toward the equal-depth rule.
    if (sawChild && sawLeafItem)
        r.Damaged("the page at offset " + std::to_string(offset) + " mixes entries with and without a lower page");
    if (!sawChild) r.Leaf(depth, offset);
}

TSingleKeyImage ReadNtx(TReader& r, bool entries) {
    TSingleKeyImage image;
    image.Format = TSingleKeyFormat::Ntx;
    const char* h = r.At(0, kNtxPage);
    const uint16_t signature = GetLE16(h + ntx::Signature);
    // Both the old and the current signature are accepted, but EncodeNtx writes only
    // SignatureValue.
    if (signature != ntx::OldSignatureValue && signature != ntx::SignatureValue)
        r.Damaged("signature " + std::to_string(signature));
    const uint32_t root = GetLE32(h + ntx::RootPage);
    const uint16_t itemSize = GetLE16(h + ntx::ItemBytes);
    image.KeyLength = GetLE16(h + ntx::KeyLength);
    const size_t maxItems = GetLE16(h + ntx::MaxItems);
    // The stored item size must be the one computed from the key length, which in turn must lie
    // within 1..250.
    if (image.KeyLength < 1 || image.KeyLength > MaxSingleKeyLength(TSingleKeyFormat::Ntx) ||
        itemSize != NtxItemSize(image.KeyLength))
        r.Damaged("key length " + std::to_string(image.KeyLength) + " with entries of " + std::to_string(itemSize) +
                  " bytes");
    // The count plus maxItems + 1 offsets and items must fit in one page. The limit comes from the
    // header, not from NtxMaxItems.
    if (maxItems < 2 || ntx::PageOffsets + (maxItems + 1) * (itemSize + 2) > kNtxPage)
        r.Damaged(std::to_string(maxItems) + " keys per page do not fit a page");
    image.Expression = TextUpToZero(h + ntx::Expression, ntx::ExpressionBytes);
    image.Unique = h[ntx::Unique] != 0;
    image.RebuildMark = h[ntx::RebuildMark] != 0;
    // The root is walked at depth 1, with 0 standing for the header as the page it was reached
    // from.
    if (entries) WalkNtx(r, root, 0, 1, image, maxItems, image.Entries);
    return image;
}

// One page of an NTX file: `count` items, then the rightmost child.
void EncodeNtxPage(char* page, int keyLength, size_t maxItems, const std::pair<std::string, uint32_t>* items,
                   size_t count, const uint32_t* children) {
    // The caller passes a zeroed page, so unused slots and the tails of short keys stay zero.
    const size_t item = NtxItemSize(keyLength);
    const size_t first = ntx::PageOffsets + 2 * (maxItems + 1);
    PutLE16(page + ntx::PageCount, static_cast<uint16_t>(count));
    // Every one of the maxItems + 1 slots gets the offset of its own item, used or not. Items lie
    // in slot order right after the offset table.
    for (size_t i = 0; i <= maxItems; ++i)
        PutLE16(page + ntx::PageOffsets + 2 * i, static_cast<uint16_t>(first + i * item));
    for (size_t i = 0; i <= count; ++i) {
        char* at = page + first + i * item;
        PutLE32(at + entry::Child, children ? children[i] : 0);
        if (i == count) break;
        PutLE32(at + entry::Record, items[i].second);
        // Keys longer than the key length are cut; shorter ones stay padded with zero bytes.
        std::memcpy(at + entry::Key, items[i].first.data(),
                    std::min(items[i].first.size(), static_cast<size_t>(keyLength)));
    }
}

// A file written page by page in order, its header page last: only the
// page at hand is held, whatever the number of entries.
class TPageWriter {
public:
    explicit TPageWriter(const std::string& fileName)
        : fileName_(fileName), out_(fileName, std::ios::binary | std::ios::trunc) {
        // Opens with trunc, so any old temporary file is overwritten from its start.
        if (!out_) throw EKalverinError("Cannot write index file \"" + fileName_ + "\"");
    }
    // Appends a page; gives its offset.
    uint64_t Append(const std::string& page) {
        // Offsets count from the placeholder header, so the first tree page lies at one page size.
        const uint64_t offset = size_;
        out_.write(page.data(), static_cast<std::streamsize>(page.size()));
        size_ += page.size();
        return offset;
    }
    uint64_t Size() const { return size_; }
    // Writes the header over the first page and ends the file.
    void Finish(const std::string& header) {
        out_.seekp(0);
        out_.write(header.data(), static_cast<std::streamsize>(header.size()));
        out_.flush();
        // Stream errors are sticky, so this check also catches a failed Append.
        if (!out_) throw EKalverinError("Cannot write index file \"" + fileName_ + "\"");
    }

private:
    std::string fileName_;
    std::ofstream out_;
    uint64_t size_ = 0;
};

// The next entry of a file being written; the source must give as many as it counted.
void NextEntry(const TSingleKeyEntries& next, std::pair<std::string, uint32_t>& entry) {
    if (!next(entry.first, entry.second)) throw EKalverinError("The index ended before all its keys were written");
}

void EncodeNtx(const TSingleKeyImage& image, size_t count, const TSingleKeyEntries& next, TPageWriter& file) {
    const size_t maxItems = NtxMaxItems(image.KeyLength);
    std::string page(kNtxPage, '\0');
    // Reserves page 0; Finish later writes the header over it once the root's offset is known.
    file.Append(page);  // the header's place
    // Level by level from the leaves: a level of E entries becomes the
    // fewest pages that hold them with one entry between neighbouring pages;
    // those entries, with the pages below them, make the next level. The
    // leaves take their entries from the source as they are written; the
    // levels above, some one in forty of them, are held.
    bool leaves = true;
    size_t e = count;
    std::vector<std::pair<std::string, uint32_t>> entries, items;
    std::vector<uint32_t> children;  // empty on the leaf level
    uint32_t root = 0;
    for (;;) {
        // Uses ceil((E + 1) / (maxItems + 1)) pages, with a minimum of 1. For example, maxItems 4
        // and 12 entries give 3 pages. Two entries go up as separators, and the remaining 10 split
        // 4, 3, 3 through share and extra.
        const size_t pages = std::max<size_t>(1, (e + 1 + maxItems) / (maxItems + 1));
        const size_t share = (e - (pages - 1)) / pages, extra = (e - (pages - 1)) % pages;
        std::vector<std::pair<std::string, uint32_t>> upper;
        std::vector<uint32_t> upperChildren;
        size_t pos = 0, child = 0;
        for (size_t p = 0; p < pages; ++p) {
            const size_t n = share + (p < extra ? 1 : 0);
            const std::pair<std::string, uint32_t>* data = entries.data() + pos;
            if (leaves) {
                // On the leaf level, one buffer is reused for each page's entries, so only one
                // page of entries is held at a time.
                if (items.size() < n) items.resize(n);
                for (size_t i = 0; i < n; ++i) NextEntry(next, items[i]);
                data = items.data();
            } else {
                pos += n;
            }
            page.assign(kNtxPage, '\0');
            EncodeNtxPage(page.data(), image.KeyLength, maxItems, data, n,
                          children.empty() ? nullptr : children.data() + child);
            child += n + 1;
            upperChildren.push_back(static_cast<uint32_t>(file.Append(page)));
            if (p + 1 == pages) continue;
            // The source entry after a leaf page becomes the separator above it, which keeps the
            // in-order walk equal to the source order.
            if (leaves) NextEntry(next, upper.emplace_back());
            else upper.push_back(std::move(entries[pos++]));
        }
        // A level that fits in one page is the root. With zero entries, the root is a single empty
        // leaf.
        if (pages == 1) {
            root = upperChildren.front();
            break;
        }
        entries = std::move(upper);
        children = std::move(upperChildren);
        e = entries.size();
        leaves = false;
    }
    page.assign(kNtxPage, '\0');
    char* h = page.data();
    PutLE16(h + ntx::Signature, ntx::SignatureValue);
    PutLE16(h + ntx::IndexVersion, 1);
    PutLE32(h + ntx::RootPage, root);
    PutLE32(h + ntx::FreePage, 0);
    PutLE16(h + ntx::ItemBytes, static_cast<uint16_t>(NtxItemSize(image.KeyLength)));
    PutLE16(h + ntx::KeyLength, static_cast<uint16_t>(image.KeyLength));
    PutLE16(h + ntx::KeyDecimals, 0);
    PutLE16(h + ntx::MaxItems, static_cast<uint16_t>(maxItems));
    PutLE16(h + ntx::HalfItems, static_cast<uint16_t>(maxItems / 2));
    std::memcpy(h + ntx::Expression, image.Expression.data(),
                std::min<size_t>(image.Expression.size(), ntx::ExpressionBytes - 1));
    h[ntx::Unique] = image.Unique ? 1 : 0;
    h[ntx::RebuildMark] = image.RebuildMark ? 1 : 0;
    file.Finish(page);
}

// ---------------------------------------------------------------- NDX

void WalkNdx(TReader& r, uint64_t block, uint64_t from, size_t depth, const TSingleKeyImage& image,
             std::vector<std::pair<std::string, uint32_t>>& out) {
    if (depth > kMaxDepth) r.Damaged("the tree is deeper than " + std::to_string(kMaxDepth) + " levels");
    // Block 0 is the header, so a child pointer of 0 is never a tree block.
    if (block == 0) r.Damaged("the block at offset " + std::to_string(from * kNdxBlock) + " points at the header");
    const uint64_t offset = block * kNdxBlock;
    // Visit and the error messages work in byte offsets: a block number times the block size.
    r.Visit(offset, from * kNdxBlock);
    const char* b = r.At(offset, kNdxBlock);
    const size_t count = GetLE32(b + ndx::BlockKeyCount);
    const size_t rec = NdxRecordSize(image.KeyLength);
    if (count > NdxMaxKeys(image.KeyLength))
        r.Damaged("the block at offset " + std::to_string(offset) + " holds " + std::to_string(count) + " keys");
    // The first entry's child pointer decides whether this is a branch or a leaf. Every other leaf
    // entry must then also have a zero child.
    const bool branch = GetLE32(b + ndx::BlockEntries + entry::Child) != 0;
    if (!branch) {
        r.Leaf(depth, offset);
        for (size_t i = 0; i < count; ++i) {
            const char* at = b + ndx::BlockEntries + i * rec;
            if (GetLE32(at + entry::Child) != 0)
                r.Damaged("the leaf at offset " + std::to_string(offset) + " has a lower block in entry " +
                          std::to_string(i));
            const uint32_t recNo = GetLE32(at + entry::Record);
            if (recNo == 0)
                r.Damaged("the leaf at offset " + std::to_string(offset) + " has entry " + std::to_string(i) +
                          " without a record number");
            out.emplace_back(std::string(at + entry::Key, static_cast<size_t>(image.KeyLength)), recNo);
        }
        return;
    }
    // A branch has count keys and count + 1 children. Its keys are not collected, because
    // EncodeNdx puts every key in a leaf and the branch keys only repeat the leaves' last keys.
    for (size_t i = 0; i <= count; ++i) {
        const uint32_t child = GetLE32(b + ndx::BlockEntries + i * rec + entry::Child);
        if (child == 0)
            r.Damaged("the branch at offset " + std::to_string(offset) + " has no lower block in entry " +
                      std::to_string(i));
        WalkNdx(r, child, block, depth + 1, image, out);
    }
}

TSingleKeyImage ReadNdx(TReader& r, bool entries) {
    TSingleKeyImage image;
    image.Format = TSingleKeyFormat::Ndx;
    const char* h = r.At(0, kNdxBlock);
    const uint32_t root = GetLE32(h + ndx::RootBlock);
    image.KeyLength = GetLE16(h + ndx::KeyLength);
    const uint16_t keyType = GetLE16(h + ndx::KeyType);
    const uint16_t recSize = GetLE16(h + ndx::EntryBytes);
    // Type 0 keys are text. Type 1 keys are numeric and must be exactly 8 bytes, the size of the
    // double that LittleEndianDouble reads.
    if (image.KeyLength < 1 || image.KeyLength > MaxSingleKeyLength(TSingleKeyFormat::Ndx) ||
        recSize != NdxRecordSize(image.KeyLength) || keyType > 1 || (keyType == 1 && image.KeyLength != 8))
        r.Damaged("key length " + std::to_string(image.KeyLength) + " of type " + std::to_string(keyType) +
                  " with entries of " + std::to_string(recSize) + " bytes");
    image.Numeric = keyType == 1;
    image.Unique = h[ndx::Unique] != 0;
    // The expression field runs up to the rebuild mark.
    image.Expression = TextUpToZero(h + ndx::Expression, ndx::RebuildMark - ndx::Expression);
    image.RebuildMark = h[ndx::RebuildMark] != 0;
    if (entries) WalkNdx(r, root, 0, 1, image, image.Entries);
    return image;
}

void EncodeNdx(const TSingleKeyImage& image, size_t count, const TSingleKeyEntries& next, TPageWriter& file) {
    const size_t maxKeys = NdxMaxKeys(image.KeyLength);
    const size_t rec = NdxRecordSize(image.KeyLength);
    std::string page(kNdxBlock, '\0');
    file.Append(page);  // the header's place
    auto newBlock = [&]() {
        page.assign(kNdxBlock, '\0');
        // Gives the number of the block about to be appended, so it must be called before Append.
        return static_cast<uint32_t>(file.Size() / kNdxBlock);
    };
    auto putKey = [&](char* at, const std::string& key) {
        std::memcpy(at, key.data(), std::min(key.size(), static_cast<size_t>(image.KeyLength)));
    };
    // Leaves hold every key, as evenly filled as they can be; they take
    // their keys from the source as they are written.
    struct TChild {
        uint32_t Block;
        std::string LastKey;
    };
    std::vector<TChild> level;
    const size_t e = count;
    // For example, 10 keys with maxKeys 4 give 3 leaves holding 4, 3 and 3 keys.
    const size_t leaves = std::max<size_t>(1, (e + maxKeys - 1) / maxKeys);
    std::pair<std::string, uint32_t> entry;
    for (size_t l = 0; l < leaves; ++l) {
        const size_t n = e / leaves + (l < e % leaves ? 1 : 0);
        const uint32_t block = newBlock();
        char* b = page.data();
        PutLE32(b + ndx::BlockKeyCount, static_cast<uint32_t>(n));
        for (size_t i = 0; i < n; ++i) {
            NextEntry(next, entry);
            char* at = b + ndx::BlockEntries + i * rec;
            PutLE32(at + entry::Record, entry.second);
            putKey(at + entry::Key, entry.first);
        }
        file.Append(page);
        // The last key read is this leaf's highest. An empty leaf, which happens only when count
        // is 0, gets an empty key.
        level.push_back({block, n > 0 ? entry.first : std::string()});
    }
    // Each branch holds the last key of every child but its last, whose
    // block follows the keys.
    while (level.size() > 1) {
        const size_t c = level.size();
        // With c children this builds ceil(c / (maxKeys + 1)) branches. Each branch takes its
        // share of the children and holds one key fewer than it has children. For example, 3
        // leaves with maxKeys 4 give one branch with 3 children and 2 keys.
        const size_t nodes = (c + maxKeys) / (maxKeys + 1);
        std::vector<TChild> upper;
        size_t at = 0;
        for (size_t n = 0; n < nodes; ++n) {
            const size_t take = c / nodes + (n < c % nodes ? 1 : 0);
            const uint32_t block = newBlock();
            char* b = page.data();
            PutLE32(b + ndx::BlockKeyCount, static_cast<uint32_t>(take - 1));
            for (size_t i = 0; i < take; ++i) {
                char* entryAt = b + ndx::BlockEntries + i * rec;
                PutLE32(entryAt + entry::Child, level[at + i].Block);
                if (i + 1 < take) putKey(entryAt + entry::Key, level[at + i].LastKey);
            }
            file.Append(page);
            // A branch's highest key is that of its last child, which is what the level above it
            // needs.
            upper.push_back({block, level[at + take - 1].LastKey});
            at += take;
        }
        level = std::move(upper);
    }
    page.assign(kNdxBlock, '\0');
    char* h = page.data();
    PutLE32(h + ndx::RootBlock, level.front().Block);
    // The block count includes the header block.
    PutLE32(h + ndx::BlockCount, static_cast<uint32_t>(file.Size() / kNdxBlock));
    PutLE16(h + ndx::KeyLength, static_cast<uint16_t>(image.KeyLength));
    PutLE16(h + ndx::MaxKeys, static_cast<uint16_t>(maxKeys));
    PutLE16(h + ndx::KeyType, image.Numeric ? 1 : 0);
    PutLE16(h + ndx::EntryBytes, static_cast<uint16_t>(rec));
    h[ndx::Unique] = image.Unique ? 1 : 0;
    std::memcpy(h + ndx::Expression, image.Expression.data(),
                std::min<size_t>(image.Expression.size(), ndx::MaxExpressionChars));
    h[ndx::RebuildMark] = image.RebuildMark ? 1 : 0;
    file.Finish(page);
}

}  // namespace

TSingleKeyFormat SingleKeyFormatOf(const std::string& fileName) {
    const size_t dot = fileName.find_last_of('.');
    // The extension is compared in upper case. Any other extension, or none, is taken as NTX.
    return dot != std::string::npos && UpperAscii(fileName.substr(dot)) == ".NDX" ? TSingleKeyFormat::Ndx
                                                                                  : TSingleKeyFormat::Ntx;
}

int MaxSingleKeyLength(TSingleKeyFormat format) { return format == TSingleKeyFormat::Ntx ? 250 : 100; }

TSingleKeyImage ReadSingleKeyFile(const std::string& fileName) {
    TReader reader(fileName, ReadWhole(fileName));
    TSingleKeyImage image =
        SingleKeyFormatOf(fileName) == TSingleKeyFormat::Ndx ? ReadNdx(reader, true) : ReadNtx(reader, true);
    // Equal neighbouring keys pass. Text keys are compared bytewise, while numeric NDX keys are
    // compared as doubles.
    for (size_t i = 1; i < image.Entries.size(); ++i) {
        const std::string& a = image.Entries[i - 1].first;
        const std::string& b = image.Entries[i].first;
        const bool inOrder = image.Numeric ? LittleEndianDouble(a) <= LittleEndianDouble(b) : a <= b;
        if (!inOrder) reader.Damaged("key " + std::to_string(i) + " in key order is below the key before it");
    }
    return image;
}

// Reads only the header page; the returned image has no entries.
TSingleKeyImage ReadSingleKeyHeader(const std::string& fileName) {
    if (SingleKeyFormatOf(fileName) == TSingleKeyFormat::Ndx) {
        TReader reader(fileName, ReadStart(fileName, kNdxBlock));
        return ReadNdx(reader, false);
    }
    TReader reader(fileName, ReadStart(fileName, kNtxPage));
    return ReadNtx(reader, false);
}

void WriteSingleKeyFile(const std::string& fileName, const TSingleKeyImage& image) {
    size_t at = 0;
    // Entries go to the writer in stored order, so they must already be in key order.
    WriteSingleKeyFile(fileName, image, image.Entries.size(), [&](std::string& key, uint32_t& recNo) {
        if (at == image.Entries.size()) return false;
        key = image.Entries[at].first;
        recNo = image.Entries[at++].second;
        return true;
    });
}

void WriteSingleKeyFile(const std::string& fileName, const TSingleKeyImage& image, size_t count,
                        const TSingleKeyEntries& next) {
    // A copy renamed into place: a process killed meanwhile leaves the old
    // file, which still carries its rebuild mark. (No sync to the disk: the
    // table's own writes are not synced either.)
    const std::string temp = fileName + ".NEW";
    {
        // The inner scope closes the stream before the rename.
        TPageWriter file(temp);
        if (image.Format == TSingleKeyFormat::Ndx) EncodeNdx(image, count, next, file);
        else EncodeNtx(image, count, next, file);
    }
    // On failure, the temporary file is left where it is and the old index stays untouched.
    if (std::rename(temp.c_str(), fileName.c_str()) != 0)
        throw EKalverinError("Cannot rename \"" + temp + "\" to \"" + fileName + "\": " + std::strerror(errno));
}

void WriteSingleKeyRebuildMark(const std::string& fileName, TSingleKeyFormat format, bool marked) {
    std::fstream file(fileName, std::ios::binary | std::ios::in | std::ios::out);
    // A missing file, or one too short to hold the mark, is left alone without an error.
    if (!file) return;
    file.seekg(0, std::ios::end);
    // The position is measured at the end of the file, which is where the seekg before this line
    // put it.
    if (static_cast<uint64_t>(file.tellg()) <= MarkOffset(format)) return;
    file.seekp(static_cast<std::streamoff>(MarkOffset(format)));
    const char value = marked ? 1 : 0;
    file.write(&value, 1);
    file.flush();
    if (!file) throw EKalverinError("Cannot write the rebuild mark of index file \"" + fileName + "\"");
}

}  // namespace kalverin
