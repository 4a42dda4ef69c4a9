/*
 * Carries out the record-level work on the table file: creating or opening its stream, reporting
 * bad record positions, reading a record's deletion flag, checking the size limit before an
 * append, and writing the pending end byte before flushing or cutting the file to its header.
 */
#include "dbf/files/DBFRecordFile.h"

#include "base/Error.h"

namespace kalverin {

void TDBFRecordFile::Create(const std::string& fileName, const std::string& image) {
    FStream = std::make_unique<TDBFFileStream>(fileName, TDBFFileStream::TMode::CreateNew);
    FStream->WriteNow(0, image.data(), image.size());
}

void TDBFRecordFile::Open(const std::string& fileName) {
    FStream = std::make_unique<TDBFFileStream>(fileName, TDBFFileStream::TMode::OpenExisting);
}

void TDBFRecordFile::SeekError(int32_t recNo) const {
    // The message counts records from one (recNo 0 is "record 1"); widening to int64_t keeps the
    // +1 from overflowing.
    throw EKalverinError("DBFData seek error: record " + std::to_string(int64_t(recNo) + 1) + " of table file \"" +
                         FStream->Path() + "\" lies outside what the file can hold (header offset " +
                         std::to_string(FHeader.DataOffset()) + ", record length " +
                         std::to_string(FHeader.RecordLength()) + ")");
}

bool TDBFRecordFile::DeletedOnFile(int32_t recNo) {
    // A record outside the header's count, or one whose flag byte cannot be read, counts as
    // deleted.
    if (recNo < 0 || recNo >= FHeader.RecordCount()) return true;
    char flag = 0;
    if (FStream->ReadAt(static_cast<uint64_t>(Position(recNo)), &flag, 1) != 1) return true;
    return flag == '*';
}

void TDBFRecordFile::CheckRoomFor(int32_t recNo) const {
    // The record plus one end byte: offset 100, length 20, recNo 2 gives end 100 + 40 + 20 + 1 =
    // 161.
    const uint64_t end = static_cast<uint64_t>(Position(recNo)) + FHeader.RecordLength() + 1;
    FStream->CheckSizeLimit(end, [recNo] { return "record " + std::to_string(int64_t(recNo) + 1); });
}

void TDBFRecordFile::FlushRecords() {
    if (FEndByteDirty) {
        // Position(RecordCount()) is the byte just after the last record; it is written before the
        // stream's Flush so it goes out with the records.
        FStream->WriteAt(static_cast<uint64_t>(Position(FHeader.RecordCount())), "\x1A", 1);
        FEndByteDirty = false;
    }
    FStream->Flush();
}

void TDBFRecordFile::Empty(bool endByte) {
    // Cutting at the data offset keeps only header and descriptors.
    FStream->Truncate(static_cast<uint64_t>(FHeader.DataOffset()));
    if (endByte) FStream->WriteNow(static_cast<uint64_t>(FHeader.DataOffset()), "\x1A", 1);
}

}  // namespace kalverin
