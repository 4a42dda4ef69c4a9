#pragma once
// TDBWriter and TUniDBWriter: the database writer of a conversion. It writes
// each row through one prepared, parameterised statement (insert, or update
// with the key in the where part) built by TSqlCreator from the destination
// structure, inside transactions committed every CommitInterval rows and at
// the end. Load types: "Append" inserts; "Replace" inserts into a new table
// that takes the old one's place only when the work is kept (AfterWork);
// "Update" updates by key; "Upsert" updates and inserts when nothing was
// updated. Update and Upsert without a written key are refused in
// BeforeWork, before the first row. Used by one thread; every failure is
// raised with the statement and the database's message.

#include <memory>
#include <string>
#include <vector>

#include "db/FieldType.h"
#include "dbf/codec/VirtualValue.h"
#include "engine/DataWriter.h"

namespace kalverin {

class TUniConnection;
class TUniQuery;
class TDBHelper;
class TSqlCreator;
class TTableStruct;

class TDBWriter : public TDataWriter {
public:
    TDBWriter();
    ~TDBWriter() override;

    // The structure's ColumnNames: the written destination fields in order.
    std::vector<std::string> GetFieldNames() const override;
    bool NeedInitBySourceTableStruct() const override { return false; }
    // True when some written field has the date format "auto detect".
    bool NeedReadSourceSample() const override;
    void ReadSourceSample(const TSampleRows& sampleRows) override;

    // Keeps the structure (not owned) and gives it to the statement builder.
    virtual void SetTableStruct(TTableStruct* tableStruct);
    TTableStruct* TableStruct() const { return tableStruct_; }
    TSqlCreator& SqlCreator() const { return *sqlCreator_; }
    // The structure's load type spelled as the load types are ("Upsert").
    std::string LoadType() const override;

protected:
    TTableStruct* tableStruct_ = nullptr;
    std::unique_ptr<TSqlCreator> sqlCreator_;
};

class TUniDBWriter : public TDBWriter {
    KALVERIN_CLASS(TUniDBWriter)
public:
    TUniDBWriter();
    ~TUniDBWriter() override;

    // Binds the writer to the destination connection (not owned) and creates
    // the dialect helper of its provider.
    virtual void SetConnection(TUniConnection* connection);
    TUniConnection* Connection() const { return connection_; }

    void BeforeWork() override;
    void AfterWork() override;
    void BeginRow() override;
    void SetValue(int index, const std::string& text) override;
    // Binds a typed cell without its text wherever the field takes it as
    // the cell's text would have given it; else as SetValue its text.
    void SetCell(int index, const TCell& cell) override;
    void SetNull(int index) override;
    void Write() override;
    // "To Table: " + the qualified table name.
    void GetDescription(std::string& out) const override;
    std::string AbandonWork() noexcept override;

    virtual void PrepareStatement();
    virtual void FinishStatement();
    virtual bool UsePrepare() const;
    virtual void CheckBeforeWork();
    virtual void BeforePrepare() {}
    virtual void Cleanup() noexcept;

    long long RowsWritten() const { return rowsWritten_; }
    int CommitEvery() const { return commitEvery_; }
    // Commits made since BeforeWork (every CommitEvery rows and the last one).
    long long CommitCount() const override { return commits_; }

protected:
    // Before the first row of a Replace: the delete-all statement.
    virtual void BeginReplace();
    // Runs the row's statement with the bound values.
    virtual void ExecuteRow();
    virtual void CommitAndContinue();
    // The statement a row failure names.
    virtual std::string CurrentSQL() const;
    // Takes the parameter names and field types of the prepared statement builder.
    void BindParamNames();
    // The statement text, every line followed by CR LF, then CR LF and the
    // database's message.
    [[noreturn]] void RaiseStatementError(const std::string& sql, const std::exception& e) const;
    // The value bound for written field `index` (SQL NULL, an integer, exact
    // decimal text, a date text, ...); raises "Set value to field ...".
    TVirtualValue MakeParamValue(int index, const std::string& text);
    // The same value made straight from a typed cell, for the cells and
    // fields where that needs no text: false when it needs one (a NULLIF
    // text, a date format, a field type the cell does not go into as it is).
    bool MakeCellValue(int index, const TCell& cell, TVirtualValue& out);
    // The plain number text of written field `index`'s value (the number
    // inside brackets when there are any); raises when it is no number.
    std::string NumberText(int index, const std::string& text);
    std::string LowerLoadType() const;
    // A date or time text for written field `index` of type `t`: the reader's
    // own "yyyy-mm-dd hh:mm:ss.fffffff" goes to the store as it is (the store
    // keeps milliseconds), anything else through the date parser. A part the
    // field has no room for (the time of day in a date field, digits past
    // milliseconds) is counted, or fails the value when strict.
    std::string DateText(int index, TFieldType t, const std::string& text);
    // Counts a change the writer made to a value, or raises when strict.
    void NoteChange(int index, TValueChangeKind kind, const std::string& before, const std::string& after);
    void TakeValueChanges(TValueChanges& into) override;

    TUniConnection* connection_ = nullptr;
    std::unique_ptr<TDBHelper> helper_;
    std::string dateTrace_;
    std::string provider_;
    int fieldCount_ = 0;
    int commitEvery_ = 1000;
    long long rowsWritten_ = 0;
    bool useUnicode_ = false;
    std::vector<TFieldType> fieldTypes_;
    std::vector<uint8_t> fieldClasses_;  // per written field: what its type takes (bits)
    std::vector<std::string> paramNames_;
    // Per written field, taken with the parameter names: the text that stands
    // for NULL (empty for none) and the date format, so that no row looks
    // them up by name.
    std::vector<std::string> nullTexts_;
    std::vector<std::string> dateFormats_;
    std::vector<TVirtualValue> values_;
    // Per written field: the row being made has set its value (values keep
    // their room from row to row; Write makes those not set NULL).
    std::vector<unsigned char> valueSet_;
    // Per written field: dates go in by their parts (no date format, or one
    // laid out as the reader's own texts).
    std::vector<unsigned char> plainDates_;
    std::string cellText_;  // the text of a cell that needs one, reused
    // The store takes dates and date-times typed (days since 1899-12-30),
    // and money as its scaled integer, storing from them what it stores
    // from their text: set by a writer whose store does.
    bool typedDates_ = false;
    bool typedMoney_ = false;
    long long commits_ = 0;
    TValueChanges changes_;  // made by the writer itself since the last TakeValueChanges
    std::unique_ptr<TUniQuery> statement_;
};

}  // namespace kalverin
