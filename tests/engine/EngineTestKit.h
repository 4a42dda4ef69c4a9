/*
 * Test doubles for the row loop, with failures that can be triggered on demand. TVectorReader
 * serves rows from vectors through a 1-based record number. TRecordingWriter buffers each written
 * row in Pending and moves the buffered rows to Kept when work ends or is abandoned.
 * TMemoryBadFile copies the current row of the reader it was bound to. TTestItem hands these three
 * to a converter and binds the bad file after the reader opens. Sentinel cell texts ("!read",
 * "!set", "!write") and the Fail flags make single steps raise EKalverinError, and counters record
 * how often each hook ran.
 */
#pragma once
// Readers, writers, bad files and items made in memory, for the row loop's
// tests: what a row loop does with them is recorded for the checks.

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "base/Error.h"
#include "engine/BadRowSink.h"
#include "engine/ConvertItemBase.h"
#include "engine/DataReader.h"
#include "engine/DataWriter.h"
#include "log/Log.h"

namespace kalverin::test {

// Rows of texts; a cell "!read" fails when read. Reports `ReportedTotal`
// (the row count unless set) as its total.
class TVectorReader : public TDataReader {
    KALVERIN_CLASS(TVectorReader)
public:
    TVectorReader(std::vector<std::string> columns, std::vector<std::vector<std::string>> rows)
        : columns_(std::move(columns)), rows_(std::move(rows)), ReportedTotal(static_cast<long long>(rows_.size())) {}
    void Open() override {
        // The record number is 1-based and reset here, so a reopened reader starts again at the
        // first row; GetValue reads rows_[recNo_ - 1].
        recNo_ = 1;
        ++Opens;
    }
    void Close() override { ++Closes; }
    void GotoIndex(long long index) override {
        while (recNo_ < index && HasNext()) Next();
    }
    bool HasNext() override {
        // Zero disables the failure. The check comes before the end test, so with 2 rows and
        // FailAtRow 3 the call that would return false raises instead.
        if (FailAtRow > 0 && recNo_ == FailAtRow) throw EKalverinError("connection dropped");
        return recNo_ <= static_cast<long long>(rows_.size());
    }
    void Next() override { ++recNo_; }
    void GetColumnName(int index, std::string& out) const override { out = columns_.at(index); }
    void GetValue(int index, std::string& out) const override {
        // The cell is copied into `out` before the check, so `out` holds "!read" when the error
        // leaves; at() raises std::out_of_range past the last row or column.
        out = rows_.at(recNo_ - 1).at(index);
        if (out == "!read") throw EKalverinError("cannot read the value");
    }
    long long GetTotalRows() const override { return ReportedTotal; }
    int GetColumnCount() const override { return static_cast<int>(columns_.size()); }
    void GetSourceDesc(std::string& out) const override { out = "From Table: dbo.Test"; }
    void GetBadFileName(std::string& out) const override { out = "test_bad.csv"; }

    std::vector<std::string> columns_;
    std::vector<std::vector<std::string>> rows_;
    // Kept apart from rows_ so a test can report an unknown or wrong total while the reader still
    // serves every row.
    long long ReportedTotal;
    long long FailAtRow = 0;  // HasNext raises when this row is current
    int Opens = 0, Closes = 0;
};

// Keeps written rows; a value "!set" fails in SetValue, "!write" in Write.
class TRecordingWriter : public TDataWriter {
    KALVERIN_CLASS(TRecordingWriter)
public:
    explicit TRecordingWriter(int columns) : columns_(columns) {}
    std::vector<std::string> GetFieldNames() const override {
        std::vector<std::string> names;
        for (int i = 0; i < columns_; ++i) names.push_back("F" + std::to_string(i));
        return names;
    }
    void BeforeWork() override {
        ++BeforeWorks;
        if (FailBeforeWork) throw EKalverinError("cannot start");
    }
    void AfterWork() override {
        ++AfterWorks;
        // The failure comes before the move, so after a failed commit the rows stay in Pending,
        // and a following AbandonWork decides their fate.
        if (FailAfterWork) throw EKalverinError("commit failed");
        Kept.insert(Kept.end(), Pending.begin(), Pending.end());
        Pending.clear();
    }
    std::string AbandonWork() noexcept override {
        // Like the database writers: pending rows are committed, unless the
        // work is discarded as a whole (the note says so).
        ++Abandons;
        // An empty note keeps the pending rows; any note drops them and is returned to the caller.
        if (AbandonNote.empty()) Kept.insert(Kept.end(), Pending.begin(), Pending.end());
        Pending.clear();
        return AbandonNote;
    }
    // Every column starts as "<unset>", so a column the loop never sets shows up in Kept.
    void BeginRow() override { row_.assign(columns_, "<unset>"); }
    void SetValue(int index, const std::string& text) override {
        // Raises before assigning, so the cell keeps its previous text.
        if (text == "!set") throw EKalverinError("bad value");
        row_.at(index) = text;
    }
    void Write() override {
        // One "!write" in any column rejects the whole row, which then never reaches Pending.
        for (const auto& v : row_)
            if (v == "!write") throw EKalverinError("statement failed");
        Pending.push_back(row_);
    }
    void GetDescription(std::string& out) const override { out = "To Table: TEST"; }

    int columns_;
    std::vector<std::string> row_;
    std::vector<std::vector<std::string>> Pending, Kept;
    int BeforeWorks = 0, AfterWorks = 0, Abandons = 0;
    bool FailBeforeWork = false, FailAfterWork = false;
    std::string AbandonNote;
};

// Bad file in memory: each failed row is read back from the bound reader, cell by cell, into Rows.
class TMemoryBadFile : public TBadRowSink {
public:
    void Bind(TDataReader* reader) override { reader_ = reader; }
    void StartCreate() override { has_ = false; }
    void WriteCurrentRow() override {
        // A failure is kept as text for TakeError instead of being raised, and HasBadRows is left
        // as it was.
        if (FailWrites) {
            error_ = "Write bad file error: disk full";
            return;
        }
        std::vector<std::string> row;
        // Needs Bind first; reader_ stays null until then.
        for (int i = 0; i < reader_->GetColumnCount(); ++i) row.push_back(reader_->Value(i));
        Rows.push_back(row);
        has_ = true;
    }
    void Close() override { ++Closes; }
    bool HasBadRows() const override { return has_; }
    std::string BadFilePath() const override { return "/docs/test_bad.csv"; }
    // Hands back the error once: the stored text is swapped for an empty one, so a second call
    // returns "".
    std::string TakeError() override { return std::exchange(error_, std::string()); }

    std::vector<std::vector<std::string>> Rows;
    bool FailWrites = false;
    int Closes = 0;

private:
    TDataReader* reader_ = nullptr;
    bool has_ = false;
    std::string error_;
};

// Item with settable failures: Prepare raises when FailPrepare is set, and Shared and Last answer
// IsSharedDest and IsLastItem.
class TTestItem : public TConvertItemBase {
public:
    TTestItem(TDataReader* reader, TDataWriter* writer, TBadRowSink* badFile, int errorsToAllow)
        : reader_(reader), writer_(writer), badFile_(badFile), errorsToAllow_(errorsToAllow) {}
    void Prepare() override {
        if (FailPrepare) throw EKalverinError("cannot prepare");
    }
    TDataReader* GetDataReader() const override { return reader_; }
    TDataWriter* GetDataWriter() const override { return writer_; }
    TBadRowSink* GetBadFileCreator() const override { return badFile_; }
    int GetErrorsToAllow() const override { return errorsToAllow_; }
    void DoAfterDataReaderOpen() override {
        // The bad file is bound only once the reader is open, and is skipped for an item without
        // one.
        if (badFile_) badFile_->Bind(reader_);
    }
    bool IsSharedDest() const override { return Shared; }
    bool IsLastItem() const override { return Last; }

    TDataReader* reader_;
    TDataWriter* writer_;
    TBadRowSink* badFile_;
    int errorsToAllow_;
    bool FailPrepare = false, Shared = false, Last = true;
};

// Collects the lines logged to a logger while it lives.
class TLogCapture {
public:
    // Lines go to a memory appender added for as long as the capture lives.
    explicit TLogCapture(const std::string& logger = "Global") : logger_(TLog::GetLogger(logger)) {
        memory_ = std::make_shared<TMemoryLogAppender>();
        logger_->AddAppender(memory_);
    }
    // Detaches the appender, so lines logged after the capture ends are not collected.
    ~TLogCapture() { logger_->RemoveAppender(memory_); }
    std::string Text() const { return memory_->GetText(); }
    // Number of lines holding `needle`.
    int Count(const std::string& needle) const {
        const std::string text = Text();
        int n = 0;
        // Counts occurrences: the next search starts one past the last hit, so two hits in one
        // line count twice, and "aa" is found twice in "aaa".
        for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
        return n;
    }

private:
    TLogger* logger_;
    std::shared_ptr<TMemoryLogAppender> memory_;
};

}  // namespace kalverin::test
