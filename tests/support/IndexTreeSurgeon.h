#pragma once
// TIndexTreeSurgeon: changes the trees of an open index file where the store
// itself never would, to make damaged files for tests and fuzzers. Save
// writes the changes without the rebuild mark and makes the file check its
// trees again, as a file damaged behind the store's back would be.

#include "dbf/index/DBFIndexFile.h"

namespace kalverin {

class TIndexTreeSurgeon {
public:
    explicit TIndexTreeSurgeon(TDBFIndexFile& file) : file_(file) {}
    // Index -1 is the CDX tag directory.
    TIndexNode& Node(int index, uint32_t pos) { return file_.Node(index, pos); }
    uint32_t Root(int index) { return file_.Tag(index).Root; }
    uint64_t Offset(uint32_t pos) const { return file_.NodeOffset(pos); }
    void Changed(TIndexNode& node) { file_.MarkDirty(node); }
    // Where in the file the header of tag `index` starts.
    uint64_t TagHeaderOffset(int index) { return file_.NodeOffset(file_.Tag(index).HeaderPos); }
    // A new empty node at the end of the file.
    TIndexNode& Append(int index) {
        uint32_t prev = 0;
        return file_.NewNode(index, file_.AllocateNode(index, prev));
    }
    void Save() {
        file_.Flush();
        file_.Settle();
        file_.FFileDamage.clear();
        for (int i = -1; i < file_.GetIndexCount(); ++i) {
            if (i < 0 && file_.Flavor() != TIndexFlavor::Cdx) continue;
            file_.Tag(i).Sound = false;
            file_.Tag(i).Damage.clear();
        }
        // Nodes are read again from the file, as after an open.
        file_.DropCachedNodes();
    }

private:
    TDBFIndexFile& file_;
};

}  // namespace kalverin
