// TDBFDBase: construction, closing and flushing, and the record count. The
// other parts of the class live in DBFDBase*.cpp by purpose.
#include "dbf/formats/DBFDBase.h"

#include <unistd.h>

#include "base/CodePage.h"
#include "dbf/codec/DBFCodePage.h"

namespace kalverin {

TDBFDBase::TDBFDBase(const std::string& folder, const std::string& tableName, int codePage)
    : TDBFRecordCodec(MakeTableFileName(folder, tableName),
                      TCodePage::Get(codePage > 0 ? codePage : kDefaultDBFCodePage)),
      FFolder(folder),
      FTableName(tableName),
      FCodePageGiven(codePage > 0) {}

TDBFDBase::~TDBFDBase() {
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; callers that care call Close themselves.
    }
}

std::string TDBFDBase::MemoFileName() const { return ResolveFileNameCase(ChangeExt(FFileName, GetMemoExt())); }

std::string TDBFDBase::IndexFileName() const {
    std::string ext = GetIndexExt();
    return ext.empty() ? std::string() : ResolveFileNameCase(ChangeExt(FFileName, ext));
}

std::vector<std::string> TDBFDBase::IndexFileNames() const {
    const std::string name = IndexFileName();
    if (name.empty()) return {};
    if (HasSingleKeyIndexes()) return DBFIndexListFiles(name);
    if (::access(name.c_str(), F_OK) != 0) return {};
    return {name};
}

void TDBFDBase::Close() {
    if (FRecordFile.IsOpen()) Flush();
    FIndexFile.reset();
    if (FMemo) FMemo->Close();
    FMemo.reset();
    FRecordFile.Close();
    FDBFTransactionData.clear();
    FInTransaction = false;
    FCurrentRecNo = -1;
}

void TDBFDBase::Flush() {
    if (!FRecordFile.IsOpen()) return;
    if (FMemo) FMemo->Flush();
    FRecordFile.FlushRecords();
    if (FIndexFile) FIndexFile->Flush();
    // The header goes last: its record count covers only records on file.
    FTableHeader.WriteChanges(FRecordFile.Stream());
    // Records and header are out: the index file agrees with them again.
    if (FIndexFile && !FIndexSettleHeld) FIndexFile->Settle();
}

void TDBFDBase::SetRecordCount(int32_t count) {
    FTableHeader.SetRecordCount(count);
    FCountPastFile = false;
}

}  // namespace kalverin
