#pragma once
// TIterativeConverter: the row loop of one conversion item and its stop
// rules; TGridDataConverter fills in the work with the item's reader, writer
// and bad file. One converter serves every item of a session in turn.
// Execute runs on one thread; Stop may be called from any other thread (it
// only sets a flag the loop reads before its next row). Row failures are
// counted and reported through the status; an error that ends the whole item
// is raised from Execute after Close has run.

#include <atomic>
#include <string>
#include <string_view>

#include "engine/ConvertStatus.h"

namespace kalverin {

class TConvertItemBase;
class TDataReader;
class TDataWriter;
class TBadRowSink;

class TIterativeConverter {
public:
    virtual ~TIterativeConverter() = default;

    // Runs one item: Init, StartConvert, the loop, EndConvert; Close always.
    void Execute();
    void Stop() { stopped_ = true; }
    // Clears the stop flag; the owner calls it once before a run of items.
    void ClearStop() { stopped_ = false; }
    bool IsStopped() const { return stopped_; }

    TConvertStatus& Status() { return status_; }
    const TConvertStatus& Status() const { return status_; }
    // The step in progress ("HasNext", "ConvertOneRecord", "DoAfterConvertOneRecord", "Next").
    std::string Step() const { return std::string(step_); }
    long long DataIndex() const { return dataIndex_; }
    void SetConvertItem(TConvertItemBase* item) { item_ = item; }
    TConvertItemBase* ConvertItem() const { return item_; }

    // The steps of one conversion, which Execute calls in turn; each kind of converter fills them in.
    virtual void Init() = 0;
    virtual void StartConvert();
    virtual void EndConvert();
    virtual void Close() = 0;
    virtual bool HasNext() = 0;
    virtual void Next() = 0;
    virtual void ConvertOneRecord() = 0;
    virtual void CalcTotalRows() = 0;
    virtual long long CurrentIndex() const = 0;

protected:
    // Called when Execute ends with an error (after Close); nothing here.
    virtual void ExecuteFailed() noexcept {}
    // Stops: the Stop flag, more failures than allowed, or the row window used up.
    bool ShouldStop();
    // "On record index " + CurrentIndex + ", " + message (the message alone
    // when the loop is at no row it read); OnError; error log line.
    void RecordFatal(const std::string& message);
    // LastError, OnError and the first five failures in the log.
    void ReportFailure(const std::string& lastError, const std::string& message);

    std::atomic<bool> stopped_{false};
    int errorsToAllow_ = 0;
    TConvertStatus status_;
    int loggedErrors_ = 0;
    long long dataIndex_ = 0;
    // A literal: the loop sets it four times a row, so it must cost no copy.
    std::string_view step_;
    TConvertItemBase* item_ = nullptr;
};

class TGridDataConverter : public TIterativeConverter {
public:
    void Init() override;
    void StartConvert() override;
    void EndConvert() override;
    void Close() override;
    bool HasNext() override;
    void Next() override;
    void ConvertOneRecord() override;
    void CalcTotalRows() override;
    long long CurrentIndex() const override;

    // Finishes a writer that several items share and that is still working
    // (the session calls it once after its last item, whatever became of
    // that item): its pending rows are kept unless a stop ended the run.
    // Raises when the final commit fails.
    void FinishSharedWriter();

protected:
    void ExecuteFailed() noexcept override;

private:
    void WriteBadRow();
    // Counts what the writer changed in the row just written (or refused),
    // and names the first few changes in the status and the log.
    void TakeValueChanges();
    // The writer's notes to the log and the outputers.
    void PassOnNotes();
    // The item's own notes (an incremental item's reading), told the same way.
    void PassOnItemNotes();
    // The rows written since the last commit were discarded (a Replace:
    // every row of the item): the counts go back to what the table holds.
    void NoteDiscardedRows(const std::string& note);
    // The counts as of the writer's last commit, or none for a Replace.
    void KeepCommittedRows();

    int columnCount_ = 0;
    TDataReader* reader_ = nullptr;
    TDataWriter* writer_ = nullptr;
    TBadRowSink* badFile_ = nullptr;
    // A writer shared by several items whose run was stopped.
    bool sharedStopped_ = false;
    TDataWriter* sharedWriter_ = nullptr;  // started, waiting for its last item
    bool badFileErrorShown_ = false;
    std::string value_;
    TValueChanges rowChanges_;
    // The counts when the writer last committed, and its commit count then.
    TRowCounts committedRows_;
    long long commitsSeen_ = -1;
    bool outOfSpace_ = false;  // a write found the disk out of space
};

}  // namespace kalverin
