/*
 * Reads and writes a dBASE production index (.MDX) in its file layout: a header area made of the
 * file header and the tag table, then for each tag a header block and its tree, in 1024-byte
 * blocks of two pages each. Create and AddIndex build that layout, Open reads it back and reports
 * damage wherever a count, length or page number does not fit the file, and ZapIndex lays every
 * tag out anew with an empty root. ReadNode and EncodeNode convert between a block and a
 * TIndexNode, and AllocateNode appends blocks at the header's page count. Changes to the file
 * header and the index headers are only flagged in FHeaderDirty and FIndexHeaderDirty until
 * WriteHeaders writes them.
 */
#include "dbf/index/MDXFile.h"

#include <cstring>

#include "base/CodePage.h"
#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/codec/DBFBytes.h"

namespace kalverin {

namespace L = mdxlayout;

namespace {

// Cuts `s` to `width` bytes, or pads it with zero bytes up to `width`: "ABC" at width 5 gives
// "ABC\0\0".
std::string ZeroPadded(const std::string& s, size_t width) {
    std::string out = s.substr(0, std::min(s.size(), width));
    out.resize(width, '\0');
    return out;
}
// The text before the first zero byte, or the whole string when it has none (find gives npos, so
// the min picks size()).
std::string UpToZero(const std::string& s) { return s.substr(0, std::min(s.find('\0'), s.size())); }

}  // namespace

// The version sets the tag entry size, and MaxTags, NameWidth and FirstDataPage all follow from
// that version later.
TMDXFile::TMDXFile(bool version3) : TDBFIndexFile(version3 ? TIndexFlavor::MdxV3 : TIndexFlavor::MdxV2) {
    FHeader.MdxVersion = version3 ? 3 : 2;
    FHeader.TagSize = version3 ? L::TagSizeV3 : L::TagSizeV2;
}

// Counts how many tag entries fit between the tag table's start and the first data page, keeps one
// slot back for the reserved entry, and never allows more than 48.
size_t TMDXFile::MaxTags() const {
    // The tag table has one reserved slot before the tags.
    size_t slots = (FirstDataPage() * L::PageBytes - L::TagTable) / FHeader.TagSize;
    return std::min<size_t>(48, slots - 1);
}

// Blocks that AllocateNode has handed out but nobody has written yet lie past the stream's end, so
// the header's page count also bounds what counts as inside the file.
uint64_t TMDXFile::KnownEnd() {
    return std::max<uint64_t>(StreamSize(), static_cast<uint64_t>(FHeader.NumPages) * L::PageBytes);
}

// Every field is little-endian in a zero-filled buffer, and the tag marker is always 2. Created
// and Updated must hold at least three bytes.
std::string TMDXFile::EncodeHeader() const {
    std::string b(L::HeaderBytes, '\0');
    b[L::Version] = static_cast<char>(FHeader.MdxVersion);
    std::memcpy(&b[L::Created], FHeader.Created.data(), 3);
    std::memcpy(&b[L::FileName], ZeroPadded(FHeader.FileName, L::FileNameBytes).data(), L::FileNameBytes);
    PutLE16(&b[L::BlockSize], FHeader.BlockSize);
    PutLE16(&b[L::BlockAdder], FHeader.BlockAdder);
    b[L::ProductionFlag] = static_cast<char>(FHeader.ProdFlag);
    b[L::TagSlots] = static_cast<char>(FHeader.NumTags);
    b[L::TagSize] = static_cast<char>(FHeader.TagSize);
    PutLE16(&b[L::TagsUsed], FHeader.TagsUsed);
    b[L::TagMarker] = 2;
    b[L::Language] = static_cast<char>(FHeader.Language);
    PutLE32(&b[L::PageCount], FHeader.NumPages);
    PutLE32(&b[L::FreePage], FHeader.FreePage);
    PutLE32(&b[L::BlockFree], FHeader.BlockFree);
    std::memcpy(&b[L::Updated], FHeader.Updated.data(), 3);
    return b;
}

// The name width depends on the version, so the key format, the fixed 2 and the key type sit at
// offsets counted from the end of the name.
std::string TMDXFile::EncodeTag(int index) const {
    std::string b(FHeader.TagSize, '\0');
    const TIndexHeader& ih = FIndexHeaders.at(index);
    PutLE32(&b[L::TagHeaderPage], FTags.at(index).HeaderPos);
    std::memcpy(&b[L::TagName], ZeroPadded(FTags.at(index).Name, NameWidth()).data(), NameWidth());
    const size_t info = L::TagName + NameWidth();
    b[info + L::TagKeyFormat] = static_cast<char>(ih.KeyFormat);
    b[info + L::TagFixed] = 2;
    b[info + L::TagKeyType] = ih.KeyType;
    return b;
}

std::string TMDXFile::EncodeIndexHeader(int index) const {
    const TIndexHeader& ih = FIndexHeaders.at(index);
    std::string b(L::TagHeaderBytes, '\0');
    PutLE32(&b[L::RootPage], ih.RootPage);
    PutLE32(&b[L::TreePages], ih.NumPages);
    b[L::KeyFormat] = static_cast<char>(ih.KeyFormat);
    b[L::KeyType] = ih.KeyType;
    PutLE16(&b[L::HeaderMagic], L::HeaderMagicValue);
    PutLE16(&b[L::KeyLength], ih.KeyLen);
    PutLE16(&b[L::MaxKeys], ih.MaxNumKeys);
    PutLE16(&b[L::KeyRecordBytes], ih.KeyRecLen);
    b[L::HeaderVersion] = static_cast<char>(ih.Version);
    b[L::PrimaryMark] = static_cast<char>(ih.PrimaryMark);
    b[L::Unique] = static_cast<char>(ih.Unique);
    std::memcpy(&b[L::Expression], ZeroPadded(ih.Expression, L::ExpressionBytes).data(), L::ExpressionBytes);
    b[L::KeyExists] = static_cast<char>(ih.KeyExist);
    PutLE32(&b[L::FirstBlock], ih.FirstBlock);
    PutLE32(&b[L::LastBlock], ih.LastBlock);
    std::memcpy(&b[L::HeaderUpdated], ih.Updated.data(), 3);
    return b;
}

// The entry goes into slot `index` of the tag table, and the offset comes from the tag entry size.
void TMDXFile::WriteTag(int index, const char* error) {
    std::string tag = EncodeTag(index);
    WriteAt(L::TagEntryAt(FHeader.TagSize, static_cast<size_t>(index)), tag.data(), tag.size(), error);
}

// The file name is the table name converted to the table's code page and cut to 8 bytes. The page
// count starts at the first data page, so the first tag's header block comes straight after the
// header area.
void TMDXFile::Create(const std::string& fileName, const TIndexTableInfo& table,
                      const std::vector<std::pair<int, std::string>>& indexFields) {
    FTable = table;
    FTags.clear();
    FIndexHeaders.clear();
    FIndexHeaderDirty.clear();
    OpenStream(fileName, true);
    FHeader.Created = FHeader.Updated = Today3();
    FHeader.FileName = TCodePage::Get(table.CodePage)->FromUtf8(table.TableName).substr(0, 8);
    FHeader.TagsUsed = 0;
    FHeader.NumPages = FirstDataPage();
    FHeader.FreePage = FHeader.BlockFree = 0;
    std::string area(static_cast<size_t>(FirstDataPage()) * L::PageBytes, '\0');
    std::string header = EncodeHeader();
    std::memcpy(area.data(), header.data(), header.size());
    // The reserved entry before the tags starts the table's thread of tags at tag 1.
    area[L::TagTable + L::TagName + NameWidth() + L::TagRight] = 1;
    // Writes the whole header area at once, zero bytes past the header and the reserved entry, so
    // that unused tag slots read as empty.
    WriteAt(0, area.data(), area.size(), "Write header exception");
    // Each listed field gets a tag whose expression is the field's own name.
    for (const auto& [fieldNo, name] : indexFields) AddIndex(fieldNo, name, FTable.Fields.at(fieldNo).Name);
    Flush();
    // An empty index agrees with any new table: the file is left unmarked.
    Settle();
}

void TMDXFile::AddIndex(int fieldNo, const std::string& rawName, const std::string& expression, bool candidate) {
    const TIndexFieldInfo& field = FTable.Fields.at(fieldNo);
    // A blank name falls back to the field name; either way it is trimmed, upper-cased and cut to
    // the tag name width before the duplicate check.
    std::string name = UpperAscii(Trim(rawName).empty() ? field.Name : Trim(rawName)).substr(0, NameWidth());
    if (GetIndexNo(name) >= 0) throw EKalverinError(FormatMessage("Index %s already exists", {name}));
    if (FTags.size() + 1 > MaxTags())
        throw EKalverinError("Too much indexes: index file \"" + FFileName + "\" holds " + std::to_string(MaxTags()) +
                             " tags, tag " + name + " would be one more");

    TIndexTag tag;
    tag.Name = name;
    tag.Expression = UpperAscii(expression);
    std::vector<std::string> names;
    for (const auto& f : FTable.Fields) names.push_back(f.Name);
    tag.Expr = TDBFExpressionValue::Parse(expression, names);
    // AddIndex reads the key type and length from the tag only after ShapeTag has run, so ShapeTag
    // must come first.
    ShapeTag(tag);
    if (tag.Expr.BuildsText() && tag.KeyLength > kMaxTextKeyLength)
        throw EKalverinError("Key of " + std::to_string(tag.KeyLength) +
                             " bytes is too long for an MDX index (at most " + std::to_string(kMaxTextKeyLength) +
                             "): tag " + name + " of index file \"" + FFileName + "\"");
    tag.IsCandidate = candidate;
    const char keyType = tag.KeyType;
    const int keyLen = tag.KeyLength;
    // Sets the rebuild mark before it touches any page.
    SetRebuildMark();
    // Takes four pages at the page count: the header block at HeaderPos and the root block two
    // pages later. Example: a new version 3 file has 6 pages, so the header goes at page 6, the
    // root at page 8, and the page count becomes 10.
    tag.HeaderPos = FHeader.NumPages;
    tag.Sound = true;  // an empty tree
    FHeader.NumPages += 2;
    tag.Root = FHeader.NumPages;
    FHeader.NumPages += 2;

    TIndexHeader ih;
    ih.RootPage = tag.Root;
    ih.KeyType = keyType;
    ih.KeyLen = static_cast<uint16_t>(keyLen);
    // A block holds as many (pointer, key) records as fit after the node's fixed bytes.
    ih.MaxNumKeys = static_cast<uint16_t>((kBlockBytes - L::NodeOverhead) / (keyLen + L::EntryKey));
    ih.KeyRecLen = static_cast<uint16_t>(keyLen + L::EntryKey);
    // A key the expression calculates is marked as such; 0x10 means the
    // key is a field's value.
    if (tag.Expr.BuildsText() || tag.Expr.DbfExpression != TDBFExpression::deNONE) ih.KeyFormat = 0x00;
    ih.Expression = TCodePage::Get(FTable.CodePage)->FromUtf8(tag.Expression);
    ih.PrimaryMark = candidate ? 1 : 0;
    // The root is the tag's only block so far, so the chain that AllocateNode extends through
    // LastBlock starts there.
    ih.FirstBlock = ih.LastBlock = tag.Root;
    ih.Updated = Today3();

    FTags.push_back(tag);
    FIndexHeaders.push_back(ih);
    // The header is written just below, so it starts out clean.
    FIndexHeaderDirty.push_back(false);
    int index = static_cast<int>(FTags.size()) - 1;
    FHeader.TagsUsed = static_cast<uint16_t>(FTags.size());
    WriteTag(index, "Write MDX tag exception");
    // Writes two blocks of 2048 bytes from HeaderPos, which covers the header block and also the
    // root block. The root therefore reads as an empty leaf, with key count zero and no pointer
    // after its entries.
    std::string blocks(2 * kBlockBytes, '\0');
    std::string header = EncodeIndexHeader(index);
    std::memcpy(blocks.data(), header.data(), header.size());
    WriteAt(static_cast<uint64_t>(tag.HeaderPos) * L::PageBytes, blocks.data(), blocks.size(),
            "TIndexHeader size exception");
    // Writes the file header again so that the new TagsUsed and page count reach the file.
    std::string fileHeader = EncodeHeader();
    WriteAt(0, fileHeader.data(), fileHeader.size(), "Write header exception");
}

// The name is normalised the same way as in AddIndex, so a lookup finds the tag as it was stored.
void TMDXFile::DeleteIndex(const std::string& rawName) {
    std::string name = UpperAscii(Trim(rawName)).substr(0, NameWidth());
    int index = GetIndexNo(name);
    if (index < 0) throw EKalverinError(FormatMessage("Index %s not found", {name}));
    SetRebuildMark();
    // Pending nodes are written and the node cache is dropped before the tag numbers after `index`
    // shift down by one. The deleted tag's pages stay in the file, since the page count is
    // unchanged.
    Flush();
    DropCachedNodes();
    FTags.erase(FTags.begin() + index);
    FIndexHeaders.erase(FIndexHeaders.begin() + index);
    FIndexHeaderDirty.erase(FIndexHeaderDirty.begin() + index);
    FHeader.TagsUsed = static_cast<uint16_t>(FTags.size());
    // Rewrites every entry from `index` on into the slot below it, then zeroes the slot that is
    // now past the last tag.
    for (int i = index; i < static_cast<int>(FTags.size()); ++i) WriteTag(i, "Write MDX tag exception");
    std::string empty(FHeader.TagSize, '\0');
    WriteAt(L::TagEntryAt(FHeader.TagSize, FTags.size()), empty.data(), empty.size(), "Write MDX tag exception");
    FHeaderDirty = true;
    WriteHeaders();
}

void TMDXFile::Open(const std::string& fileName, const TIndexTableInfo& table) {
    FTable = table;
    FTags.clear();
    FIndexHeaders.clear();
    FIndexHeaderDirty.clear();
    OpenStream(fileName, false);
    std::string b(L::HeaderBytes, '\0');
    ReadAt(0, b.data(), b.size(), "TMDXFile.Open exception");
    FHeader.MdxVersion = static_cast<uint8_t>(b[L::Version]);
    FHeader.Created = b.substr(L::Created, 3);
    FHeader.FileName = UpToZero(b.substr(L::FileName, L::FileNameBytes));
    FHeader.BlockSize = static_cast<uint16_t>(GetLE16(&b[L::BlockSize]));
    FHeader.BlockAdder = static_cast<uint16_t>(GetLE16(&b[L::BlockAdder]));
    FHeader.ProdFlag = static_cast<uint8_t>(b[L::ProductionFlag]);
    FHeader.NumTags = static_cast<uint8_t>(b[L::TagSlots]);
    FHeader.TagSize = static_cast<uint8_t>(b[L::TagSize]);
    FHeader.TagsUsed = static_cast<uint16_t>(GetLE16(&b[L::TagsUsed]));
    FHeader.Language = static_cast<uint8_t>(b[L::Language]);
    FHeader.NumPages = GetLE32(&b[L::PageCount]);
    FHeader.FreePage = GetLE32(&b[L::FreePage]);
    FHeader.BlockFree = GetLE32(&b[L::BlockFree]);
    FHeader.Updated = b.substr(L::Updated, 3);
    // The flavor follows the version byte in the file, not the one given to the constructor.
    FFlavor = FHeader.MdxVersion == 3 ? TIndexFlavor::MdxV3 : TIndexFlavor::MdxV2;
    if (FHeader.TagSize != (FHeader.MdxVersion == 3 ? L::TagSizeV3 : L::TagSizeV2))
        Damaged("tag size " + std::to_string(FHeader.TagSize) + " does not fit version " +
                std::to_string(FHeader.MdxVersion));
    if (FHeader.TagsUsed > MaxTags()) Damaged(std::to_string(FHeader.TagsUsed) + " tags in use");
    uint64_t end = StreamSize();
    // A page count past the end of the file (a damaged header) would put the
    // next node that far out, and the node cache would grow to reach it: new
    // nodes go at the file's end (a whole block of two pages).
    const uint64_t endPages = (end + 1023) / 1024 * 2;
    // The page count is only pulled back when the file reaches the first data page, so a file
    // shorter than its header area keeps the count it claims.
    if (FHeader.NumPages > endPages && endPages >= FirstDataPage()) FHeader.NumPages = static_cast<uint32_t>(endPages);
    std::vector<std::string> names;
    for (const auto& f : FTable.Fields) names.push_back(f.Name);
    for (int i = 0; i < FHeader.TagsUsed; ++i) {
        std::string t(FHeader.TagSize, '\0');
        ReadAt(L::TagEntryAt(FHeader.TagSize, static_cast<size_t>(i)), t.data(), t.size(),
               "TMDXFile.Open tag exception");
        TIndexTag tag;
        tag.HeaderPos = GetLE32(&t[L::TagHeaderPage]);
        tag.Name = Trim(UpToZero(t.substr(L::TagName, NameWidth())));
        // The tag's header page must lie in the data area and its whole header must lie inside the
        // file before it is read.
        if (tag.HeaderPos < FirstDataPage() ||
            static_cast<uint64_t>(tag.HeaderPos) * L::PageBytes + L::TagHeaderBytes > end)
            Damaged("tag " + tag.Name + " points at page " + std::to_string(tag.HeaderPos));
        std::string h(L::TagHeaderBytes, '\0');
        ReadAt(static_cast<uint64_t>(tag.HeaderPos) * L::PageBytes, h.data(), h.size(), "TIndexHeader exception");
        TIndexHeader ih;
        ih.RootPage = GetLE32(&h[L::RootPage]);
        ih.NumPages = GetLE32(&h[L::TreePages]);
        ih.KeyFormat = static_cast<uint8_t>(h[L::KeyFormat]);
        ih.KeyType = h[L::KeyType];
        ih.KeyLen = static_cast<uint16_t>(GetLE16(&h[L::KeyLength]));
        ih.MaxNumKeys = static_cast<uint16_t>(GetLE16(&h[L::MaxKeys]));
        ih.KeyRecLen = static_cast<uint16_t>(GetLE16(&h[L::KeyRecordBytes]));
        ih.Version = static_cast<uint8_t>(h[L::HeaderVersion]);
        ih.PrimaryMark = static_cast<uint8_t>(h[L::PrimaryMark]);
        ih.Unique = static_cast<uint8_t>(h[L::Unique]);
        ih.Expression = UpToZero(h.substr(L::Expression, L::ExpressionBytes));
        ih.KeyExist = static_cast<uint8_t>(h[L::KeyExists]);
        ih.FirstBlock = GetLE32(&h[L::FirstBlock]);
        ih.LastBlock = GetLE32(&h[L::LastBlock]);
        ih.Updated = h.substr(L::HeaderUpdated, 3);
        tag.Expression = TCodePage::Get(FTable.CodePage)->ToUtf8(ih.Expression);
        tag.Expr = TDBFExpressionValue::Parse(tag.Expression, names);
        tag.KeyType = ih.KeyType;
        tag.KeyLength = ih.KeyLen;
        // Descending comes from bit 0x08 of the key format. Unique comes from bit 0x40 or the
        // header's unique byte, and candidate only from a primary mark of exactly 1.
        tag.IsDesc = (ih.KeyFormat & 0x08) != 0;
        tag.IsUnique = (ih.KeyFormat & 0x40) != 0 || ih.Unique != 0;
        tag.IsCandidate = ih.PrimaryMark == 1;
        tag.Root = ih.RootPage;
        if (tag.Expr.BuildsText() && tag.KeyType != 'C')
            Damaged("index " + tag.Name + " has key type " + std::string(1, tag.KeyType) + " for expression " +
                    tag.Expression);
        // The key length must match what the expression or the field produces now, and each record
        // must be the key plus the 4-byte pointer.
        const int expected = tag.Expr.BuildsText()
                                 ? tag.Expr.TextWidth(FTable.Fields)
                                 : IndexKeyLengthFor(FFlavor, tag.KeyType, FTable.Fields.at(tag.Expr.FieldNo).Length);
        if (ih.KeyLen == 0 || ih.KeyLen != expected || ih.KeyRecLen != ih.KeyLen + 4)
            Damaged("index " + tag.Name + " has key length " + std::to_string(ih.KeyLen) + " (entry " +
                    std::to_string(ih.KeyRecLen) + "), the field needs " + std::to_string(expected));
        // The record limit is worked out again from the key length rather than read from the file,
        // so ReadNode's count check does not depend on that stored value.
        ih.MaxNumKeys = static_cast<uint16_t>((kBlockBytes - L::NodeOverhead) / (ih.KeyLen + L::EntryKey));
        if (ih.RootPage < FirstDataPage() || static_cast<uint64_t>(ih.RootPage) * L::PageBytes + kBlockBytes > end)
            Damaged("index " + tag.Name + " has its root at page " + std::to_string(ih.RootPage));
        FTags.push_back(tag);
        FIndexHeaders.push_back(ih);
        FIndexHeaderDirty.push_back(false);
    }
    // Everything read matches the file, so nothing is dirty.
    FHeaderDirty = false;
    ReadRebuildMark();
}

void TMDXFile::CheckNodePointer(uint32_t block, uint32_t from) {
    // A pointer must name a whole block that starts in the data area and ends within the known
    // end.
    if (block < FirstDataPage() || static_cast<uint64_t>(block) * L::PageBytes + kBlockBytes > KnownEnd())
        Damaged("node at page " + std::to_string(from) + " points at page " + std::to_string(block));
}

TIndexNode::TPtr TMDXFile::ReadNode(int index, uint32_t pos) {
    // A position inside the header area is an error of the caller and is thrown as such; a block
    // past the end counts as damage in the file.
    if (pos < FirstDataPage())
        throw EKalverinError(FormatMessage("SeekBlock error: BlockNo %d", {std::to_string(pos)}) + " (index file \"" +
                             FFileName + "\")");
    if (static_cast<uint64_t>(pos) * L::PageBytes + kBlockBytes > StreamSize())
        Damaged("node at page " + std::to_string(pos) + " lies past the end of the file");
    std::string b(kBlockBytes, '\0');
    ReadAt(static_cast<uint64_t>(pos) * L::PageBytes, b.data(), b.size(), "Read FPageSize exception");
    const TIndexHeader& ih = FIndexHeaders.at(index);
    uint32_t count = GetLE32(&b[L::NodeKeyCount]);
    if (count > ih.MaxNumKeys)
        Damaged("node at page " + std::to_string(pos) + " holds " + std::to_string(count) + " keys, more than " +
                std::to_string(ih.MaxNumKeys));
    TIndexNode::TPtr node = MakeNode(index);
    node->Pos = pos;
    node->PrevBlock = GetLE32(&b[L::NodePrevBlock]);
    size_t recLen = ih.KeyRecLen;
    // The word after the last record tells the two kinds apart: zero in a leaf, and the rightmost
    // child in a branch.
    uint32_t after = GetLE32(&b[L::NodeEntries + count * recLen]);
    node->Leaf = after == 0;
    for (uint32_t i = 0; i < count; ++i) {
        size_t at = L::NodeEntries + i * recLen;
        uint32_t ptr = GetLE32(&b[at]);
        // The pointer is passed as both Ptr and RecNo. A leaf's RecNo() reads Ptr anyway, and a
        // branch's RecNos get the child block, since MDX branches store no record number of their
        // own.
        node->Append(std::string_view(b).substr(at + L::EntryKey, ih.KeyLen), ptr, ptr);
        if (!node->Leaf) CheckNodePointer(ptr, pos);
    }
    if (!node->Leaf) {
        CheckNodePointer(after, pos);
        node->HasRightmost = true;
        // The rightmost child becomes an extra entry with an all-zero key, flagged by
        // HasRightmost, so Count() is one more than the keys in the block.
        node->Append({}, after, 0);
    }
    return node;
}

void TMDXFile::EncodeNode(int index, const TIndexNode& node, char* b, bool inPlace) {
    TIndexHeader& ih = FIndexHeaders.at(index);
    // The rightmost entry is no key record; it is written as the trailing pointer instead.
    size_t keys = node.Count() - (node.HasRightmost ? 1 : 0);
    const size_t recLen = ih.KeyRecLen;
    // A leaf written here before keeps the records of its unchanged entries;
    // the bytes past its new end that held records become zero again.
    size_t from = 0;
    // Only a leaf last encoded in layout 0 with the same key length can keep its bytes. `b` must
    // then hold the block as it was written, because the old key count is read from it.
    if (inPlace && node.Leaf && !node.HasRightmost && node.KeyLen == ih.KeyLen && node.EncodedLayout == 0) {
        from = std::min(node.Clean, keys);
        size_t oldEnd =
            std::min<size_t>(kBlockBytes, L::NodeEntries + GetLE32(&b[L::NodeKeyCount]) * recLen + L::EntryKey);
        size_t end = L::NodeEntries + keys * recLen;
        if (oldEnd > end) std::memset(b + end, 0, oldEnd - end);
    } else if (inPlace) {
        std::memset(b, 0, kBlockBytes);
    }
    PutLE32(&b[L::NodeKeyCount], static_cast<uint32_t>(keys));
    PutLE32(&b[L::NodePrevBlock], node.PrevBlock);
    // Entries are (pointer, key) records side by side; integer keys get a
    // loop with a fixed copy size, since this runs for every written node.
    const size_t copy = std::min<size_t>(ih.KeyLen, node.KeyLen);
    const char* key = node.Keys + from * node.KeyLen;
    char* at = b + L::NodeEntries + from * recLen;
    if (copy == 4) {
        for (size_t i = from; i < keys; ++i, at += recLen, key += 4) {
            PutLE32(&at[0], node.Ptrs[i]);
            std::memcpy(at + L::EntryKey, key, 4);
        }
    } else {
        for (size_t i = from; i < keys; ++i, at += recLen, key += node.KeyLen) {
            PutLE32(&at[0], node.Ptrs[i]);
            std::memcpy(at + L::EntryKey, key, copy);
        }
    }
    // A leaf leaves this word as zero, which is what ReadNode takes as the leaf marker.
    if (node.HasRightmost) PutLE32(&b[L::NodeEntries + keys * recLen], node.LastPtr());
    node.Clean = node.Count();
    // Branches get layout -1, so the next in-place encode of a branch clears the whole block and
    // writes every entry.
    node.EncodedLayout = node.Leaf ? 0 : -1;
    // The first time a key is written, the index header records that keys exist and is flagged for
    // WriteHeaders.
    if (keys > 0 && ih.KeyExist == 0) {
        ih.Version = 2;
        ih.KeyExist = 1;
        FIndexHeaderDirty.at(index) = true;
    }
}

uint32_t TMDXFile::AllocateNode(int index, uint32_t& prevBlock) {
    TIndexHeader& ih = FIndexHeaders.at(index);
    // New blocks always go at the page count and take two pages. `prevBlock` receives the tag's
    // previous last block, so the tag's blocks form a chain through PrevBlock.
    uint32_t block = FHeader.NumPages;
    FHeader.NumPages += 2;
    ih.NumPages += 2;
    prevBlock = ih.LastBlock;
    ih.LastBlock = block;
    FHeaderDirty = true;
    FIndexHeaderDirty.at(index) = true;
    return block;
}

// A full branch holds MaxNumKeys keys plus its keyless rightmost pointer entry, and this count
// covers both.
size_t TMDXFile::MaxEntries(int index) const { return FIndexHeaders.at(index).MaxNumKeys + 1u; }

bool TMDXFile::RangeOverflows(int index, const TIndexNode& node, size_t from, size_t to) const {
    // The keyless rightmost entry is left out of the count only when the range reaches the node's
    // end.
    size_t keys = to - from - (node.HasRightmost && to == node.Count() ? 1 : 0);
    return keys > FIndexHeaders.at(index).MaxNumKeys;
}

// Example: 10 entries with an insert at 3 gives s = 6, and 3 < 6, so 7 stay left. An insert at 8
// leaves 6 left. An insert at 10, past the end, leaves all 10 left.
size_t TMDXFile::SplitLeftCount(size_t count, size_t pos) const {
    size_t s = pos < count ? count / 2 + 1 : count;
    return pos < s ? s + 1 : s;
}

// The tag and its header change together; the header reaches the file at the next WriteHeaders.
void TMDXFile::SetRoot(int index, uint32_t pos) {
    FTags.at(index).Root = pos;
    FIndexHeaders.at(index).RootPage = pos;
    FIndexHeaderDirty.at(index) = true;
}

void TMDXFile::WriteHeaders() {
    // Only flagged headers are written, and each flag is cleared once its bytes are out.
    for (size_t i = 0; i < FIndexHeaders.size(); ++i) {
        if (!FIndexHeaderDirty[i]) continue;
        std::string h = EncodeIndexHeader(static_cast<int>(i));
        WriteAt(static_cast<uint64_t>(FTags[i].HeaderPos) * L::PageBytes, h.data(), h.size(),
                "TIndexHeader size exception");
        FIndexHeaderDirty[i] = false;
    }
    if (FHeaderDirty) {
        std::string h = EncodeHeader();
        WriteAt(0, h.data(), h.size(), "Write header exception");
        FHeaderDirty = false;
    }
}

std::vector<std::pair<uint64_t, uint64_t>> TMDXFile::StructureRanges() {
    // ZapIndex lays every tag out anew after the file header and the tag
    // table; Open reads those and each tag's header page.
    std::vector<std::pair<uint64_t, uint64_t>> ranges{{0, static_cast<uint64_t>(FirstDataPage()) * L::PageBytes}};
    // One page per tag header: the ranges are (offset, length) pairs.
    for (const TIndexTag& tag : FTags)
        ranges.emplace_back(static_cast<uint64_t>(tag.HeaderPos) * L::PageBytes, L::PageBytes);
    return ranges;
}

void TMDXFile::ZapIndex() {
    // The mark is set and the cache dropped before any tag moves, because every tree is thrown
    // away.
    SetRebuildMark();
    DropCachedNodes();
    uint32_t page = FirstDataPage();
    for (size_t i = 0; i < FTags.size(); ++i) {
        TIndexTag& tag = FTags[i];
        TIndexHeader& ih = FIndexHeaders[i];
        // Each tag takes four pages again, header then root. Example: with two version 3 tags, the
        // headers go at pages 6 and 10, the roots at 8 and 12, and the page count ends at 14.
        tag.HeaderPos = page;
        tag.Root = page + 2;
        page += 4;
        ih.RootPage = ih.FirstBlock = ih.LastBlock = tag.Root;
        ih.NumPages = 2;
        // Version 1 with no keys marks each tree as empty, so EncodeNode flags the header again
        // once keys are written.
        ih.Version = 1;
        ih.KeyExist = 0;
        WriteTag(static_cast<int>(i), "Write MDX index tags exception");
        std::string h = EncodeIndexHeader(static_cast<int>(i));
        WriteAt(static_cast<uint64_t>(tag.HeaderPos) * L::PageBytes, h.data(), h.size(),
                "Write MDX index headers exception");
        // Zeroes the rest of both blocks, so each root reads as an empty leaf.
        std::string rest(2 * kBlockBytes - h.size(), '\0');
        WriteAt(static_cast<uint64_t>(tag.HeaderPos) * L::PageBytes + h.size(), rest.data(), rest.size(),
                "Write MDX root pages exception");
        FIndexHeaderDirty[i] = false;
    }
    FHeader.NumPages = page;
    FHeader.FreePage = FHeader.BlockFree = 0;
    FHeader.Updated = Today3();
    std::string h = EncodeHeader();
    WriteAt(0, h.data(), h.size(), "Write MDX header exception");
    FHeaderDirty = false;
    // Anything past the new layout, including old tree blocks, is cut away.
    TruncateFile(static_cast<uint64_t>(page) * L::PageBytes);
    MarkAllSound();
}

}  // namespace kalverin
