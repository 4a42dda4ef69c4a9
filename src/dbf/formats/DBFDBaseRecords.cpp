// TDBFDBase records: reading, appending, editing and deleting records, and
// the undo log of a transaction.
#include <algorithm>
#include <cstring>
#include <functional>

#include "base/Error.h"
#include "dbf/codec/DBFBytes.h"
#include "dbf/formats/DBFDBase.h"

namespace kalverin {

namespace {
std::string Num(int64_t v) { return std::to_string(v); }
}  // namespace

TDBFStoredField TDBFDBase::StoredKeyField(int field) {
    return {std::string_view(FCurrentRecordBuffer)
                .substr(static_cast<size_t>(FOffsets[field]), static_cast<size_t>(FLengths[field])),
            GetFieldNull(field)};
}

// ---------------------------------------------------------------- records

bool TDBFDBase::ReadRecord() {
    if (FCurrentRecNo < 0) return false;
    size_t recLen = FCurrentRecordBuffer.size();
    size_t got = FRecordFile.Read(FCurrentRecNo, FCurrentRecordBuffer);
    if (got == recLen) return true;
    if (got == 0 || FCurrentRecordBuffer[0] == '\x1A') {
        // The header counts records that are not there: the file ends (or
        // its end byte stands) where this record should start. A record read
        // out of order may lie far past the end: the count is then the whole
        // records the file holds, so that records appended next follow them
        // instead of a hole.
        const uint64_t size = FRecordFile.Stream().Size();
        const uint64_t start = static_cast<uint64_t>(FRecordFile.Position(0));
        const uint64_t held = size > start ? (size - start) / recLen : 0;
        SetRecordCount(static_cast<int32_t>(std::min<uint64_t>(held, static_cast<uint64_t>(FCurrentRecNo))));
        Flush();
        return false;
    }
    throw EKalverinError(FormatMessage("Read %d bytes instead of %d", {Num(got), Num(recLen)}));
}

void TDBFDBase::First() { FCurrentRecNo = GetRecordCount() > 0 ? 0 : -1; }
void TDBFDBase::Next() {
    if (!Eof()) ++FCurrentRecNo;
}
bool TDBFDBase::Eof() const { return FCurrentRecNo >= GetRecordCount(); }

void TDBFDBase::InsertRecord(std::vector<TVirtualValue>& values) {
    if (values.size() > static_cast<size_t>(FFieldCount))
        throw EKalverinError("Table \"" + FFileName + "\" has " + Num(FFieldCount) + " fields, " + Num(values.size()) +
                             " values given");
    if (FIndexFile) FIndexFile->CheckSound();
    values.resize(FFieldCount);
    FRecordChanges = {};
    FLastRefusal = {};
    int32_t recNo = GetRecordCount();
    if (recNo == INT32_MAX)
        throw EKalverinError("Table \"" + FFileName + "\" already holds " + Num(recNo) +
                             " records, the most a DBF header can count");
    // The record and the end byte after it must fit the table file's limit;
    // nothing (memo values, index keys) is written for a record that does not.
    FRecordFile.CheckRoomFor(recNo);
    if (FCountPastFile)
        throw EKalverinError("Table \"" + FFileName + "\" is damaged: its header counts " + Num(recNo) +
                             " records, more than the file holds; no record is added");
    FCurrentRecNo = recNo;
    FCurrentRecordBuffer[0] = ' ';
    if (FNullMaskFieldIndex >= 0) std::memset(FieldBytes(FNullMaskFieldIndex), 0, FLengths[FNullMaskFieldIndex]);
    // Memo values are written last: a key refused by the index leaves the
    // memo file as it was.
    for (int i : FPlainFields) SetFieldValue(i, values[i], true);
    RefuseDuplicateKeys(recNo + 1, [](int) { return true; });
    for (int i : FMemoFields) SetFieldValue(i, values[i], true);
    // Keys go in before the record is written: a failing index leaves the
    // record out, the count unchanged and every index as it was.
    WriteRecordWithKeys([&] {
        for (int i = 0; i < FFieldCount; ++i)
            if (FKeyFields[i]) FIndexFile->KeyAdded(i, recNo + 1, StoredKeyField(i));
    });
    FRecordFile.MarkEndByte();
    SetRecordCount(recNo + 1);
    if (FInTransaction) FDBFTransactionData.push_back({recNo, trActionInsert, {}});
}

void TDBFDBase::EditRecord(std::vector<TVirtualValue>& values) {
    if (!ReadRecord()) throw EKalverinError("No current record to edit in table \"" + FFileName + "\"");
    if (FIndexFile) FIndexFile->CheckSound();
    if (FInTransaction) FDBFTransactionData.push_back({FCurrentRecNo, trActionEdit, FCurrentRecordBuffer});
    FRecordChanges = {};
    FLastRefusal = {};
    FLastEditUnchanged = false;
    std::string before = FCurrentRecordBuffer;
    const int count = static_cast<int>(std::min(values.size(), static_cast<size_t>(FFieldCount)));
    auto isEditedKey = [&](int field) { return FIndexFile && FKeyFields[field] && !IsSystemField(field); };
    try {
        for (int field = 0; field < count; ++field)
            if (isEditedKey(field)) FIndexFile->KeyChanging(field, StoredKeyField(field));
        for (int field = 0; field < count; ++field)
            if (!IsSystemField(field) && !GetFieldTypeIsMemo(FTypes[field])) SetFieldValue(field, values[field], false);
        RefuseDuplicateKeys(FCurrentRecNo + 1, isEditedKey);
        for (int field = 0; field < count; ++field)
            if (!IsSystemField(field) && GetFieldTypeIsMemo(FTypes[field])) SetFieldValue(field, values[field], false);
    } catch (...) {
        FCurrentRecordBuffer = before;  // nothing of a failed edit reaches the file
        if (FInTransaction) FDBFTransactionData.pop_back();
        throw;
    }
    if (FCurrentRecordBuffer == before) {
        // Nothing to write or to undo; the keys noted by KeyChanging are
        // simply not followed by KeyChanged.
        if (FInTransaction) FDBFTransactionData.pop_back();
        FLastEditUnchanged = true;
        return;
    }
    try {
        WriteRecordWithKeys([&] {
            for (int field = 0; field < count; ++field)
                if (isEditedKey(field)) FIndexFile->KeyChanged(field, FCurrentRecNo + 1, StoredKeyField(field));
        });
    } catch (...) {
        // The undo entry stays: it holds the old record, which a rollback
        // may have to put back if the failed write reached the file.
        FCurrentRecordBuffer = before;
        throw;
    }
}

void TDBFDBase::RefuseDuplicateKeys(int recNo, const std::function<bool(int)>& isKey) {
    if (!FIndexFile) return;
    for (int i = 0; i < FFieldCount; ++i)
        if (FKeyFields[i] && isKey(i)) FIndexFile->RefuseDuplicateKey(i, recNo, StoredKeyField(i));
}

void TDBFDBase::WriteRecordWithKeys(const std::function<void()>& changeKeys) {
    if (!FIndexFile) {
        WriteRecord();
        return;
    }
    FIndexFile->BeginRecord();
    try {
        changeKeys();
        WriteRecord();
    } catch (...) {
        FIndexFile->UndoRecord();
        throw;
    }
    FIndexFile->EndRecord();
}

void TDBFDBase::SetRecordDeleted(bool deleted) {
    if (!ReadRecord()) throw EKalverinError("No current record to delete in table \"" + FFileName + "\"");
    if (FIndexFile) FIndexFile->CheckSound();
    if (FInTransaction) FDBFTransactionData.push_back({FCurrentRecNo, trActionDelete, {}});
    FCurrentRecordBuffer[0] = deleted ? '*' : ' ';
    WriteRecord();
}

// ---------------------------------------------------------------- transactions

void TDBFDBase::StartTransaction() {
    FDBFTransactionData.clear();
    FInTransaction = true;
}

void TDBFDBase::CommitTransaction() {
    FDBFTransactionData.clear();
    FInTransaction = false;
    Flush();
}

void TDBFDBase::RollbackTransaction() {
    for (auto it = FDBFTransactionData.rbegin(); it != FDBFTransactionData.rend(); ++it) {
        FCurrentRecNo = it->RecNo;
        if (!ReadRecord()) continue;
        switch (it->Action) {
            case trActionInsert: FCurrentRecordBuffer[0] = '*'; break;
            case trActionEdit: {
                if (FIndexFile)
                    for (int i = 0; i < FFieldCount; ++i)
                        if (FKeyFields[i]) FIndexFile->KeyChanging(i, StoredKeyField(i));
                FCurrentRecordBuffer = it->Buffer;
                if (FIndexFile)
                    for (int i = 0; i < FFieldCount; ++i)
                        if (FKeyFields[i]) FIndexFile->KeyChanged(i, FCurrentRecNo + 1, StoredKeyField(i));
                break;
            }
            case trActionDelete: FCurrentRecordBuffer[0] = ' '; break;
            default: throw EKalverinError(FormatMessage("Unknown action %d", {Num(it->Action)}));
        }
        WriteRecord();
    }
    FDBFTransactionData.clear();
    FInTransaction = false;
    std::fill(FMemoCache.begin(), FMemoCache.end(), TMemoCache{});
    Flush();
}

}  // namespace kalverin
