// TDBFDBase: construction, closing and flushing, the header fields and the
// code page. The other parts of the class live in DBFDBase*.cpp by purpose.
#include "dbf/DBFDBase.h"
#include "dbf/DBFHeaderLayout.h"

#include "base/CodePage.h"
#include "dbf/DBFBytes.h"
#include "dbf/DBFCodePage.h"

namespace kalverin {

// A code page of 0 or less selects kDefaultDBFCodePage and records that none was given.
TDBFDBase::TDBFDBase(const std::string& folder, const std::string& tableName, int codePage)
    : FFolder(folder),
      FTableName(tableName),
      FFileName(MakeTableFileName(folder, tableName)),
      FCodePage(TCodePage::Get(codePage > 0 ? codePage : kDefaultDBFCodePage)),
      FCodePageGiven(codePage > 0) {}

TDBFDBase::~TDBFDBase() {
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; callers that care call Close themselves.
    }
}

// The memo file shares the table's name with the memo extension, its case resolved against the
// files present.
std::string TDBFDBase::MemoFileName() const { return ResolveFileNameCase(ChangeExt(FFileName, GetMemoExt())); }

std::string TDBFDBase::IndexFileName() const {
    std::string ext = GetIndexExt();
    // An empty index extension means the table has no index file, and the returned name is then
    // empty.
    return ext.empty() ? std::string() : ResolveFileNameCase(ChangeExt(FFileName, ext));
}

void TDBFDBase::Close() {
    // Pending writes go out before the index, memo and table streams are released. Transaction
    // data and the record position are reset even when no stream is open.
    if (FFileStream) Flush();
    FIndexFile.reset();
    if (FMemo) FMemo->Close();
    FMemo.reset();
    FFileStream.reset();
    FDBFTransactionData.clear();
    FInTransaction = false;
    FCurrentRecNo = -1;
}

void TDBFDBase::Flush() {
    if (!FFileStream) return;
    if (FMemo) FMemo->Flush();
    if (FEndByteDirty) {
        // The end byte goes right after the last record, at the position RecordPosition gives for
        // record number GetRecordCount.
        FFileStream->WriteAt(static_cast<uint64_t>(RecordPosition(GetRecordCount())), "\x1A", 1);
        FEndByteDirty = false;
    }
    FFileStream->Flush();
    if (FIndexFile) FIndexFile->Flush();
    // The header is written from offset 0 together with the field descriptors when they changed,
    // since the descriptors follow the header directly.
    if (FHeaderDirty || FDescriptorsDirty) {
        std::string area(reinterpret_cast<const char*>(FHeader.data()), FHeaderSize);
        if (FDescriptorsDirty) area.append(reinterpret_cast<const char*>(FFields.data()), FFields.size());
        FFileStream->WriteNow(0, area.data(), area.size());
        FHeaderDirty = FDescriptorsDirty = false;
    }
    // Records and header are out: the index file agrees with them again.
    if (FIndexFile && !FIndexSettleHeld) FIndexFile->Settle();
}

// Header fields are read as little-endian values from the in-memory header copy, not from the
// file.
int TDBFDBase::RecordLength() const { return GetLE16(FHeader.data() + dbfheader::RecordLength); }
int TDBFDBase::DataOffset() const { return GetLE16(FHeader.data() + dbfheader::DataOffset); }
int32_t TDBFDBase::GetRecordCount() const {
    return static_cast<int32_t>(GetLE32(FHeader.data() + dbfheader::RecordCount));
}
void TDBFDBase::SetRecordCount(int32_t count) {
    // Only the header copy changes; the new count reaches the file at the next Flush through
    // FHeaderDirty.
    PutLE32(FHeader.data() + dbfheader::RecordCount, static_cast<uint32_t>(count));
    FHeaderDirty = true;
    FCountPastFile = false;
}

// ---------------------------------------------------------------- text

int TDBFDBase::CodePage() const { return FCodePage->Number(); }

// Both conversions use the table's code page: ToAnsi converts from UTF-8 into it, and FromAnsi
// converts back.
std::string TDBFDBase::ToAnsi(const std::string& utf8) const { return FCodePage->FromUtf8(utf8); }
std::string TDBFDBase::FromAnsi(const std::string& ansi) const { return FCodePage->ToUtf8(ansi); }

}  // namespace kalverin
