#pragma once
// TDBFData: the adapter between the SQL engine and one DBF table. It opens
// the table file on first use, describes its fields, reads and writes
// records, narrows scans by the conditions the engine hands down (through the
// table's index file where one covers the field) and runs the table's undo
// log for the connection's transactions.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbf/codec/Cell.h"
#include "dbf/formats/DBFDBase.h"
#include "dbf/formats/DBFFormat.h"
#include "dbf/codec/VirtualValue.h"

namespace kalverin {

class TDBFIndexFile;

// Comparison operators of a condition handed down by the engine.
enum TVirtualOperator : int {
    voEqual = 0,
    voGreater = 1,
    voLess = 2,
    voGreaterEqual = 3,
    voLessEqual = 4,
    voNotEqual = 5
};

// One search condition: field (-1 for the row id), operator and value.
struct TVirtualConstraint {
    int FieldNo = -1;
    int Operator = voEqual;
    TVirtualValue Value;
};

// How the engine sees a field's values.
enum class TEngineType { Text, Integer, Float, Boolean, Date, DateTime, Blob };

// The indexed-search state: one list of record numbers per condition.
struct TSearchRecList {
    std::vector<uint32_t> List;     // one-based record numbers, in index order
    std::vector<std::string> Keys;  // the key each entry of List is filed under
    int Tag = -1;                   // the index (tag) the list was read from
    bool Valid = false;
};

// The position and conditions of one scan (one engine cursor).
struct TDBFScan {
    std::vector<TVirtualConstraint> Conditions;
    int32_t RecNo = -1;  // current record, zero-based
    bool Eof = true;
    bool IndexedSearchInitialized = false;
    std::vector<TSearchRecList> IndexedSearchRecNoLists;
    int IndexedSearchIndex = -1;  // the list that drives the scan, -1 for a plain scan
    size_t ListPosition = 0;
};

class TDBFData {
public:
    // `name` is the registered table name, `fileName` the table file's full
    // path; `format` is the connection's, for a file that does not tell
    // which of the formats sharing its version byte wrote it.
    TDBFData(const std::string& name, const std::string& fileName, int codePage,
             TDBFFormat format = TDBFFormat::dfdBaseVII);
    ~TDBFData();
    TDBFData(const TDBFData&) = delete;
    TDBFData& operator=(const TDBFData&) = delete;

    const std::string& Name() const { return FName; }
    const std::string& FileName() const { return FFileName; }
    TDBFFormat Format() const { return FFormat; }
    bool IsOpen() const { return FFile && FFile->Active(); }
    // The table file, opened on first use ("Cannot open %s" when that fails;
    // a file that is no table at all fails naming the file and the reason).
    TDBFDBase& File();
    // Whether the file could not even be read as a table (see File()).
    bool IsBroken() const { return !FFile; }

    // One description per field, in file order (opens the table).
    const std::vector<TDBFFieldDescription>& DescribeFields();
    TEngineType EngineType(int field);

    // Starts a scan: the row id of the first matching record, or -1.
    int64_t Open(TDBFScan& scan, std::vector<TVirtualConstraint> conditions);
    // Moves to the next matching live record; false at the end.
    bool Next(TDBFScan& scan);
    int64_t GetBookmark(const TDBFScan& scan) const { return int64_t(scan.RecNo) + 1; }
    // Loads the record of row id `rowId` into the table's record buffer.
    void GotoBookmark(int64_t rowId);
    // Whether the record of row id `rowId` is the one loaded last.
    bool IsLoaded(int64_t rowId) const { return FLoadedRecNo >= 0 && FLoadedRecNo == rowId - 1; }
    int32_t GetRecordCount();

    // Field access on the record loaded last.
    bool GetFieldNull(int field);
    TVirtualValue GetFieldValue(int field);
    // The field's value as the engine sees it (vkNone for null).
    TVirtualValue GetEngineValue(int field);
    // The same value as a typed cell, read from the record without making
    // text: integers, doubles, Booleans, exact decimal digits (numeric and
    // money fields), dates and date-times as their parts, bytes, text. False
    // for a value stored in a form this does not read (the caller then takes
    // GetEngineValue).
    bool GetEngineCell(int field, TCell& out);

    // Appends a record; returns its row id. Generated autoincrement values
    // are written back into `values`.
    int64_t InsertRecord(std::vector<TVirtualValue>& values);
    // Rewrites the record loaded by GotoBookmark.
    void EditRecord(std::vector<TVirtualValue>& values);
    // Marks the record loaded by GotoBookmark deleted.
    void DeleteRecord();

    bool InTransaction() const { return FInTransaction; }
    void StartTransactionNoSQLite();
    void CommitNoSQLite();
    void RollbackNoSQLite();

    // Brings buffered changes to the files.
    void Flush();
    // Closes the table file (with its memo and index files).
    void Close();

    // Records read from the table file since the table was registered.
    uint64_t RecordsRead() const { return FRecordsRead; }
    // The production index file, or null.
    TDBFIndexFile* IndexFile();
    // The list entry `position` of `list` against the table: a record the
    // table does not hold, or one (loaded) that does not hold the entry's
    // key, makes the index damaged (throws).
    void CheckListedRecord(const TSearchRecList& list, size_t position, bool loaded);

    // Whether a condition may hold for the record loaded last. Only narrows:
    // the engine checks every condition again.
    bool ConditionMayHold(const TVirtualConstraint& condition);

private:
    void LoadRecord(int32_t recNo);
    bool AllConditionsMayHold(const TDBFScan& scan);
    void InitIndexedSearch(TDBFScan& scan);
    bool BuildIndexList(const TVirtualConstraint& condition, TSearchRecList& list);
    // The records of a character tag over several fields whose fields all
    // have equality conditions; false when no tag is covered.
    bool BuildJoinedKeyList(const std::vector<TVirtualConstraint>& conditions, TSearchRecList& list);
    // Positions the file on the record loaded last for a `change` ("edit",
    // "delete") and forgets it until the change succeeds; gives its number.
    // Throws when no record is loaded.
    int32_t TakeLoadedRecord(const char* change);

    std::string FName;
    std::string FFileName;
    int FCodePage;
    TDBFFormat FFormat;
    std::unique_ptr<TDBFDBase> FFile;  // null when the file cannot be read as a table
    std::string FBrokenReason;         // why, then
    std::vector<TDBFFieldDescription> FDescriptions;
    std::vector<TEngineType> FEngineTypes;
    bool FDescribed = false;
    int32_t FLoadedRecNo = -1;
    bool FInTransaction = false;
    uint64_t FRecordsRead = 0;
    bool FUseIndexedSearch = true;
};

}  // namespace kalverin
