#pragma once
// TDBFRecordFile: the table file of an open table, seen as its records. It
// reads and writes whole records at the places the table header gives (data
// offset, record length), keeps the end byte after the last record, and
// brings buffered records to the file on FlushRecords; the table writes its
// header only after that, so the record count on file never covers a record
// that is not there. Writes go through the file stream's bounded buffer. Not
// for use from several threads; failures raise EKalverinError naming the file.

#include <cstdint>
#include <memory>
#include <string>

#include "dbf/files/DBFFileStream.h"
#include "dbf/formats/DBFTableHeader.h"

namespace kalverin {

class TDBFRecordFile {
public:
    // Records lie where `header` says; it must outlive this object.
    explicit TDBFRecordFile(const TDBFTableHeader& header) : FHeader(header) {}

    // Creates `fileName` (replacing any file) holding `image` (header,
    // descriptors and end byte of a table without records).
    void Create(const std::string& fileName, const std::string& image);
    void Open(const std::string& fileName);
    // Drops the file without writing anything (Flush first to keep what is buffered).
    void Close() { FStream.reset(); }
    bool IsOpen() const { return FStream != nullptr; }
    TDBFFileStream& Stream() { return *FStream; }

    // Byte offset of record `recNo` (zero-based). This and Read and Write
    // run for every record: inline.
    int64_t Position(int32_t recNo) const {
        return int64_t(FHeader.DataOffset()) + int64_t(recNo) * FHeader.RecordLength();
    }
    // Reads record `recNo` into `record` (as many bytes as it holds); returns
    // the bytes read, fewer at the end of the file.
    size_t Read(int32_t recNo, std::string& record) {
        const int64_t pos = Position(recNo);
        SeekCheck(pos, recNo);
        return FStream->ReadAt(static_cast<uint64_t>(pos), record.data(), record.size());
    }
    void Write(int32_t recNo, const std::string& record) {
        const int64_t pos = Position(recNo);
        SeekCheck(pos, recNo);
        FStream->WriteAt(static_cast<uint64_t>(pos), record.data(), record.size());
    }
    // Whether record `recNo` is deleted, or not there at all, as the file holds it.
    bool DeletedOnFile(int32_t recNo);
    // Fails, naming the record, when appending record `recNo` and the end
    // byte after it would take the file past its size limit.
    void CheckRoomFor(int32_t recNo) const;

    // A record was appended: the end byte goes after the last one at the next flush.
    void MarkEndByte() { FEndByteDirty = true; }
    void ForgetEndByte() { FEndByteDirty = false; }
    // Writes the end byte (when records were appended) and every buffered record.
    void FlushRecords();
    // Cuts the file to no records, followed by an end byte when `endByte`.
    void Empty(bool endByte);

private:
    // A record position outside what a table file can hold (a damaged header) fails.
    void SeekCheck(int64_t position, int32_t recNo) const {
        if (position <= 0 || position >= (int64_t(1) << 31)) SeekError(recNo);
    }
    [[noreturn]] void SeekError(int32_t recNo) const;

    const TDBFTableHeader& FHeader;
    std::unique_ptr<TDBFFileStream> FStream;
    bool FEndByteDirty = false;
};

}  // namespace kalverin
