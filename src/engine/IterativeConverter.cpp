#include "engine/IterativeConverter.h"

#include <algorithm>
#include <utility>

#include "base/Error.h"
#include "base/OutOfSpace.h"
#include "base/TextUtil.h"
#include "db/DBUtils.h"
#include "dbf/codec/Cell.h"
#include "engine/BadRowSink.h"
#include "engine/ConvertItemBase.h"
#include "engine/DataReader.h"
#include "engine/DataWriter.h"
#include "dbf/index/DBFIndexHooks.h"
#include "log/Log.h"

namespace kalverin {

namespace {

TLogger& Global() { return *TLog::GetLogger("Global"); }

// Failures of an item written to the log; every failure reaches the outputers.
constexpr int MaxLoggedErrors = 5;
// Write failures that get a debug line of their own.
constexpr long long MaxWriteDebugLines = 20;

// Why a row failed, in one line: a writer's error gives the statement first
// and the destination's reason (which names the field and the value) after
// the last blank line.
std::string FailureCause(const std::string& message) {
    size_t start = 0;
    for (const std::string blank : {"\n\n", "\n\r\n"}) {
        const size_t at = message.rfind(blank);
        if (at != std::string::npos) start = std::max(start, at + blank.size());
    }
    const std::string cause = Trim(message.substr(start));
    return cause.substr(0, cause.find_first_of("\r\n"));
}

}  // namespace

void TIterativeConverter::Execute() {
    try {
        Init();
        StartConvert();
        dataIndex_ = 0;
        step_ = "HasNext";
        while (HasNext() && !ShouldStop()) {
            step_ = "ConvertOneRecord";
            ConvertOneRecord();
            step_ = "DoAfterConvertOneRecord";
            status_.ReadRows = CurrentIndex();
            status_.ConvertedRows = status_.Rows.Written();
            status_.DoProgress();
            step_ = "Next";
            Next();
            ++dataIndex_;
            step_ = "HasNext";
        }
        EndConvert();
    } catch (...) {
        ExecuteFailed();
        try {
            Close();
        } catch (const std::exception& e) {
            Global().Debug("Close after a failure: " + std::string(e.what()));
        }
        throw;
    }
    Close();
}

void TIterativeConverter::StartConvert() {
    // The stop flag is not cleared here: a Stop that comes while the item is
    // being prepared (catalogue reads, the row count) must still end it.
    loggedErrors_ = 0;
    CalcTotalRows();
    status_.Reset();
    status_.DoStart();
}

void TIterativeConverter::EndConvert() {
    // An estimate of the source's rows is replaced by the rows read.
    if (!stopped_ && status_.ReadRows != status_.TotalRows && status_.ErrorRows == 0)
        status_.TotalRows = status_.ReadRows;
    status_.DoEnd();
}

bool TIterativeConverter::ShouldStop() {
    if (stopped_) return true;
    if (errorsToAllow_ > 0 && status_.ErrorRows > errorsToAllow_) {
        status_.Message = "Maxinum error count (" + std::to_string(errorsToAllow_) + ") exceeded. ";
        Global().Info(status_.Message);
        status_.DoMessage();
        return true;
    }
    // The count taken when the reader opened does not end the loop: rows
    // that arrived since are converted too. A row window ends itself.
    return false;
}

void TIterativeConverter::RecordFatal(const std::string& message) {
    // The record is named only when the failure came at one the loop read;
    // before the first row or after the last there is none.
    const long long index = CurrentIndex();
    const bool atRecord = index >= 1 && index <= status_.ReadRows;
    status_.LastError = atRecord ? "On record index " + std::to_string(index) + ", " + message : message;
    status_.DoError();
    Global().Error(message);
}

void TIterativeConverter::ReportFailure(const std::string& lastError, const std::string& message) {
    status_.LastError = lastError;
    status_.DoError();
    if (loggedErrors_ < MaxLoggedErrors) {
        Global().Error(message);
        ++loggedErrors_;
    }
}

void TGridDataConverter::Init() {
    TLogger& log = Global();
    reader_ = nullptr;
    writer_ = nullptr;
    badFile_ = nullptr;
    badFileErrorShown_ = false;
    if (!item_) throw EKalverinError("TGridDataConverter.Init: no conversion item");
    log.Debug("TGridDataConverter.Init ConvertItem.Prepare");
    item_->Prepare();
    log.Debug("TGridDataConverter.Init DataReader");
    reader_ = item_->GetDataReader();
    log.Debug("TGridDataConverter.Init DataWriter");
    writer_ = item_->GetDataWriter();
    log.Debug("TGridDataConverter.Init BadFileCreator");
    badFile_ = item_->GetBadFileCreator();
    errorsToAllow_ = item_->GetErrorsToAllow();
    if (!reader_) throw EKalverinError("TGridDataConverter.Init: the item has no data reader");
    if (!writer_) throw EKalverinError("TGridDataConverter.Init: the item has no data writer");
    status_.SourceDesc = reader_->SourceDesc();
    status_.DestDesc = writer_->Description();
    status_.LoadType = writer_->LoadType();
    log.Debug("TGridDataConverter.Init DataReader.Open");
    reader_->Open();
    log.Debug("TGridDataConverter.Init ConvertItem.DoAfterDataReaderOpen");
    item_->DoAfterDataReaderOpen();
    log.Debug("TGridDataConverter.Init BadFileCreator.StartCreate");
    if (badFile_) badFile_->StartCreate();
    columnCount_ = reader_->GetColumnCount();
    writer_->SetNullState(reader_->HasNullState());
    writer_->SetSourceColumns(reader_->ColumnNames());
}

void TGridDataConverter::StartConvert() {
    TIterativeConverter::StartConvert();
    try {
        if (!writer_->IsWorking()) {
            // The first item that reaches this point starts a shared writer,
            // whatever became of the items before it.
            sharedStopped_ = false;
            Global().Debug("TGridDataConverter.StartConvert DataWriter.BeforeWork");
            writer_->StartWork();
            if (item_->IsSharedDest()) sharedWriter_ = writer_;
        }
        committedRows_ = {};
        commitsSeen_ = writer_->CommitCount();
        writer_->SetNameValueChanges(true);  // each item names its own first changes
        outOfSpace_ = false;
        PassOnItemNotes();
        Global().Debug("TGridDataConverter.StartConvert DataReader.GotoIndex");
        reader_->GotoIndex(1);
        Global().Debug("TGridDataConverter.StartConvert Done");
    } catch (const std::exception& e) {
        RecordFatal(e.what());
        throw EKalverinError(e.what());
    }
}

void TGridDataConverter::EndConvert() {
    const bool shared = item_->IsSharedDest();
    if (shared && stopped_) sharedStopped_ = true;
    bool committed = !shared;
    if (!shared || item_->IsLastItem()) {
        try {
            Global().Debug("TGridDataConverter.EndConvert DataWriter.AfterWork");
            if (shared) sharedWriter_ = nullptr;
            const std::string note = writer_->FinishWork(!(shared ? sharedStopped_ : stopped_.load()));
            Global().Debug("TGridDataConverter.EndConvert Done");
            if (!note.empty()) NoteDiscardedRows(note);
            committed = note.empty();
        } catch (const std::exception& e) {
            // The rows of this item did not all reach the table: the item
            // fails, and counts what its last commit kept.
            KeepCommittedRows();
            RecordFatal(e.what());
            throw EKalverinError(e.what());
        }
    }
    if (badFile_ && badFile_->HasBadRows()) RecordFatal("Please see the Bad File: " + badFile_->BadFilePath() + ".");
    const long long sourceRows = item_->WatermarkSourceRows();
    if (sourceRows >= 0) status_.WatermarkSkipped = std::max(0LL, sourceRows - status_.ReadRows);
    // Only an item whose every row read is now in the table moves on: after
    // a stop or a failed row the next run reads those rows again.
    if (committed && !stopped_ && status_.ErrorRows == 0) {
        try {
            item_->AfterAllRowsWritten();
            PassOnItemNotes();
        } catch (const std::exception& e) {
            const std::string message =
                std::string(e.what()) + " The rows are in the table; the next run reads them again.";
            RecordFatal(message);
            throw EKalverinError(message);
        }
    }
    TIterativeConverter::EndConvert();
}

void TGridDataConverter::KeepCommittedRows() {
    // A Replace keeps the old table: none of this item's rows are in it.
    status_.Rows = status_.LoadType == "Replace" ? TRowCounts{} : committedRows_;
    status_.ConvertedRows = status_.Rows.Written();
}

void TGridDataConverter::NoteDiscardedRows(const std::string& note) {
    KeepCommittedRows();
    status_.Message += note;
    Global().Info(note);
    status_.DoMessage();
}

void TGridDataConverter::ExecuteFailed() noexcept {
    if (!writer_ || !writer_->IsWorking() || item_->IsSharedDest()) return;
    try {
        const std::string note = writer_->FinishWork(false);
        if (!note.empty()) NoteDiscardedRows(note);
        // The rows since the last commit could not reach a full disk.
        else if (outOfSpace_) KeepCommittedRows();
    } catch (...) {
        LogCaughtException(TLogLevel::Warn,
                           "TGridDataConverter: the destination could not be closed after the failure");
    }
}

void TGridDataConverter::FinishSharedWriter() {
    TDataWriter* writer = sharedWriter_;
    sharedWriter_ = nullptr;
    if (!writer || !writer->IsWorking()) return;
    const std::string note = writer->FinishWork(!sharedStopped_);
    if (!note.empty()) Global().Info(note);
}

void TGridDataConverter::Close() {
    std::string firstError;
    if (badFile_) {
        try {
            badFile_->Close();
        } catch (const std::exception& e) {
            Global().Error("Close bad file error: " + std::string(e.what()));
        }
        const std::string error = badFile_->TakeError();
        if (!error.empty()) Global().Error(error);
    }
    if (reader_) reader_->Close();
}

bool TGridDataConverter::HasNext() { return reader_->HasNext(); }

void TGridDataConverter::Next() { reader_->Next(); }

void TGridDataConverter::CalcTotalRows() {
    status_.TotalRows = reader_->GetTotalRows();
    Global().Debug("CalcTotalRows: " + std::to_string(status_.TotalRows));
}

long long TGridDataConverter::CurrentIndex() const { return reader_ ? reader_->RecNo() : 0; }

void TGridDataConverter::WriteBadRow() {
    if (!badFile_) return;
    badFile_->WriteCurrentRow();
    const std::string error = badFile_->TakeError();
    if (error.empty() || badFileErrorShown_) return;
    // Reported once per item: the same cause would otherwise repeat for every row.
    badFileErrorShown_ = true;
    status_.LastError = error;
    status_.DoError();
    Global().Error(error);
}

void TGridDataConverter::TakeValueChanges() {
    rowChanges_.Clear();
    writer_->TakeValueChanges(rowChanges_);
    if (!rowChanges_.Any()) return;
    TValueChanges& changes = status_.Changes;
    for (int kind = 0; kind < vcKindCount; ++kind) changes.Counts[kind] += rowChanges_.Counts[kind];
    // Once the first changes are named, a row's changes are only counted,
    // and the writer need not keep their values any more.
    if (status_.ChangeLines.size() >= TValueChanges::MaxSamples) {
        writer_->SetNameValueChanges(false);
        return;
    }
    const std::vector<std::string> fields = writer_->GetFieldNames();
    for (const TValueChange& change : rowChanges_.Samples) {
        if (status_.ChangeLines.size() >= TValueChanges::MaxSamples) break;
        std::string column = "[" + change.Field + "]";
        for (size_t i = 0; i < fields.size(); ++i) {
            if (!SameText(fields[i], change.Field)) continue;
            column = std::to_string(i) + " [" +
                     (static_cast<int>(i) < columnCount_ ? reader_->ColumnName(int(i)) : change.Field) + "]";
            break;
        }
        const std::string line = "Row " + std::to_string(reader_->RecNo()) + ", column " + column + ": '" +
                                 change.Before + "' -> '" + change.After + "' (" + ValueChangeKindText(change.Kind) +
                                 ")";
        status_.ChangeLines.push_back(line);
        Global().Log(TLogLevel::Warn, line);
    }
}

void TGridDataConverter::PassOnNotes() {
    for (const std::string& note : writer_->TakeNotes()) {
        // Told like a stop reason, which is kept as it was.
        const std::string message = std::exchange(status_.Message, note);
        Global().Info(note);
        status_.DoMessage();
        status_.Message = message;
    }
}

void TGridDataConverter::PassOnItemNotes() {
    for (const std::string& note : item_->TakeNotes()) {
        const std::string message = std::exchange(status_.Message, note);
        Global().Info(note);
        status_.DoMessage();
        status_.Message = message;
    }
}

void TGridDataConverter::ConvertOneRecord() {
    writer_->BeginRow();
    // A reader that holds the whole row gives its cells at once.
    size_t rowColumns = 0;
    const TCell* row = reader_->GetRowCells(rowColumns);
    for (int i = 0; i < columnCount_; ++i) {
        const TCell* cell = nullptr;
        try {
            // A typed value goes to the writer as it is; a reader of texts gives its text.
            cell = static_cast<size_t>(i) < rowColumns ? &row[i] : reader_->GetCell(i);
            if (!cell) reader_->FilteredValue(i, value_);
        } catch (const std::exception& e) {
            Global().Debug("TGridDataConverter.ConvertOneRecord DataReader.FilteredValue(" + std::to_string(i) + ")");
            ++status_.ErrorRows;
            ReportFailure("Read Data Error, at: " + reader_->Position() + CRLF + e.what(), e.what());
            return;
        }
        try {
            if (cell) {
                if (cell->IsNull()) writer_->SetNull(i);
                else writer_->SetCell(i, *cell);
            } else if (value_.empty() && reader_->IsNull(i)) {
                writer_->SetNull(i);
            } else {
                writer_->SetValue(i, value_);
            }
        } catch (const std::exception& e) {
            Global().Debug("TGridDataConverter.ConvertOneRecord DataWriter.SetValue(" + std::to_string(i) + ")");
            ++status_.ErrorRows;
            if (cell) CellToText(*cell, value_);
            const std::string text = "Set Value Error, at " + reader_->Position() + ", Col: " + std::to_string(i) +
                                     " [" + reader_->ColumnName(i) + "]" + ", Value: " + value_;
            WriteBadRow();
            ReportFailure(text + CRLF + e.what(), e.what());
            return;
        }
    }
    try {
        writer_->Write();
        TRowCounts counts = writer_->TakeRowCounts();
        // A writer that cannot tell what its row did wrote it as a new row.
        if (counts.Empty()) counts.Inserted = 1;
        status_.Rows += counts;
        if (const long long commits = writer_->CommitCount(); commits != commitsSeen_) {
            commitsSeen_ = commits;
            committedRows_ = status_.Rows;
        }
        PassOnNotes();
        TakeValueChanges();
    } catch (const std::exception& e) {
        // A disk out of space is no fault of the row: the item stops, and
        // the rows since the last commit are rolled back when it ends.
        if (const std::string full = OutOfSpaceSentence(e.what()); !full.empty()) {
            const std::string message = full +
                                        ". Nothing more was written to the table; free space there and run "
                                        "the item again.";
            RecordFatal(message);
            outOfSpace_ = true;
            throw EKalverinError(message);
        }
        status_.Rows += writer_->TakeRowCounts();  // a failed row may still be counted (several matches)
        PassOnNotes();
        TakeValueChanges();
        if (status_.ErrorRows < MaxWriteDebugLines) {
            Global().Debug("TGridDataConverter.ConvertOneRecord DataWriter.Write " + reader_->Position() + ": " +
                           e.what());
        } else if (status_.ErrorRows == MaxWriteDebugLines) {
            Global().Debug("TGridDataConverter.ConvertOneRecord DataWriter.Write Error Count>20");
        }
        ++status_.ErrorRows;
        if (IsKeyAlreadyHeld(e.what())) ++status_.KeyHeldRows;
        // The designed status line, with the reason after it.
        std::string text = "Write Data Error, at: " + reader_->Position() + ": " + FailureCause(e.what()) + CRLF;
        std::string raw;
        for (int j = 0; j < columnCount_; ++j) {
            try {
                reader_->GetValue(j, raw);
            } catch (const std::exception&) {
                raw.clear();  // a value that cannot be read is shown empty
            }
            const std::string trimmed = Trim(raw);
            text += "Col: " + std::to_string(j) + "  Value: " + trimmed +
                    "  Length: " + std::to_string(Utf8Length(trimmed)) + CRLF;
        }
        WriteBadRow();
        ReportFailure(text + CRLF + e.what(), e.what());
    }
}

}  // namespace kalverin
