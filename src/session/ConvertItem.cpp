/*
 * Prepares the single conversion item for the row loop. Configure stores the four option pointers.
 * Prepare readies the source and destination, builds the reader chain and initialises the writer.
 * DoAfterDataReaderOpen binds the bad file and compares column counts once the reader is open.
 * Prepare must follow Configure and throws when any pointer is null.
 */
#include "session/ConvertItem.h"

#include "base/Error.h"
#include "base/TextUtil.h"
#include "engine/DataReader.h"
#include "engine/DataWriter.h"
#include "engine/BadRowSink.h"
#include "log/Log.h"
#include "engine/BadFileCreator.h"
#include "session/DestOptions.h"
#include "session/RunOptions.h"
#include "session/SourceOptions.h"

namespace kalverin {

TConvertItem::TConvertItem() = default;
TConvertItem::~TConvertItem() = default;

void TConvertItem::Configure(TSourceOptions* source, TTableDestOptions* dest, TConvertRowsSelectOptions* rows,
                             TConvertMiscOptions* misc) {
    source_ = source;
    dest_ = dest;
    rows_ = rows;
    misc_ = misc;
}

void TConvertItem::Prepare() {
    if (!source_ || !dest_ || !rows_ || !misc_)
        throw EKalverinError("TConvertItem.Prepare: the item is not configured.");
    TLogger* log = TLog::GetLogger();
    log->Debug("SourceOptions.PrepareConvert");
    source_->PrepareConvert();
    log->Debug("SourceOptions.DataReader");
    reader_ = source_->DataReader();
    // The destination of several items is prepared once, by the first.
    if (!dest_->SharedDest || dest_->IsFirstItem || !dest_->DataWriter()) {
        log->Debug("DestOptions.PrepareConvert");
        dest_->PrepareConvert();
        log->Debug("DestOptions.DataWriter");
    }
    writer_ = dest_->DataWriter();
    if (incremental_.Active()) {
        log->Debug("IncrementalRead.Prepare");
        incremental_.Prepare(*source_, *dest_, *rows_);
    }

    log->Debug("ConfigDataReaderWithConvertRowsSelectOptions");
    // The window from an earlier run is dropped, so a whole-table item reads the source reader
    // directly.
    rowWindow_.reset();
    if (rows_->IsPart()) {
        const long long total = reader_->GetTotalRows();
        // The window starts at row SkipRows + 1. Example: with 100 rows and SkipRows 100, 100 <
        // 101 holds and it throws. A total of 0 or less skips this check.
        if (total > 0 && total < rows_->SkipRows + 1) {
            throw EKalverinError("Error: Skip rows (" + std::to_string(rows_->SkipRows) + ") >= Total rows (" +
                                 std::to_string(total) + ")");
        }
        rowWindow_ = std::make_unique<TPartRowDataReader>(reader_, rows_->SkipRows + 1, rows_->LoadRows);
        // From here on reader_ is the owned window, and the source's reader sits beneath it.
        reader_ = rowWindow_.get();
    }
    if (writer_->NeedInitBySourceTableStruct()) {
        log->Debug("FDataWriter.InitBySourceTableStruct");
        writer_->InitBySourceTableStruct(source_->TableStruct());
    }
    if (writer_->NeedReadSourceSample()) {
        log->Debug("FDataWriter.ReadSourceSample");
        writer_->ReadSourceSample(source_->SelectedSampleRows());
    }
    log->Debug(source_->GetDescription());
    log->Debug(dest_->GetDescription());
    log->Debug(reader_->Description());
    log->Debug("DataWriter class " + writer_->ClassName() + CRLF + " Desc: " + writer_->Description());
    // The bad file is made once and kept across later Prepare calls.
    if (!badFile_) badFile_ = std::make_unique<TBadFileCreator>();
}

// Without misc options no errors are allowed.
int TConvertItem::GetErrorsToAllow() const { return misc_ ? static_cast<int>(misc_->ErrorsToAllow) : 0; }

void TConvertItem::DoAfterDataReaderOpen() {
    if (badFile_) badFile_->Bind(reader_);
    // The check passes when the writer has at least as many fields as the reader has columns;
    // extra writer fields are allowed.
    const size_t readCount = static_cast<size_t>(reader_->GetColumnCount());
    const size_t writeCount = writer_->GetFieldNames().size();
    if (writeCount < readCount) {
        throw EKalverinError(FormatMessage(
            "ReadColumnCount: %d > WriteColumnCount: %d, SourceOptions.SelectedColumnCount: %d, "
            "SourceOptions.OriginColumnCount: %d. ",
            {std::to_string(readCount), std::to_string(writeCount), std::to_string(source_->SelectedColumnCount()),
             std::to_string(source_->OriginColumnCount())}));
    }
}

bool TConvertItem::IsSharedDest() const { return dest_ && dest_->SharedDest; }

// An item without destination options counts as the last one.
bool TConvertItem::IsLastItem() const { return !dest_ || dest_->IsLastItem; }

}  // namespace kalverin
