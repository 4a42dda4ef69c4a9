/*
 * Keeps a compound index file. It starts with a header block and a tag directory, a tree whose
 * keys are upper-case tag names and whose record numbers are tag header positions; each tag has
 * its own header block and tree. Index -1 stands for the directory and other indexes for FTags
 * entries, with FTagHeaders kept parallel to FTags. Create or Open must run first, filling FTable,
 * FDirectory and the tag lists that ReadNode, EncodeNode and the size checks use. New nodes are
 * only appended at FFileEnd; ZapIndex rewrites the directory and an empty root per tag, then
 * truncates the file.
 */
#include "dbf/index/CDXFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/CodePage.h"
#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/codec/DBFBytes.h"
#include "dbf/index/CDXLeafCodec.h"
#include "dbf/index/KeyBytes.h"

namespace kalverin {

namespace L = cdxlayout;

// The directory behaves as a tag with C keys the length of a tag name, rooted in the block right
// after the file header.
TCDXFile::TCDXFile() : TDBFIndexFile(TIndexFlavor::Cdx) {
    FDirectory.Name = "";
    FDirectory.KeyType = 'C';
    FDirectory.KeyLength = L::TagNameBytes;
    FDirectory.Root = kHeaderBytes;
}

// C tags pad keys with spaces; other tags and the directory (index -1) pad with zeros.
char TCDXFile::FillByte(int index) const { return index >= 0 && TagOf(index).KeyType == 'C' ? ' ' : '\0'; }

size_t TCDXFile::LeafBytes(int index, const TIndexNode& node, size_t from, size_t to) const {
    return TCDXLeafCodec::PackedBytes(node, TagOf(index).KeyLength, FillByte(index), from, to);
}

size_t TCDXFile::MaxEntries(int index) const {
    // A compact leaf entry takes at least three bytes; branch entries hold whole keys.
    size_t leaf = L::LeafRoom / 3;
    // Branch entries take the whole key plus BranchEntryExtra bytes for record number and child
    // pointer.
    size_t branch = L::BranchRoom / (static_cast<size_t>(TagOf(index).KeyLength) + L::BranchEntryExtra);
    // An upper bound on entries per node, from whichever node kind fits more.
    return std::max(leaf, branch);
}

bool TCDXFile::RangeOverflows(int index, const TIndexNode& node, size_t from, size_t to) const {
    int keyLength = TagOf(index).KeyLength;
    // Branch nodes overflow by fixed entry size, leaves by their packed byte count.
    if (!node.Leaf) return (to - from) * (keyLength + L::BranchEntryExtra) > L::BranchRoom;
    return LeafBytes(index, node, from, to) > L::LeafRoom;
}

// An insert inside the node leaves half plus one on the left (10 keys, position 3: 6 left). An
// insert at the end keeps all keys on the left, so ascending inserts leave full nodes behind them.
size_t TCDXFile::SplitLeftCount(size_t count, size_t pos) const { return pos < count ? count / 2 + 1 : count; }

std::string TCDXFile::EncodeHeader(const TCDXHeader& h) const {
    // Starts all zero, so bytes not set below stay zero.
    std::string b(kHeaderBytes, '\0');
    PutLE32(&b[L::RootNode], h.RootNode);
    PutLE32(&b[L::FreeList], h.FreeList);
    PutLE32(&b[L::Version], h.Version);
    PutLE16(&b[L::KeyLength], h.KeyLength);
    b[L::Options] = static_cast<char>(h.Options);
    b[L::Signature] = static_cast<char>(h.Signature);
    b[L::PrimaryMark] = static_cast<char>(h.PrimaryMark);
    PutLE16(&b[L::Descending], h.Desc);
    PutLE16(&b[L::ExpressionLength], h.ExpressionLen);
    PutLE16(&b[L::FilterLength], h.FilterLen);
    PutLE16(&b[L::KeyExpressionLength], h.KeyExprLen);
    // The pool's last byte stays zero: the expression always ends there at the latest.
    std::memcpy(&b[L::KeyPool], h.KeyPool.data(), std::min<size_t>(L::KeyPoolBytes - 1, h.KeyPool.size()));
    return b;
}

TCDXHeader TCDXFile::DecodeHeader(const std::string& b) const {
    TCDXHeader h;
    h.RootNode = GetLE32(&b[L::RootNode]);
    h.FreeList = GetLE32(&b[L::FreeList]);
    h.Version = GetLE32(&b[L::Version]);
    h.KeyLength = static_cast<uint16_t>(GetLE16(&b[L::KeyLength]));
    h.Options = static_cast<uint8_t>(b[L::Options]);
    h.Signature = static_cast<uint8_t>(b[L::Signature]);
    h.PrimaryMark = static_cast<uint8_t>(b[L::PrimaryMark]);
    h.Desc = static_cast<uint16_t>(GetLE16(&b[L::Descending]));
    h.ExpressionLen = static_cast<uint16_t>(GetLE16(&b[L::ExpressionLength]));
    h.FilterLen = static_cast<uint16_t>(GetLE16(&b[L::FilterLength]));
    h.KeyExprLen = static_cast<uint16_t>(GetLE16(&b[L::KeyExpressionLength]));
    // The pool runs from its offset to the end of the block; b must hold at least kHeaderBytes.
    h.KeyPool = b.substr(L::KeyPool);
    return h;
}

std::string TCDXFile::DirectoryKey(const std::string& name) const {
    // Upper-cased, cut to the tag name width and zero-padded: "name" becomes "NAME" followed by
    // zeros.
    std::string key = UpperAscii(name).substr(0, L::TagNameBytes);
    key.resize(L::TagNameBytes, '\0');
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
    FHeader.KeyLength = L::TagNameBytes;
    FHeader.Options = L::DirectoryOptions;
    // The file header and the empty directory root leaf are written together; FFileEnd then points
    // past both.
    std::string area = EncodeHeader(FHeader) + TCDXLeafCodec::EmptyLeaf(L::TagNameBytes);
    WriteAt(0, area.data(), area.size(), "Write CDX header exception");
    FFileEnd = area.size();
    FDirectory.Root = kHeaderBytes;
    MarkAllSound();
    // Each tag's expression is just its field's name.
    for (const auto& [fieldNo, name] : indexFields) AddIndex(fieldNo, name, FTable.Fields.at(fieldNo).Name);
    Flush();
    // An empty index agrees with any new table: the file is left unmarked.
    Settle();
}

void TCDXFile::AddIndex(int fieldNo, const std::string& rawName, const std::string& expression, bool candidate) {
    const TIndexFieldInfo& field = FTable.Fields.at(fieldNo);
    // An empty name takes the field's name. The duplicate check runs after truncation, so names
    // sharing their first TagNameBytes characters collide.
    std::string name = UpperAscii(Trim(rawName).empty() ? field.Name : Trim(rawName)).substr(0, L::TagNameBytes);
    if (GetIndexNo(name) >= 0) throw EKalverinError(FormatMessage("Index %s already exists", {name}));
    std::vector<std::string> names;
    for (const auto& f : FTable.Fields) names.push_back(f.Name);

    TIndexTag tag;
    tag.Name = name;
    tag.Expression = LowerAscii(expression);
    tag.Expr = TDBFExpressionValue::Parse(expression, names);
    ShapeTag(tag);
    if (tag.KeyLength > kMaxKeyLength)
        throw EKalverinError("Key of " + std::to_string(tag.KeyLength) +
                             " bytes is too long for a CDX index (at most " + std::to_string(kMaxKeyLength) +
                             "): tag " + name + " of index file \"" + FFileName + "\"");
    tag.IsCandidate = candidate;
    // The rebuild mark is set before anything is written, so a failure part way leaves the file
    // marked.
    SetRebuildMark();
    // The tag's header is appended at the end of the file, with its empty root in the block after
    // it.
    tag.HeaderPos = static_cast<uint32_t>(FFileEnd);
    tag.Sound = true;  // an empty tree
    tag.Root = tag.HeaderPos + kHeaderBytes;

    TCDXHeader h;
    h.RootNode = tag.Root;
    h.KeyLength = static_cast<uint16_t>(tag.KeyLength);
    h.Options = static_cast<uint8_t>(L::TagOptions | (candidate && FWritesCandidateBit ? kOptionCandidate : 0));
    h.PrimaryMark = candidate ? 1 : 0;
    std::string pool = TCodePage::Get(FTable.CodePage)->FromUtf8(tag.Expression);
    // Both lengths count the expression's terminating zero byte.
    h.ExpressionLen = h.KeyExprLen = static_cast<uint16_t>(pool.size() + 1);
    h.KeyPool = pool + std::string(1, '\0');
    std::string area = EncodeHeader(h) + TCDXLeafCodec::EmptyLeaf(tag.KeyLength);
    WriteAt(FFileEnd, area.data(), area.size(), "Write CDX header exception");
    FFileEnd += area.size();
    FTags.push_back(tag);
    FTagHeaders.push_back(h);
    // The directory entry is keyed by the tag name, with the header position as its record number.
    Add(-1, tag.HeaderPos, DirectoryKey(name));
    Flush();
}

void TCDXFile::DeleteIndex(const std::string& rawName) {
    std::string name = UpperAscii(Trim(rawName)).substr(0, L::TagNameBytes);
    int index = GetIndexNo(name);
    if (index < 0) throw EKalverinError(FormatMessage("Index %s not found", {name}));
    SetRebuildMark();
    // Only the directory entry goes; the tag's header and tree stay in the file as dead bytes.
    Delete(-1, FTags[index].HeaderPos, DirectoryKey(FTags[index].Name));
    Flush();
    FTags.erase(FTags.begin() + index);
    FTagHeaders.erase(FTagHeaders.begin() + index);
    // Cached nodes are dropped because the tag indexes after the deleted one shift down.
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
    // The directory's keys must be tag-name sized, or its entries cannot be read.
    if (FHeader.KeyLength != L::TagNameBytes)
        Damaged("the tag directory has key length " + std::to_string(FHeader.KeyLength) + " instead of " +
                std::to_string(L::TagNameBytes));
    FDirectory.Root = FHeader.RootNode;
    std::vector<std::string> names;
    for (const auto& f : FTable.Fields) names.push_back(f.Name);
    // A damaged directory still names its tags, so that the table opens and
    // a reindex can make the directory anew; until then every use of the
    // file reports the damage.
    std::vector<std::pair<std::string, uint32_t>> entries;
    FFileDamage.clear();
    FDirectory.Sound = false;
    FDirectory.Damage.clear();
    if (std::string damage = TreeDamage(-1); damage.empty()) {
        entries = Dump(-1);
    } else {
        entries = SalvageEntries(-1);
        FFileDamage = FDirectory.Damage;
        std::vector<uint32_t> seen;
        // Salvaged entries can repeat a header position; only the first entry per position is
        // kept.
        std::erase_if(entries, [&](const auto& entry) {
            if (std::find(seen.begin(), seen.end(), entry.second) != seen.end()) return true;
            seen.push_back(entry.second);
            return false;
        });
    }
    for (const auto& [key, headerPos] : entries) {
        // A header position must be block aligned, past the file header and whole within the file.
        if (headerPos % kNodeBytes != 0 || headerPos < kHeaderBytes || headerPos + kHeaderBytes > FFileEnd)
            Damaged("tag header at " + std::to_string(headerPos));
        std::string hb(kHeaderBytes, '\0');
        ReadAt(headerPos, hb.data(), hb.size(), "TCDXFile node exception");
        TCDXHeader h = DecodeHeader(hb);
        TIndexTag tag;
        tag.Name = Trim(key.substr(0, std::min(key.size(), key.find('\0'))));
        // The stored length includes the terminating zero, so one is taken off; the result is
        // capped to the pool and cut again at any earlier zero.
        size_t exprLen = h.ExpressionLen > 0 ? std::min<size_t>(h.ExpressionLen - 1, L::KeyPoolBytes - 1) : 0;
        std::string expr = h.KeyPool.substr(0, exprLen);
        expr = expr.substr(0, std::min(expr.size(), expr.find('\0')));
        tag.Expression = TCodePage::Get(FTable.CodePage)->ToUtf8(expr);
        tag.Expr = TDBFExpressionValue::Parse(tag.Expression, names);
        ShapeTag(tag);
        const int expected = tag.KeyLength;
        // The stored key length must match the one ShapeTag derives from the expression and stay
        // within kMaxKeyLength.
        if (h.KeyLength != expected || expected > kMaxKeyLength)
            Damaged("tag " + tag.Name + " has key length " + std::to_string(h.KeyLength) + ", the field needs " +
                    std::to_string(expected));
        tag.KeyLength = h.KeyLength;
        tag.IsDesc = h.Desc != 0;
        tag.IsUnique = (h.Options & kOptionUnique) != 0;
        // A tag counts as a candidate by either the option bit or the primary mark.
        tag.IsCandidate = (h.Options & kOptionCandidate) != 0 || h.PrimaryMark == 1;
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
    // Positions inside the file header or off a block boundary are refused before any read.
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
    uint32_t attr = GetLE16(&b[L::NodeAttributes]);
    uint32_t count = GetLE16(&b[L::NodeKeyCount]);
    node->Root = (attr & L::RootNodeBit) != 0;
    node->Leaf = (attr & L::LeafNodeBit) != 0;
    node->LeftSibling = static_cast<int32_t>(GetLE32(&b[L::LeftSibling]));
    node->RightSibling = static_cast<int32_t>(GetLE32(&b[L::RightSibling]));
    std::string where = "node at " + std::to_string(pos) + " of tag " + (index < 0 ? "directory" : tag.Name);
    if (!node->Leaf) {
        // The key count is checked against the node's room before any entry is read.
        if (count * (keyLength + L::BranchEntryExtra) > L::BranchRoom)
            Damaged(where + " holds " + std::to_string(count) + " keys, more than a node holds");
        for (uint32_t i = 0; i < count; ++i) {
            size_t at = L::BranchEntries + i * (keyLength + L::BranchEntryExtra);
            // Each branch entry is the key, then a big-endian record number, then a big-endian
            // child position. Every child must be a block inside the file.
            uint32_t child = GetBE32(&b[at + keyLength + 4]);
            if (child < kHeaderBytes || child % kNodeBytes != 0 || child + static_cast<uint64_t>(kNodeBytes) > FFileEnd)
                Damaged(where + " points at " + std::to_string(child));
            node->Append(std::string_view(b).substr(at, keyLength), child, GetBE32(&b[at + keyLength]));
        }
        return node;
    }
    // Leaves are compressed and left to the leaf codec, which returns an error text instead of
    // throwing.
    const std::string error = TCDXLeafCodec::Decode(b, count, keyLength, FillByte(index), *node);
    if (!error.empty()) Damaged(where + " " + error);
    return node;
}

void TCDXFile::EncodeNode(int index, const TIndexNode& node, char* b, bool inPlace) {
    const TIndexTag& tag = TagOf(index);
    size_t keyLength = static_cast<size_t>(tag.KeyLength);
    PutLE16(&b[L::NodeAttributes], (node.Root ? L::RootNodeBit : 0) | (node.Leaf ? L::LeafNodeBit : 0));
    PutLE16(&b[L::NodeKeyCount], static_cast<uint32_t>(node.Count()));
    PutLE32(&b[L::LeftSibling], static_cast<uint32_t>(node.LeftSibling));
    PutLE32(&b[L::RightSibling], static_cast<uint32_t>(node.RightSibling));
    if (!node.Leaf) {
        // When a branch is rewritten in place, the entry area is cleared first, so entries from a
        // fuller earlier version vanish.
        if (inPlace) std::memset(b + L::BranchEntries, 0, kNodeBytes - L::BranchEntries);
        for (size_t i = 0; i < node.Count(); ++i) {
            size_t at = L::BranchEntries + i * (keyLength + L::BranchEntryExtra);
            std::memcpy(&b[at], node.Key(i).data(), std::min(keyLength, node.KeyLen));
            PutBE32(&b[at + keyLength], node.RecNos[i]);
            PutBE32(&b[at + keyLength + 4], node.Ptrs[i]);
        }
        node.Clean = 0;
        node.EncodedLayout = -1;
        return;
    }
    try {
        TCDXLeafCodec::Encode(node, keyLength, FillByte(index), b, inPlace);
    } catch (const EKalverinError& e) {
        throw EKalverinError(std::string(e.what()) + ": node at " + std::to_string(node.Pos) + " of tag " +
                             (index < 0 ? std::string("directory") : TagOf(index).Name) + " in index file \"" +
                             FFileName + "\"");
    }
}

// Nodes are never reused: each one is appended at the end of the file and no previous block is
// reported.
uint32_t TCDXFile::AllocateNode(int, uint32_t& prevBlock) {
    prevBlock = 0;
    uint32_t pos = static_cast<uint32_t>(FFileEnd);
    FFileEnd += kNodeBytes;
    return pos;
}

// The end of the furthest of the directory root, every tag header and every tag root.
uint64_t TCDXFile::KeptEnd() const {
    uint64_t end = FDirectory.Root + static_cast<uint64_t>(kNodeBytes);
    for (const TIndexTag& tag : FTags) {
        end = std::max<uint64_t>(end, tag.HeaderPos + kHeaderBytes);
        end = std::max<uint64_t>(end, tag.Root + kNodeBytes);
    }
    return end;
}

std::vector<std::pair<uint64_t, uint64_t>> TCDXFile::StructureRanges() {
    // ZapIndex keeps everything before its end, nodes of the old trees
    // included; Open also reads the directory's nodes, wherever they lie.
    std::vector<std::pair<uint64_t, uint64_t>> ranges{{0, KeptEnd()}};
    try {
        for (uint32_t pos : DirectoryNodes()) ranges.emplace_back(pos, kNodeBytes);
    } catch (const EKalverinError&) {
        return {{0, UINT64_MAX}};  // a damaged directory: the whole file, as ZapIndex mends it
    }
    return ranges;
}

void TCDXFile::MoveStrayDirectoryRoot() {
    const uint32_t root = FDirectory.Root;
    // The directory root stays where it is when it is block aligned, whole within the file and not
    // on a tag header.
    if (root >= kHeaderBytes && root % kNodeBytes == 0 && root + static_cast<uint64_t>(kNodeBytes) <= FFileEnd &&
        !IsHeaderPosition(root))
        return;
    uint64_t end = kHeaderBytes;
    for (const TIndexTag& tag : FTags) {
        end = std::max<uint64_t>(end, tag.HeaderPos + kHeaderBytes);
        end = std::max<uint64_t>(end, tag.Root + kNodeBytes);
    }
    // Otherwise it moves to the first block boundary past every tag header and root.
    end = (end + kNodeBytes - 1) / kNodeBytes * kNodeBytes;
    FDirectory.Root = static_cast<uint32_t>(end);
    FHeader.RootNode = FDirectory.Root;
    // Only the root's bytes: the rest of the header holds the rebuild mark.
    char bytes[4];
    PutLE32(bytes, FHeader.RootNode);
    WriteAt(0, bytes, sizeof bytes, "Write CDX header exception");
}

void TCDXFile::ZapIndex() {
    // The file is marked and flushed and the cache dropped before any block is rewritten, so a
    // crash part way leaves a marked file.
    SetRebuildMark();
    Flush();
    DropCachedNodes();
    // The directory is made anew from the tags: its nodes may lie anywhere
    // in the file, and a damaged directory is mended the same way.
    MoveStrayDirectoryRoot();
    std::string root = TCDXLeafCodec::EmptyLeaf(L::TagNameBytes);
    WriteAt(FDirectory.Root, root.data(), root.size(), "Write FPageSize exception");
    uint64_t end = KeptEnd();
    // Each tree is rebuilt on a root of its own: a damaged file may give a
    // tag the directory's root, another tag's, or a place inside a header,
    // and trees rebuilt there would overwrite each other.
    std::vector<uint32_t> roots{FDirectory.Root};
    // A root position is taken when it is off a block boundary, inside the file header, on a tag
    // header, or already chosen for the directory or an earlier tag.
    auto taken = [&](uint32_t pos) {
        return pos % kNodeBytes != 0 || pos < kHeaderBytes || IsHeaderPosition(pos) ||
               std::find(roots.begin(), roots.end(), pos) != roots.end();
    };
    for (size_t i = 0; i < FTags.size() && i < FTagHeaders.size(); ++i) {
        TIndexTag& tag = FTags[i];
        if (taken(tag.Root)) {
            // Prefers the block right after the tag's own header; if that is taken or past the
            // kept end, the kept end rounded up to a block boundary is used.
            uint32_t pos = tag.HeaderPos + kHeaderBytes;  // where a new tag has its root
            if (taken(pos) || pos + static_cast<uint64_t>(kNodeBytes) > end) {
                end = (end + kNodeBytes - 1) / kNodeBytes * kNodeBytes;
                pos = static_cast<uint32_t>(end);
            }
            tag.Root = pos;
            FTagHeaders[i].RootNode = pos;
            const std::string header = EncodeHeader(FTagHeaders[i]);
            // The moved root is written into the tag's header at once, so the header points at the
            // tree rebuilt below.
            WriteAt(tag.HeaderPos, header.data(), header.size(), "Write CDX header exception");
        }
        roots.push_back(tag.Root);
    }
    for (size_t i = 0; i < FTags.size(); ++i) {
        std::string leaf = TCDXLeafCodec::EmptyLeaf(FTags[i].KeyLength);
        WriteAt(FTags[i].Root, leaf.data(), leaf.size(), "Write FPageSize exception");
        end = std::max<uint64_t>(end, FTags[i].HeaderPos + kHeaderBytes);
        end = std::max<uint64_t>(end, FTags[i].Root + kNodeBytes);
    }
    // Everything past the last header and root is cut off, old tree nodes included.
    TruncateFile(end);
    FFileEnd = end;
    MarkAllSound();
    // The directory is filled again from the tag list, one entry per tag.
    for (const TIndexTag& tag : FTags) Add(-1, tag.HeaderPos, DirectoryKey(tag.Name));
    Flush();
}

}  // namespace kalverin
