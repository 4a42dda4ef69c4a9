/*
 * Keeps the single-key index files of one table as tags of one index object. Open reads the list
 * file and checks each file's header, giving every tag an empty tree in a private scratch file; a
 * tag's keys are copied from its file into that tree only when Tag first asks for it. Changes go
 * to the scratch trees, and the first change sets the rebuild mark in every file. Close then
 * writes each sound, loaded file whole from its tree in key order, while a file never loaded only
 * loses its mark. TreeKey and FileKey turn numeric NDX keys between the file's doubles and the
 * tree's sortable form.
 */
#include "dbf/index/SingleKeyIndexFiles.h"

#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/CodePage.h"
#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/codec/DBFBytes.h"
#include "dbf/files/DBFFileNames.h"
#include "dbf/index/ExpressionKey.h"

namespace kalverin {

namespace {

// A tag name as a file name: letters, digits and '_' only, upper case.
std::string FileStem(const std::string& name) {
    std::string out;
    // Trimmed and upper-cased first, so "my-tag" becomes "MY_TAG"; any byte outside A-Z, 0-9 and
    // '_', a non-ASCII one included, becomes '_'.
    for (char c : UpperAscii(Trim(name))) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        out.push_back(plain ? c : '_');
    }
    return out;
}

std::string ExtensionOf(TSingleKeyFormat format) { return format == TSingleKeyFormat::Ndx ? ".NDX" : ".NTX"; }

// Whether the table's own files carry lower-case extensions ("t.dbf",
// "t.indexes"): its index files then take lower-case names as its memo does.
bool HasLowerCaseExtension(const std::string& path) {
    const std::string probe = ChangeExt(path, ".X");
    return probe.back() == 'x';
}

std::string StemOf(const std::string& fileName) {
    // A name without a dot gives npos, and substr then keeps the whole name: "cust.ntx" gives
    // "CUST", "cust" gives "CUST".
    const size_t dot = fileName.find_last_of('.');
    return UpperAscii(fileName.substr(0, dot));
}

}  // namespace

TSingleKeyIndexFiles::TSingleKeyIndexFiles(TSingleKeyFormat format)
    : TDBFIndexFile(TIndexFlavor::Single), FNewFormat(format) {}

std::string TSingleKeyIndexFiles::PathOf(const std::string& fileName) const {
    // The list file names each index file relative to the table's folder.
    return ResolveFileNameCase(FFolder + "/" + fileName);
}

std::string TSingleKeyIndexFiles::IndexFilePath(int index) const { return PathOf(FEntries.at(index).FileName); }

void TSingleKeyIndexFiles::OpenScratch() {
    // A private file for the trees, gone from the folder once open.
    static std::atomic<unsigned> counter{0};
    std::error_code error;
    std::string folder = std::filesystem::temp_directory_path(error).string();
    if (error || folder.empty()) folder = "/tmp";
    // Process id, a per-process counter and the time keep two scratch files apart, whether they
    // come from one process or from two.
    const std::string scratch = folder + "/kalverin-keys-" + std::to_string(::getpid()) + "-" +
                                std::to_string(counter.fetch_add(1)) + "-" + std::to_string(::time(nullptr));
    // OpenStream may change FFileName, so it is saved and put back to keep naming the list file.
    const std::string listFile = FFileName;
    OpenStream(scratch, true);
    ::unlink(scratch.c_str());
    FFileName = listFile;
    FNextBlock = 2;  // blocks 0 and 1 stand for the (absent) tag headers
}

void TSingleKeyIndexFiles::Create(const std::string& fileName, const TIndexTableInfo& table,
                                  const std::vector<std::pair<int, std::string>>& indexFields) {
    FTable = table;
    FTags.clear();
    FEntries.clear();
    FFormats.clear();
    FUnloaded.clear();
    FFileName = fileName;
    FFolder = DBFFolderOf(fileName);
    OpenScratch();
    // An empty list is written first; each AddIndex below writes it again with its new entry.
    WriteList();
    for (const auto& [fieldNo, name] : indexFields) AddIndex(fieldNo, name, FTable.Fields.at(fieldNo).Name);
}

void TSingleKeyIndexFiles::Open(const std::string& fileName, const TIndexTableInfo& table) {
    FTable = table;
    FTags.clear();
    FFormats.clear();
    FUnloaded.clear();
    FFileName = fileName;
    FFolder = DBFFolderOf(fileName);
    // The list gives one entry per file, in tag order.
    FEntries = ReadDBFIndexList(fileName);
    OpenScratch();
    bool marked = false;
    // While FLoading is set, WriteRebuildMark ignores the marks that adding tags and trees raises.
    FLoading = true;
    try {
        // A copy is iterated because AddTag may append to FEntries.
        for (const TDBFIndexListEntry& entry : std::vector<TDBFIndexListEntry>(FEntries)) {
            const TSingleKeyFormat format = SingleKeyFormatOf(entry.FileName);
            // The first file's format becomes the format of files added later.
            if (FTags.empty()) FNewFormat = format;
            const int index = AddTag(entry, format);
            // CheckHeader does not throw: a bad file only damages its tag, and the open goes on.
            if (CheckHeader(index)) marked = true;
            // The keys wait for the tag's first use: an open that only reads
            // the structure, or empties the table, never reads them.
            FUnloaded[index] = FTags[index].Sound;
        }
    } catch (...) {
        // FLoading must not stay set on the way out, or every later mark would be ignored.
        FLoading = false;
        throw;
    }
    FLoading = false;
    // The empty roots go to the scratch file: a later change marks the
    // files again (a node is marked dirty only once between flushes).
    Flush();
    // Marked files are written again once their table has rebuilt them.
    FFilesBehind = marked;
    // Both start as the files say: marked files already carry their marks and lag behind.
    FMarkedOnDisk = marked;
    SetRebuildMarkedState(marked);
}

TIndexTag& TSingleKeyIndexFiles::Tag(int index) {
    // The range check lets an index past FUnloaded reach FTags.at, which throws.
    if (index >= 0 && static_cast<size_t>(index) < FUnloaded.size() && FUnloaded[index]) LoadKeys(index);
    return FTags.at(index);
}

void TSingleKeyIndexFiles::LoadKeys(int index) {
    // Cleared before loading, so the keys are read at most once, even when the load fails.
    FUnloaded[index] = false;
    // Loading changes nothing the files lack: it neither marks them nor
    // counts as a change.
    const bool marked = RebuildMarked();
    FLoading = true;
    try {
        LoadFile(index);
    } catch (...) {
        FLoading = false;
        throw;
    }
    FLoading = false;
    Flush();
    SetRebuildMarkedState(marked);
}

int TSingleKeyIndexFiles::AddTag(const TDBFIndexListEntry& entry, TSingleKeyFormat format) {
    TIndexTag tag;
    tag.Name = StemOf(entry.FileName);
    tag.Expression = entry.Expression;
    std::vector<std::string> names;
    for (const auto& f : FTable.Fields) names.push_back(f.Name);
    tag.Expr = TDBFExpressionValue::Parse(entry.Expression, names);
    ShapeTag(tag);
    // Example: a 300-byte key against a format whose longest key is shorter throws here, before
    // the tag is added.
    if (tag.KeyLength > MaxSingleKeyLength(format))
        throw EKalverinError("Key of " + std::to_string(tag.KeyLength) + " bytes is too long for index file \"" +
                             entry.FileName + "\" (at most " + std::to_string(MaxSingleKeyLength(format)) + ")");
    tag.IsCandidate = entry.PrimaryKey;
    tag.HeaderPos = 0;
    tag.Sound = true;  // an empty tree
    FTags.push_back(tag);
    FFormats.push_back(format);
    FUnloaded.push_back(false);
    // True only when the entry is new, from Create or AddIndex; in Open the list already holds
    // every entry.
    if (FEntries.size() < FTags.size()) FEntries.push_back(entry);
    const int index = static_cast<int>(FTags.size()) - 1;
    // Each tag's root gets its own block, numbered from 2 upward.
    TIndexNode& root = NewNode(index, FNextBlock++);
    FTags[index].Root = root.Pos;
    return index;
}

void TSingleKeyIndexFiles::CheckImage(int index, const TSingleKeyImage& image) const {
    const TIndexTag& tag = FTags[index];
    // The file stores the expression in the table's code page, so the tag's expression is
    // converted before the two are compared.
    const std::string expected = TCodePage::Get(FTable.CodePage)->FromUtf8(tag.Expression);
    const bool numeric = tag.KeyType != 'C';
    // Expressions are compared trimmed and without regard to case. A non-character key must be an
    // 8-byte numeric key, for example a tag of KeyType 'N' with KeyLength 8 and Numeric set.
    if (!SameText(Trim(image.Expression), Trim(expected)) || image.KeyLength != (numeric ? 8 : tag.KeyLength) ||
        image.Numeric != numeric)
        throw EKalverinError("its key " + image.Expression + " (" + std::to_string(image.KeyLength) +
                             " bytes) is not the key " + tag.Expression + " (" + std::to_string(tag.KeyLength) +
                             " bytes) the table's index list names");
}

void TSingleKeyIndexFiles::FileDamaged(int index, const std::exception& e) {
    TIndexTag& tag = FTags[index];
    const std::string path = IndexFilePath(index);
    std::string text = e.what();
    const std::string head = "Index file \"" + path + "\" is damaged: ";
    // A reader's message already starting with "Index file "<path>" is damaged: " loses that
    // prefix, so the path is not named twice.
    if (text.rfind(head, 0) == 0) text.erase(0, head.size());
    tag.Sound = false;
    // Example: "tag CUST (file "/d/CUST.NTX"): the file is missing".
    tag.Damage = "tag " + tag.Name + " (file \"" + path + "\"): " + text;
}

bool TSingleKeyIndexFiles::CheckHeader(int index) {
    const std::string path = IndexFilePath(index);
    try {
        // A missing file is treated as damage, like one that cannot be read.
        if (::access(path.c_str(), F_OK) != 0) throw EKalverinError("the file is missing");
        const TSingleKeyImage image = ReadSingleKeyHeader(path);
        CheckImage(index, image);
        return image.RebuildMark;
    } catch (const std::exception& e) {
        FileDamaged(index, e);
    }
    // A damaged file counts as unmarked.
    return false;
}

void TSingleKeyIndexFiles::LoadFile(int index) {
    try {
        // Reading the whole file also checks it; CheckImage then checks its key against the list
        // entry.
        const TSingleKeyImage image = ReadSingleKeyFile(IndexFilePath(index));
        CheckImage(index, image);
        // Entries already added stay in the tree when a later step throws; the tag is then marked
        // damaged.
        for (const auto& [key, recNo] : image.Entries) Add(index, recNo, TreeKey(index, key));
    } catch (const std::exception& e) {
        FileDamaged(index, e);
    }
}

std::string TSingleKeyIndexFiles::TreeKey(int index, const std::string& key) const {
    // Character keys are stored the same in the file and in the tree.
    if (FTags.at(index).KeyType == 'C') return key;
    // An NDX numeric key is an 8-byte little-endian double, made into the tree's sortable form.
    return MakeSortableDouble(std::bit_cast<double>(GetLE64(key.data())));
}

std::string TSingleKeyIndexFiles::FileKey(int index, const std::string& key) const {
    if (FTags.at(index).KeyType == 'C') return key;
    std::string out(8, '\0');
    // The inverse of TreeKey: sortable form back to the 8-byte little-endian double.
    PutLE64(out.data(), std::bit_cast<uint64_t>(DecodeSortableDouble(key)));
    return out;
}

void TSingleKeyIndexFiles::AddIndex(int fieldNo, const std::string& rawName, const std::string& rawExpression,
                                    bool candidate) {
    const TIndexFieldInfo& field = FTable.Fields.at(fieldNo);
    // An empty name falls back to the field's name; the stem is cut to TagNameWidth, 60
    // characters.
    const std::string name = FileStem(Trim(rawName).empty() ? field.Name : rawName).substr(0, TagNameWidth());
    if (GetIndexNo(name) >= 0) throw EKalverinError(FormatMessage("Index %s already exists", {name}));
    std::vector<std::string> names;
    for (const auto& f : FTable.Fields) names.push_back(f.Name);
    std::string expression = rawExpression;
    const TDBFExpressionValue parsed = TDBFExpressionValue::Parse(expression, names);
    // The key's field is the one the expression names, or the given field when it names none.
    const TIndexFieldInfo& keyField = FTable.Fields.at(parsed.FieldNo >= 0 ? parsed.FieldNo : fieldNo);
    // Only NDX keys numbers, floats and dates as doubles.
    const bool typedKey =
        FNewFormat == TSingleKeyFormat::Ndx && std::string_view("NFD").find(keyField.Type) != std::string_view::npos;
    // A bare field that is not character, and not keyed as a double, is keyed through a character
    // expression built to fit the format's longest key.
    if (parsed.DbfExpression == TDBFExpression::deNONE && keyField.Type != 'C' && !typedKey) {
        // The compiled dialects key a number through STR() and a date
        // through DTOS(): a character key they build the same way.
        std::string why;
        expression = CompositeKeyExpression(FTable.Fields, {parsed.FieldNo}, MaxSingleKeyLength(FNewFormat), why);
        if (expression.empty()) throw EKalverinError("Index " + name + " cannot be made: " + why);
    } else if (parsed.DbfExpression == TDBFExpression::deNONE) {
        // A bare field keyed as it stands is named in the list by its trimmed, upper-cased name.
        expression = UpperAscii(Trim(keyField.Name));
    }
    std::string fileName = name + ExtensionOf(FNewFormat);
    if (HasLowerCaseExtension(FFileName)) fileName = LowerAscii(fileName);
    TDBFIndexListEntry entry{fileName, expression, candidate};
    const std::string path = PathOf(entry.FileName);
    // A file already there is never overwritten.
    if (::access(path.c_str(), F_OK) == 0)
        throw EKalverinError("Index " + name + " cannot be made: the file \"" + path +
                             "\" exists already and is not an index of this table");
    // The mark is set before the new tag exists, so the existing files carry it first.
    SetRebuildMark();
    const int index = AddTag(entry, FNewFormat);
    TSingleKeyImage image;
    image.Format = FNewFormat;
    image.Expression = TCodePage::Get(FTable.CodePage)->FromUtf8(expression);
    image.Numeric = FTags[index].KeyType != 'C';
    image.KeyLength = image.Numeric ? 8 : FTags[index].KeyLength;
    // The new file is written empty and marked, so it is rebuilt should the table close without
    // writing it.
    image.RebuildMark = true;
    WriteSingleKeyFile(path, image);
    // The list is written only after its file exists.
    WriteList();
}

void TSingleKeyIndexFiles::DeleteIndex(const std::string& rawName) {
    const std::string name = FileStem(rawName).substr(0, TagNameWidth());
    const int index = GetIndexNo(name);
    if (index < 0) throw EKalverinError(FormatMessage("Index %s not found", {name}));
    // Pending changes are flushed and cached nodes dropped before the vectors shrink, since every
    // tag after `index` moves down one place.
    SetRebuildMark();
    Flush();
    DropCachedNodes();
    // The path is taken while the entry still exists.
    const std::string path = IndexFilePath(index);
    FTags.erase(FTags.begin() + index);
    FEntries.erase(FEntries.begin() + index);
    FFormats.erase(FFormats.begin() + index);
    FUnloaded.erase(FUnloaded.begin() + index);
    WriteList();
    // A file already gone counts as deleted.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw EKalverinError("Cannot delete index file \"" + path + "\": " + std::strerror(errno));
}

void TSingleKeyIndexFiles::WriteList() { WriteDBFIndexList(FFileName, FEntries); }

void TSingleKeyIndexFiles::ZapIndex() {
    // After a zap no tag has keys left in its file to load.
    FUnloaded.assign(FTags.size(), false);
    SetRebuildMark();
    DropCachedNodes();
    // The scratch file is emptied and each tag gets a new empty root from block 2 upward;
    // MarkAllSound also clears any damage.
    TruncateFile(0);
    FNextBlock = 2;
    for (size_t i = 0; i < FTags.size(); ++i) {
        TIndexNode& root = NewNode(static_cast<int>(i), FNextBlock++);
        FTags[i].Root = root.Pos;
    }
    MarkAllSound();
}

void TSingleKeyIndexFiles::WriteRebuildMark(char value) {
    // Clearing waits for Close, which writes the files whole: until then
    // they lag behind the trees.
    if (FLoading || value == 0) return;
    FFilesBehind = true;
    // The files are marked once per stretch of changes; WriteFiles clears FMarkedOnDisk again.
    if (FMarkedOnDisk) return;
    FMarkedOnDisk = true;
    for (size_t i = 0; i < FEntries.size(); ++i)
        WriteSingleKeyRebuildMark(IndexFilePath(static_cast<int>(i)), FFormats[i], true);
}

void TSingleKeyIndexFiles::WriteFiles() {
    for (int i = 0; i < GetIndexCount(); ++i) {
        if (!FTags[i].Sound) continue;  // a damaged file waits for REINDEX
        if (FUnloaded[i]) {
            // Never read, so never changed: it only loses the mark.
            WriteSingleKeyRebuildMark(IndexFilePath(i), FFormats[i], false);
            continue;
        }
        TSingleKeyImage image;
        image.Format = FFormats[i];
        image.Expression = TCodePage::Get(FTable.CodePage)->FromUtf8(FTags[i].Expression);
        image.Numeric = FTags[i].KeyType != 'C';
        image.KeyLength = image.Numeric ? 8 : FTags[i].KeyLength;
        // The entries go from the tree into the file as it is written, a
        // walk through the tree first counting them: a table of millions of
        // keys never has them all in memory at once.
        size_t count = 0, given = 0;
        TDBFIndexPath path;
        // The first walk only counts entries, trimming the node cache every 1024 of them.
        for (bool more = GetLeftmostEntry(i, path); more; more = IncEntryNo(i, path))
            if (++count % 1024 == 0) TrimCacheWhileReading();
        bool started = false;
        // The callback walks the tree again with the same path: the first call seeks the leftmost
        // entry, each later call steps on one.
        WriteSingleKeyFile(IndexFilePath(i), image, count, [&](std::string& key, uint32_t& recNo) {
            const bool more = started ? IncEntryNo(i, path) : GetLeftmostEntry(i, path);
            started = true;
            if (!more) return false;
            key = FileKey(i, GetEntryKey(i, path));
            recNo = GetEntryRecNo(i, path);
            if (++given % 1024 == 0) TrimCacheWhileReading();
            return true;
        });
    }
    // Every sound file is now written unmarked, or has its mark cleared.
    FFilesBehind = false;
    FMarkedOnDisk = false;
}

void TSingleKeyIndexFiles::Close() {
    // No scratch stream means nothing is open.
    if (!FFileStream) return;
    // Only files whose table agrees with the trees are written; others keep
    // their marks and are rebuilt by the next open.
    if (FFilesBehind && !RebuildMarked()) WriteFiles();
    TDBFIndexFile::Close();
}

TIndexNode::TPtr TSingleKeyIndexFiles::ReadNode(int index, uint32_t pos) {
    // Blocks 0 and 1 never hold nodes, and a node must lie wholly inside the scratch file.
    if (pos < 2 || NodeOffset(pos) + kNodeBytes > StreamSize())
        Damaged("scratch node " + std::to_string(pos) + " is not there");
    std::string b(kNodeBytes, '\0');
    ReadAt(NodeOffset(pos), b.data(), b.size(), "Read FPageSize exception");
    const size_t keyLen = static_cast<size_t>(FTags.at(index).KeyLength);
    // A node holds its key count at 0, a leaf byte at 4, the rightmost child at 8, and from 12 on
    // its entries, each a 4-byte number followed by the key.
    const uint32_t count = GetLE32(&b[0]);
    if (count > MaxKeys(index)) Damaged("scratch node " + std::to_string(pos) + " holds too many keys");
    TIndexNode::TPtr node = MakeNode(index);
    node->Pos = pos;
    node->Leaf = b[4] != 0;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 12 + i * (keyLen + 4);
        // The one 32-bit number is a child on a branch and a record number on a leaf, so it is
        // passed as both.
        node->Append(std::string_view(b).substr(at + 4, keyLen), GetLE32(&b[at]), GetLE32(&b[at]));
    }
    if (!node->Leaf) {
        node->HasRightmost = true;
        // A branch's rightmost child becomes a last entry with an empty key.
        node->Append({}, GetLE32(&b[8]), 0);
    }
    return node;
}

void TSingleKeyIndexFiles::EncodeNode(int index, const TIndexNode& node, char* out, bool inPlace) {
    (void)inPlace;
    std::memset(out, 0, kNodeBytes);
    const size_t keyLen = static_cast<size_t>(FTags.at(index).KeyLength);
    // The rightmost child is stored at offset 8 and is not counted as a key.
    const size_t keys = node.Count() - (node.HasRightmost ? 1 : 0);
    PutLE32(out, static_cast<uint32_t>(keys));
    out[4] = node.Leaf ? 1 : 0;
    if (node.HasRightmost) PutLE32(out + 8, node.LastPtr());
    for (size_t i = 0; i < keys; ++i) {
        char* at = out + 12 + i * (keyLen + 4);
        PutLE32(at, node.Ptrs[i]);
        // Keys are copied up to the shorter of the two lengths; the memset leaves the rest as
        // zeros.
        std::memcpy(at + 4, node.Keys + i * node.KeyLen, std::min(keyLen, node.KeyLen));
    }
    node.Clean = node.Count();
    node.EncodedLayout = -1;
}

uint32_t TSingleKeyIndexFiles::AllocateNode(int index, uint32_t& prevBlock) {
    (void)index;
    // Scratch blocks are never reused, so the file only grows until a zap empties it.
    prevBlock = 0;
    return FNextBlock++;
}

// One entry beyond MaxKeys holds a branch's rightmost child. MaxKeys is (4096 - 12) / (key length
// + 4): 291 for a 10-byte key.
size_t TSingleKeyIndexFiles::MaxEntries(int index) const { return MaxKeys(index) + 1; }

bool TSingleKeyIndexFiles::RangeOverflows(int index, const TIndexNode& node, size_t from, size_t to) const {
    // The rightmost child does not count as a key when the range reaches the node's end.
    const size_t keys = to - from - (node.HasRightmost && to == node.Count() ? 1 : 0);
    return keys > MaxKeys(index);
}

size_t TSingleKeyIndexFiles::SplitLeftCount(size_t count, size_t pos) const {
    // Examples: count 10, pos 3 gives s = 6 and returns 7; pos 8 returns 6; pos 10, past the end,
    // returns 10.
    const size_t s = pos < count ? count / 2 + 1 : count;
    return pos < s ? s + 1 : s;
}

}  // namespace kalverin
