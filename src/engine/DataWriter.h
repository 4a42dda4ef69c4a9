#pragma once
// TDataWriter: what the row loop writes to. Per item: BeforeWork once, then
// for every row BeginRow, SetValue for each column and Write, then AfterWork
// once. A writer shared by several items (several tables into one table) is
// started once and finished once; StartWork/FinishWork keep that state. A
// writer is used by one thread at a time; every failure is raised as an
// EKalverinError whose message says what failed (the statement, the field).

#include <string>
#include <vector>

#include "base/RttiUtil.h"
#include "engine/RowCounts.h"
#include "engine/ValueChanges.h"
#include "values/DateFormatParser.h"

namespace kalverin {

class TTableStruct;
struct TCell;

class TDataWriter : public TObject {
public:
    // The destination fields written, in column order.
    virtual std::vector<std::string> GetFieldNames() const = 0;
    // Everything that must be true before the first row (refusals come here).
    virtual void BeforeWork() {}
    // Commits what is pending and ends the work.
    virtual void AfterWork() {}
    virtual void BeginRow() {}
    virtual void SetValue(int index, const std::string& text) {}
    // A typed value that is not NULL, from a reader that types its values;
    // this default hands its text (CellToText) to SetValue.
    virtual void SetCell(int index, const TCell& cell);
    // A NULL value (from a reader with a NULL state); an empty text unless
    // the writer keeps NULL apart.
    virtual void SetNull(int index) { SetValue(index, std::string()); }
    virtual void Write() {}
    virtual void GetDescription(std::string& out) const { out.clear(); }
    virtual bool NeedInitBySourceTableStruct() const { return true; }
    virtual void InitBySourceTableStruct(TTableStruct& sourceStruct) {}
    virtual bool NeedReadSourceSample() const { return false; }
    virtual void ReadSourceSample(const TSampleRows& sampleRows) {}

    // Ends the work after a failure or a stop. What the load type cannot take
    // back stays (pending rows are committed, so that the counts agree); a
    // Replace leaves the old table as it was. Returns a note for the user
    // when the rows written were discarded (empty otherwise). Never raises.
    virtual std::string AbandonWork() noexcept { return {}; }
    // Adds to `into` the values the destination stored changed (characters
    // outside its code page, texts cut to the field) or refused since the
    // last call, and forgets them; nothing when the writer cannot tell.
    virtual void TakeValueChanges(TValueChanges& into) {}
    // Whether the changes it counts are also kept with their values (the
    // default); a caller that has named as many as it shows turns it off,
    // and the changes are then only counted.
    void SetNameValueChanges(bool name) { nameValueChanges_ = name; }
    bool NameValueChanges() const { return nameValueChanges_; }
    // Strict writing: a row in which any value would be stored changed
    // fails (and goes to the bad file) instead of being written; so does an
    // Update or Upsert row whose key matches several destination rows.
    void SetStrict(bool strict) { strict_ = strict; }
    bool Strict() const { return strict_; }
    // Values come with a NULL state of their own (SetNull): a text is then
    // NULL only by the field's NULLIF text; "null", "(null)" and the date
    // 1899-12-30 are values. Without it the texts alone tell (the old rule).
    void SetNullState(bool on) { nullState_ = on; }
    bool NullState() const { return nullState_; }
    // The reader's column names, in order (column i goes to field i), for messages.
    void SetSourceColumns(std::vector<std::string> names) { sourceColumns_ = std::move(names); }
    const std::vector<std::string>& SourceColumns() const { return sourceColumns_; }
    // What the rows written since the last call did (TRowCounts).
    virtual TRowCounts TakeRowCounts() { return {}; }
    // Notes for the log about the rows written since the last call (a key
    // that matched several rows); the row loop passes them on.
    virtual std::vector<std::string> TakeNotes() { return {}; }
    // How many times the rows written so far were committed, or -1 when the
    // writer does not commit in steps (its rows are in place when written).
    virtual long long CommitCount() const { return -1; }
    // "Append", "Replace", "Update" or "Upsert"; empty when the writer has none.
    virtual std::string LoadType() const { return {}; }

    std::string Description() const;

    // BeforeWork unless already started.
    void StartWork();
    // AfterWork (keep) or AbandonWork (!keep) when started; no-op otherwise.
    // The writer counts as finished also when AfterWork raises. Returns the
    // note of AbandonWork.
    std::string FinishWork(bool keep);
    bool IsWorking() const { return working_; }

private:
    bool working_ = false;
    bool strict_ = false;
    bool nameValueChanges_ = true;
    bool nullState_ = false;
    std::vector<std::string> sourceColumns_;
};

}  // namespace kalverin
