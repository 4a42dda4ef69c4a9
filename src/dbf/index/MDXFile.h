#pragma once
// TMDXFile: the dBASE production index (.MDX), version 2 (dBASE IV/V) or
// version 3 (dBASE VII). Page 0 holds the file header, the tag table follows,
// then for each index a header block and its tree of 1024-byte nodes.

#include "dbf/index/DBFIndexFile.h"
#include "dbf/index/MDXLayout.h"

namespace kalverin {

// The file header (first 47 bytes of page 0).
struct TMDXHeader {
    uint8_t MdxVersion = 3;
    std::string Created = std::string(3, '\0');
    std::string FileName;
    uint16_t BlockSize = 2;
    uint16_t BlockAdder = 1024;
    uint8_t ProdFlag = 1;
    uint8_t NumTags = 48;
    uint8_t TagSize = 43;
    uint16_t TagsUsed = 0;
    uint8_t Language = 0x57;
    uint32_t NumPages = 0;
    uint32_t FreePage = 0;
    uint32_t BlockFree = 0;
    std::string Updated = std::string(3, '\0');
};

// The header block of one index (first 260 bytes).
struct TIndexHeader {
    uint32_t RootPage = 0;
    uint32_t NumPages = 2;
    uint8_t KeyFormat = 0x10;
    char KeyType = 'C';
    uint16_t KeyLen = 0;
    uint16_t MaxNumKeys = 0;
    uint16_t KeyRecLen = 0;
    uint8_t Version = 1;
    uint8_t Unique = 0;
    // Byte 22, reserved by the format: 1 on a primary-key tag, whose keys
    // the store takes once each (dBASE has no mark of its own for it).
    uint8_t PrimaryMark = 0;
    std::string Expression;
    uint8_t KeyExist = 0;
    uint32_t FirstBlock = 0;
    uint32_t LastBlock = 0;
    std::string Updated = std::string(3, '\0');
};

class TMDXFile : public TDBFIndexFile {
public:
    // `version3`: dBASE VII layout; otherwise dBASE IV/V.
    explicit TMDXFile(bool version3);
    ~TMDXFile() override { CloseQuietly(); }

    void Create(const std::string& fileName, const TIndexTableInfo& table,
                const std::vector<std::pair<int, std::string>>& indexFields) override;
    void Open(const std::string& fileName, const TIndexTableInfo& table) override;
    void ZapIndex() override;
    std::vector<std::pair<uint64_t, uint64_t>> StructureRanges() override;
    void AddIndex(int fieldNo, const std::string& name, const std::string& expression, bool candidate = false) override;
    // Longest key a character expression may build in an MDX tag.
    static constexpr int kMaxTextKeyLength = 100;
    void DeleteIndex(const std::string& name) override;
    size_t TagNameWidth() const override { return FHeader.MdxVersion == 3 ? 32 : 10; }

    const TMDXHeader& Header() const { return FHeader; }

protected:
    TIndexNode::TPtr ReadNode(int index, uint32_t pos) override;
    size_t MaxEntries(int index) const override;
    void EncodeNode(int index, const TIndexNode& node, char* out, bool inPlace) override;
    uint32_t NodeBytes() const override { return kBlockBytes; }
    uint64_t NodeOffset(uint32_t pos) const override { return static_cast<uint64_t>(pos) * 512; }
    uint32_t AllocateNode(int index, uint32_t& prevBlock) override;
    bool RangeOverflows(int index, const TIndexNode& node, size_t from, size_t to) const override;
    size_t SplitLeftCount(size_t count, size_t pos) const override;
    bool BranchKeysAreLastKeys() const override { return false; }
    bool RootKeepsPosition() const override { return false; }
    void SetRoot(int index, uint32_t pos) override;
    void WriteHeaders() override;
    uint64_t RebuildMarkOffset() const override { return mdxlayout::RebuildMark; }

private:
    static constexpr uint32_t kBlockBytes = 1024;
    uint32_t FirstDataPage() const { return FHeader.MdxVersion == 3 ? 6 : 4; }
    size_t NameWidth() const { return FHeader.MdxVersion == 3 ? mdxlayout::TagNameBytesV3 : mdxlayout::TagNameBytesV2; }
    size_t MaxTags() const;
    uint64_t KnownEnd();
    std::string EncodeHeader() const;
    std::string EncodeTag(int index) const;
    std::string EncodeIndexHeader(int index) const;
    void WriteTag(int index, const char* error);
    void CheckNodePointer(uint32_t block, uint32_t from);

    TMDXHeader FHeader;
    std::vector<TIndexHeader> FIndexHeaders;
    bool FHeaderDirty = false;
    std::vector<bool> FIndexHeaderDirty;
};

}  // namespace kalverin
