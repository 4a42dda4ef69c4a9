// TDBFDBase maintenance: emptying (zap), packing and reindexing a table, and
// dropping it with its memo and index files.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/Error.h"
#include "dbf/codec/DBFBytes.h"
#include "dbf/formats/DBFHeaderLayout.h"
#include "dbf/formats/DBFDBase.h"
#include "dbf/files/DBFFileSwap.h"

namespace kalverin {

namespace {
std::string Num(int64_t v) { return std::to_string(v); }

std::string FileNameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Makes `to` a file of `size` bytes holding the bytes of `from` in `ranges`
// (offset, length; clipped to the file) and nothing elsewhere: the rest is
// a hole that costs no writing.
void CopyRanges(const std::string& from, const std::string& to,
                const std::vector<std::pair<uint64_t, uint64_t>>& ranges, uint64_t size) {
    TDBFFileStream in(from, TDBFFileStream::TMode::ReadOnly);
    TDBFFileStream out(to, TDBFFileStream::TMode::CreateNew);
    const uint64_t end = std::min(size, in.Size());
    out.Truncate(size);
    std::string buffer;
    for (auto [offset, length] : ranges) {
        for (uint64_t at = offset; at < end && at - offset < length;) {
            buffer.resize(static_cast<size_t>(std::min<uint64_t>({length - (at - offset), end - at, 1 << 20})));
            buffer.resize(in.ReadAt(at, buffer.data(), buffer.size()));
            if (buffer.empty()) break;
            out.WriteNow(at, buffer.data(), buffer.size());
            at += buffer.size();
        }
    }
    out.Close();
}
}  // namespace

// ---------------------------------------------------------------- zap, pack, reindex

// Zap and pack change record numbers and cut the file, which the undo log of
// an open transaction cannot restore; a reindex drops the keys of deleted
// records, which a rollback that recalls them counts on. They run only
// between transactions.
void TDBFDBase::RefuseInTransaction(const char* action) const {
    if (FInTransaction)
        throw EKalverinError(
            FormatMessage("Cannot %s %s while a transaction is open: commit or roll back the transaction first",
                          {action, FFileName}));
}

void TDBFDBase::ZapTable() {
    RefuseInTransaction("empty");
    if (!Active() && !Open()) throw EKalverinError(FormatMessage("Cannot open %s", {FFileName}));
    Flush();
    // Emptied (and marked) before the table: an interrupted zap leaves a
    // marked index beside the table it then gets rebuilt from.
    if (FIndexFile) FIndexFile->Zap();
    SetRecordCount(0);
    FRecordFile.ForgetEndByte();
    Flush();
    FRecordFile.Empty(WritesEndByteOnZap());
    if (FMemo) FMemo->ZapMemo();
    std::fill(FMemoCache.begin(), FMemoCache.end(), TMemoCache{});
    FCurrentRecNo = -1;
}

std::vector<std::pair<std::string, std::string>> TDBFDBase::WriteEmptyCopy(const std::string& folder) {
    if (!Active() && !Open()) throw EKalverinError(FormatMessage("Cannot open %s", {FFileName}));
    Flush();
    std::vector<std::pair<std::string, std::string>> files;
    auto copyOf = [&](const std::string& file) {
        return files.emplace_back(folder + "/" + FileNameOf(file), file).first;
    };
    if (FMemo) CopyRanges(FMemo->FileName(), copyOf(FMemo->FileName()), {{0, FMemo->EmptySize()}}, FMemo->EmptySize());
    if (FIndexFile && HasSingleKeyIndexes()) {
        // The list and the files it names, whole: the copy's table opens
        // them as the table does, and its zap writes them anew.
        for (const std::string& index : IndexFileNames())
            CopyRanges(index, copyOf(index), {{0, UINT64_MAX}},
                       TDBFFileStream(index, TDBFFileStream::TMode::ReadOnly).Size());
    } else if (FIndexFile) {
        // At the old size, so that every node the header names lies inside it.
        const std::string index = IndexFileName();
        CopyRanges(index, copyOf(index), FIndexFile->StructureRanges(),
                   TDBFFileStream(index, TDBFFileStream::TMode::ReadOnly).Size());
    }
    std::string head(static_cast<size_t>(DataOffset()), '\0');
    if (FRecordFile.Stream().ReadAt(0, head.data(), head.size()) != head.size())
        throw EKalverinError("Table \"" + FFileName + "\" is shorter than its " + Num(DataOffset()) + "-byte header");
    PutLE32(head.data() + dbfheader::RecordCount, 0);
    TDBFFileStream out(copyOf(FFileName), TDBFFileStream::TMode::CreateNew);
    out.WriteNow(0, head.data(), head.size());
    out.Close();
    return files;
}

void TDBFDBase::ReindexTable() {
    RefuseInTransaction("reindex");
    if (!Active() && !Open()) throw EKalverinError(FormatMessage("Cannot open %s", {FFileName}));
    if (!FIndexFile) return;
    // The index file stays marked until every key is in.
    FIndexSettleHeld = true;
    Flush();
    FIndexFile->Zap();
    int32_t count = GetRecordCount();
    for (FCurrentRecNo = 0; FCurrentRecNo < count; ++FCurrentRecNo) {
        if (!ReadRecord()) break;
        if (GetRecordDeleted()) continue;
        for (int i = 0; i < FFieldCount; ++i)
            if (FKeyFields[i]) FIndexFile->KeyAdded(i, FCurrentRecNo + 1, StoredKeyField(i));
    }
    FCurrentRecNo = -1;
    FIndexSettleHeld = false;
    Flush();
}

std::vector<std::string> TDBFDBase::CheckTable() {
    if (!Active() && !Open()) throw EKalverinError(FormatMessage("Cannot open %s", {FFileName}));
    Flush();
    std::vector<std::string> problems;
    if (FIndexFile) FIndexFile->BeginCheck(problems);
    const int32_t count = GetRecordCount();
    const uint32_t memoEnd = FMemo ? FMemo->NextBlock() : 0;
    // The fields a record is checked by: its keys and its memo references.
    std::vector<int> checked;
    for (int i = 0; i < FFieldCount; ++i)
        if ((FIndexFile && FKeyFields[i]) || GetFieldTypeIsMemo(FTypes[i])) checked.push_back(i);
    for (FCurrentRecNo = 0; FCurrentRecNo < count; ++FCurrentRecNo) {
        if (!ReadRecord()) {
            problems.push_back("record " + Num(FCurrentRecNo + 1) + " cannot be read");
            break;
        }
        if (GetRecordDeleted()) continue;
        for (const int i : checked) {
            if (FIndexFile && FKeyFields[i]) FIndexFile->CheckKey(i, FCurrentRecNo + 1, StoredKeyField(i));
            if (!GetFieldTypeIsMemo(FTypes[i])) continue;
            uint32_t block = 0, length = 0;
            if (!GetMemoReference(i, block, length) || EmptyMemoReference(length)) continue;
            std::string where = "record " + Num(FCurrentRecNo + 1) + ", field " + GetFieldName(i) + ": ";
            if (!FMemo) {
                problems.push_back(where + "refers to memo block " + Num(block) + " but the table has no memo file");
            } else if (block >= memoEnd) {
                problems.push_back(where + "refers to memo block " + Num(block) + ", past the " + Num(memoEnd) +
                                   " blocks of memo file \"" + FMemo->FileName() + "\"");
            } else {
                try {
                    std::string bytes;
                    FMemo->Read(bytes, block, length);
                } catch (const std::exception& e) {
                    problems.push_back(where + e.what());
                }
            }
        }
    }
    FCurrentRecNo = -1;
    if (FIndexFile) FIndexFile->EndCheck(count, problems);
    return problems;
}

void TDBFDBase::PackTable(bool packDbf, bool packMemo) {
    RefuseInTransaction("pack");
    if (!Active() && !Open()) throw EKalverinError(FormatMessage("Cannot open %s", {FFileName}));
    packMemo = packMemo && FMemo != nullptr;
    if (!packDbf && !packMemo) return;
    Flush();
    // The packed table is written beside the old one and renamed over it, so
    // an interrupted pack leaves the old table as it was.
    std::string tmpTable = FFileName + ".TMP";
    std::string tmpMemo = ChangeExt(FFileName, ".TMP");
    std::unique_ptr<TDBFMemoFile> newMemo;
    if (packMemo) {
        std::string base = FFileName.substr(FFileName.find_last_of('/') + 1);
        base = base.substr(0, base.find_last_of('.'));
        newMemo = TDBFMemoFile::Make(GetMemoClass(), tmpMemo, true, ToAnsi(base));
    }
    {
        TDBFFileStream out(tmpTable, TDBFFileStream::TMode::CreateNew);
        std::string head(static_cast<size_t>(DataOffset()), '\0');
        FRecordFile.Stream().ReadAt(0, head.data(), head.size());
        out.WriteAt(0, head.data(), head.size());
        int32_t count = GetRecordCount();
        int32_t kept = 0;
        uint64_t pos = head.size();
        for (FCurrentRecNo = 0; FCurrentRecNo < count; ++FCurrentRecNo) {
            if (!ReadRecord()) break;
            if (packDbf && GetRecordDeleted()) continue;
            if (newMemo) {
                for (int i = 0; i < FFieldCount; ++i) {
                    if (!GetFieldTypeIsMemo(FTypes[i])) continue;
                    uint32_t block = 0, length = 0;
                    if (!CheckedMemoReference(i, block, length)) continue;
                    std::string bytes;
                    FMemo->Read(bytes, block, length);
                    SetMemoReference(i, newMemo->Write(bytes), static_cast<uint32_t>(bytes.size()));
                }
            }
            out.WriteAt(pos, FCurrentRecordBuffer.data(), FCurrentRecordBuffer.size());
            pos += FCurrentRecordBuffer.size();
            ++kept;
        }
        out.WriteAt(pos, "\x1A", 1);
        out.Flush();
        PutLE32(head.data() + dbfheader::RecordCount, static_cast<uint32_t>(kept));
        out.WriteNow(0, head.data(), FTableHeader.Size());
        if (newMemo) newMemo->Close();
    }
    std::string memoName = FMemo ? FMemo->FileName() : std::string();
    // Record numbers change: the index stays marked from here until the
    // reopened table has rebuilt it.
    if (FIndexFile) FIndexFile->MarkForRebuild();
    FIndexSettleHeld = true;
    Close();
    FIndexSettleHeld = false;
    std::vector<TFileSwapStep> steps;
    if (packMemo) steps.push_back({tmpMemo, memoName});
    steps.push_back({tmpTable, FFileName});
    SwapTableFiles(FFileName, steps);
    FIndexRebuildExpected = true;
    bool opened = false;
    try {
        opened = Open();
    } catch (...) {
        FIndexRebuildExpected = false;
        throw;
    }
    FIndexRebuildExpected = false;
    if (!opened) throw EKalverinError(FormatMessage("Cannot open %s", {FFileName}));
}

// ---------------------------------------------------------------- drop

void TDBFDBase::DeleteTableFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw EKalverinError(FormatMessage("Cannot delete file, error \"%s\"", {std::strerror(errno)}) + " (file \"" +
                             path + "\")");
}

void TDBFDBase::DropMemoFile() {
    std::string name = FMemo ? FMemo->FileName() : MemoFileName();
    if (Active()) {
        SetHasMemo(false);
        FHasDbtMemoFiles = false;
        FTableHeader.MarkDirty();
        Flush();
    }
    FMemo.reset();
    DeleteTableFile(name);
}

void TDBFDBase::DropIndexFile() {
    std::string name = IndexFileName();
    // The files the list names go first, then the list.
    std::vector<std::string> names = IndexFileNames();
    if (Active() && !HasSingleKeyIndexes()) {
        FTableHeader.Bytes()[dbfheader::TableFlags] &= static_cast<uint8_t>(~dbfheader::HasProductionIndex);
        FTableHeader.MarkDirty();
        Flush();
    }
    FIndexFile.reset();
    FKeyFields.assign(FFieldCount, false);
    for (size_t i = names.size(); i-- > 0;) DeleteTableFile(names[i]);
    if (!name.empty()) DeleteTableFile(name);
}

void TDBFDBase::DropTable() {
    DropMemoFile();
    DropIndexFile();
    Close();
    DeleteTableFile(ChangeExt(FFileName, ".DBF"));
    if (FFileName != ChangeExt(FFileName, ".DBF")) DeleteTableFile(FFileName);
}

}  // namespace kalverin
