#pragma once
// TSingleKeyIndexFiles: the single-key index files (.NTX or .NDX) of one
// dBASE III or HiPerSix table, one tag per file, held as one index file with
// several tags so that the table treats them as it treats an .MDX. The list
// file beside the table (DBFIndexList.h) names them.
//
// While the table is open the trees live in a private scratch file (removed
// as soon as it is made) in the common node layout, each loaded from its
// file on the tag's first use (the open reads the headers only); the files themselves are written whole, from the
// trees, when the table closes after it last agreed with them. From the
// first change until then every file carries its rebuild mark, so a writer
// killed at any moment leaves marked files that the next open rebuilds.
//
// A file that cannot be read (missing, cut short, a tree that loops or whose
// keys are out of order) makes its tag damaged: every use of the table's
// indexes is refused, naming it, until REINDEX writes it anew.

#include <string>
#include <vector>

#include "dbf/index/DBFIndexList.h"
#include "dbf/index/DBFIndexFile.h"
#include "dbf/index/SingleKeyFile.h"

namespace kalverin {

class TSingleKeyIndexFiles : public TDBFIndexFile {
public:
    // `format`: the format of files added to a table that has none.
    explicit TSingleKeyIndexFiles(TSingleKeyFormat format);
    ~TSingleKeyIndexFiles() override { CloseQuietly(); }

    // `fileName` is the list file.
    void Create(const std::string& fileName, const TIndexTableInfo& table,
                const std::vector<std::pair<int, std::string>>& indexFields) override;
    void Open(const std::string& fileName, const TIndexTableInfo& table) override;
    void Close() override;
    void ZapIndex() override;
    // The file is named after the tag (`name`, else the field) with the
    // format's extension; characters other than letters, digits and '_'
    // become '_'. An NTX key of a number or a date is the character
    // expression STR() or DTOS() of the field; NDX keys them as numbers.
    void AddIndex(int fieldNo, const std::string& name, const std::string& expression, bool candidate = false) override;
    void DeleteIndex(const std::string& name) override;
    size_t TagNameWidth() const override { return 60; }
    // The list file is small and read whole.
    std::vector<std::pair<uint64_t, uint64_t>> StructureRanges() override { return {{0, UINT64_MAX}}; }

    // The path of the file of index `index`.
    std::string IndexFilePath(int index) const;

protected:
    TIndexNode::TPtr ReadNode(int index, uint32_t pos) override;
    size_t MaxEntries(int index) const override;
    void EncodeNode(int index, const TIndexNode& node, char* out, bool inPlace) override;
    uint32_t NodeBytes() const override { return kNodeBytes; }
    uint64_t NodeOffset(uint32_t pos) const override { return static_cast<uint64_t>(pos) * kNodeBytes; }
    uint32_t AllocateNode(int index, uint32_t& prevBlock) override;
    bool RangeOverflows(int index, const TIndexNode& node, size_t from, size_t to) const override;
    size_t SplitLeftCount(size_t count, size_t pos) const override;
    bool BranchKeysAreLastKeys() const override { return false; }
    bool RootKeepsPosition() const override { return false; }
    void SetRoot(int index, uint32_t pos) override { FTags.at(index).Root = pos; }
    void WriteHeaders() override {}
    uint64_t RebuildMarkOffset() const override { return 0; }
    void WriteRebuildMark(char value) override;
    // Loads the tag's keys first when they are still in its file only.
    TIndexTag& Tag(int index) override;

private:
    static constexpr uint32_t kNodeBytes = 4096;
    size_t MaxKeys(int index) const { return (kNodeBytes - 12) / (static_cast<size_t>(FTags.at(index).KeyLength) + 4); }
    // Opens a new empty scratch file.
    void OpenScratch();
    // Adds a tag with an empty tree for a file of `format`.
    int AddTag(const TDBFIndexListEntry& entry, TSingleKeyFormat format);
    // Reads and checks the header of the file of tag `index`; true when it
    // carries its rebuild mark. A file that cannot be read damages the tag.
    bool CheckHeader(int index);
    // Loads the keys of the file of tag `index` into its tree; a file that
    // cannot be read damages the tag.
    void LoadFile(int index);
    // LoadFile on first use, neither marking the files nor counting as a change.
    void LoadKeys(int index);
    // Throws when the file's key is not the one the index list names.
    void CheckImage(int index, const TSingleKeyImage& image) const;
    void FileDamaged(int index, const std::exception& e);
    // Writes every file whole from its tree.
    void WriteFiles();
    void WriteList();
    std::string PathOf(const std::string& fileName) const;
    // The tree's keys as the file holds them, and the other way round.
    std::string FileKey(int index, const std::string& key) const;
    std::string TreeKey(int index, const std::string& key) const;

    TSingleKeyFormat FNewFormat;
    std::string FFolder;
    std::vector<TDBFIndexListEntry> FEntries;  // by tag
    std::vector<TSingleKeyFormat> FFormats;    // by tag
    std::vector<bool> FUnloaded;               // by tag: keys still in the file only
    uint32_t FNextBlock = 1;
    bool FLoading = false;
    // The trees hold changes the files do not have yet.
    bool FFilesBehind = false;
    // Every file carries its rebuild mark.
    bool FMarkedOnDisk = false;
};

}  // namespace kalverin
