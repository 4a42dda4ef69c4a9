#pragma once
// TCDXFile: the FoxPro compound index (.CDX). A tag directory at offset 0 is
// itself an index of tag names; every tag has a 1024-byte header followed by
// its tree of 512-byte nodes (branch nodes and compact leaf nodes).

#include "dbf/index/CDXLayout.h"
#include "dbf/index/DBFIndexFile.h"

namespace kalverin {

// The 1024-byte header of the tag directory and of every tag.
struct TCDXHeader {
    uint32_t RootNode = 0;
    uint32_t FreeList = 0;
    uint32_t Version = 0;
    uint16_t KeyLength = 0;
    uint8_t Options = 0;
    uint8_t Signature = 1;
    uint16_t Desc = 0;
    uint16_t ExpressionLen = 1;
    uint16_t FilterLen = 1;
    uint16_t KeyExprLen = 1;
    // Byte 500, reserved by the format: 1 on a primary-key tag (FoxPro 2 has
    // no candidate bit; Visual FoxPro files carry both).
    uint8_t PrimaryMark = 0;
    std::string KeyPool;  // expression, zero-terminated
};

class TCDXFile : public TDBFIndexFile {
public:
    TCDXFile();
    ~TCDXFile() override { CloseQuietly(); }

    void Create(const std::string& fileName, const TIndexTableInfo& table,
                const std::vector<std::pair<int, std::string>>& indexFields) override;
    void Open(const std::string& fileName, const TIndexTableInfo& table) override;
    void ZapIndex() override;
    std::vector<std::pair<uint64_t, uint64_t>> StructureRanges() override;
    void AddIndex(int fieldNo, const std::string& name, const std::string& expression, bool candidate = false) override;
    void DeleteIndex(const std::string& name) override;
    size_t TagNameWidth() const override { return cdxlayout::TagNameBytes; }
    // Candidate tags also get the candidate option bit (Visual FoxPro).
    void SetWritesCandidateBit(bool writes) { FWritesCandidateBit = writes; }

    const TCDXHeader& Header() const { return FHeader; }
    // Longest key a CDX tag takes: two entries must fit in every node.
    static constexpr int kMaxKeyLength = 240;
    // Tag option bits: unique (first key wins) and candidate (duplicates refused).
    static constexpr uint8_t kOptionUnique = 0x01;
    static constexpr uint8_t kOptionCandidate = 0x04;

protected:
    TIndexNode::TPtr ReadNode(int index, uint32_t pos) override;
    size_t MaxEntries(int index) const override;
    void EncodeNode(int index, const TIndexNode& node, char* out, bool inPlace) override;
    uint32_t NodeBytes() const override { return kNodeBytes; }
    uint64_t NodeOffset(uint32_t pos) const override { return pos; }
    uint32_t AllocateNode(int index, uint32_t& prevBlock) override;
    bool RangeOverflows(int index, const TIndexNode& node, size_t from, size_t to) const override;
    size_t SplitLeftCount(size_t count, size_t pos) const override;
    bool BranchKeysAreLastKeys() const override { return true; }
    bool RootKeepsPosition() const override { return true; }
    void SetRoot(int, uint32_t) override {}
    void WriteHeaders() override {}
    TIndexTag& Tag(int index) override { return index < 0 ? FDirectory : FTags.at(index); }
    // The last reserved byte of the tag directory's header.
    uint64_t RebuildMarkOffset() const override { return cdxlayout::RebuildMark; }

private:
    static constexpr uint32_t kNodeBytes = cdxlayout::NodeBytes;
    static constexpr uint32_t kHeaderBytes = cdxlayout::HeaderBytes;
    const TIndexTag& TagOf(int index) const { return index < 0 ? FDirectory : FTags.at(index); }
    char FillByte(int index) const;
    // Key bytes plus entry bytes a compact leaf needs for these entries.
    size_t LeafBytes(int index, const TIndexNode& node, size_t from, size_t to) const;
    std::string EncodeHeader(const TCDXHeader& h) const;
    TCDXHeader DecodeHeader(const std::string& b) const;
    std::string DirectoryKey(const std::string& name) const;
    // Where the bytes ZapIndex keeps end: past the directory's root and
    // every tag's header and root.
    uint64_t KeptEnd() const;
    // A directory root outside the file or on a tag's header (a damaged
    // file header) would have the new directory written behind a hole as
    // large as the distance, or over the header: the root moves to the node
    // after every tag's header and root, and the file header names it.
    void MoveStrayDirectoryRoot();

    TCDXHeader FHeader;
    TIndexTag FDirectory;
    std::vector<TCDXHeader> FTagHeaders;
    uint64_t FFileEnd = 0;
    bool FWritesCandidateBit = false;
};

}  // namespace kalverin
