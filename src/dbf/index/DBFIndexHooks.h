#pragma once
// The seam between a table file and its production index file (.MDX/.CDX).
//
// Contract
// --------
// The table file (TDBFDBase and its format classes) never includes index
// code. It holds a `std::unique_ptr<TDBFIndexHooks>` that stays null while no
// index file is open, and calls the operations below at fixed points. The
// index code implements TDBFIndexHooks (TDBFIndexFile can derive from it) and
// installs one factory with SetDBFIndexFactory; while no factory is installed
// tables simply run without index files.
//
// When the table calls what (record numbers are one-based, record + 1):
//  - CreateTable: after the memo file, when a primary key asked for an index
//    (header flags bit 0), it calls the factory with Create = true and one
//    TDBFIndexField per key column (field number, constraint name). The hooks
//    must write a complete empty index file before returning.
//  - Open: when the header's flags bit 0 is set and the format has an index
//    file, it calls the factory with Create = false. IndexedFieldNames() then
//    tells which fields carry an index (names compared case-insensitively);
//    the table marks them in FKeyFields.
//  - InsertRecord and EditRecord encode the fields that are not memo fields
//    first, then call RefuseDuplicateKey for every key field, and only then
//    write memo values: a refused key leaves table and memo file untouched.
//  - InsertRecord: after all fields were encoded and before the record is
//    written, BeginRecord, then for every key field KeyAdded(field, record
//    number, stored), then the record is written and EndRecord follows.
//    The stored bytes hold what the record gets (a generated autoincrement
//    value, not the one given). When a key or the record write fails, the
//    table calls UndoRecord and the record stays unwritten: every index is
//    then as it was before the insert.
//  - EditRecord: before encoding, KeyChanging(field, stored) for every key
//    field being edited, while the record buffer still holds the old record;
//    after encoding and before writing, BeginRecord, KeyChanged(field, record
//    number, stored) for the same fields, the write, and EndRecord (or
//    UndoRecord on failure, as for inserts). An edit that fails to encode
//    makes no KeyChanged call (the hooks simply forget what KeyChanging kept).
//  - RollbackTransaction: for an undone edit, KeyChanging for every key field
//    of the record being undone, then the old image is put back and
//    KeyChanged follows, so the index follows the record. Undone inserts and
//    deletes need nothing (deleted records keep their keys).
//  - ZapTable: Zap() empties every index, keeping the tags.
//  - WriteEmptyCopy: StructureRanges() names the bytes of the file that a
//    copy needs so that opening it and Zap() give what they give on the
//    whole file; the rest of the copy stays a hole.
//  - ReindexTable: Zap(), then KeyAdded for every key field of every live
//    record in record order.
//  - Flush(): called whenever the table brings its data to disk (commit,
//    close); the index file writes what it still buffers.
//  - Settle(): called after the table wrote its records and header at the
//    end of Flush, and at the end of CreateTable: the table file now holds
//    exactly what the index file holds.
//  - RebuildMarked(): asked right after the factory opened an existing file:
//    true when the file was left in the middle of a change (a killed writer).
//    The table then rebuilds it as ReindexTable does, with a warning.
//  - CheckSound(): at the start of InsertRecord, EditRecord and
//    SetRecordDeleted; a damaged index refuses the change before it begins.
//  - MarkForRebuild(): before PackTable replaces the table file, whose
//    record numbers the index then no longer matches until it is rebuilt.
//
// Crash safety: the index file is marked before its first change after it
// last agreed with the table, and the mark is cleared by Settle. A writer
// killed at any moment between leaves a marked file, never one that silently
// disagrees with its table.
//  - DropIndexFile / Close: the table destroys the hooks object; its
//    destructor closes the file. DropIndexFile then deletes the file by name.
//
// Keys come from the field as stored (TDBFStoredField): its bytes in the
// current record buffer and the table's null flag (GetFieldNull). For the
// key types that are a copy or a fixed transformation of those bytes the
// index builds the key from them directly, which costs no decoding. For
// every other key the index asks the table, during the call, for the decoded
// value (TDBFDBase::GetFieldValue of the current record; a null field counts
// as an absent value): the record buffer holds the field the call is about.
// The field's letter, length and decimals are known the same way, through
// the TDBFDBase given to the factory.
//
// Errors are thrown as EKalverinError with the index file's own messages; the
// table lets them pass to its caller.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbf/formats/DBFFormat.h"

namespace kalverin {

// The words of the failure of a row whose key a unique tag already holds
// for another record ("Index PK_T already holds the key ID=5 ..."), and the
// test for such a failure by its message, which reaches the conversion
// through the SQL engine as text.
inline constexpr const char* KeyAlreadyHeldText = " already holds the key ";
inline bool IsKeyAlreadyHeld(const std::string& message) {
    return message.find(KeyAlreadyHeldText) != std::string::npos;
}

class TDBFDBase;

// One index to create: the zero-based field number and the index (tag) name.
struct TDBFIndexField {
    int FieldNo = -1;
    std::string Name;
    // A key of several fields (FieldNo is the first): one tag over their
    // joined key where the format can build one, else one tag per field.
    std::vector<int> KeyFields{};
    // The key of a primary key: the tag takes each key once.
    bool PrimaryKey = false;
    // An expression kept from an existing tag (ALTER TABLE rebuilds), used
    // instead of the field's name.
    std::string Expression{};
};

// One key field of the current record as the table stores it. The bytes
// point into the table's record buffer and are valid during the call only.
struct TDBFStoredField {
    std::string_view Bytes;  // the field's bytes in the record
    bool Null = false;       // the table reads the field as null
};

class TDBFIndexHooks {
public:
    virtual ~TDBFIndexHooks() = default;

    // Names of the fields that the index expressions use.
    virtual std::vector<std::string> IndexedFieldNames() const = 0;
    // Before any value of a record reaches the table or memo file, with the
    // record buffer holding its new non-memo fields: throws when a tag that
    // takes each key once already holds this key for another record (the
    // message holds KeyAlreadyHeldText; see IsKeyAlreadyHeld). Called
    // for every key field; `recNo` is the record's one-based number.
    virtual void RefuseDuplicateKey(int fieldNo, int recNo, const TDBFStoredField& field) {
        (void)fieldNo, (void)recNo, (void)field;
    }
    // Field `fieldNo` of the new record `recNo` (one-based) gets its keys.
    virtual void KeyAdded(int fieldNo, int recNo, const TDBFStoredField& field) = 0;
    // Field `fieldNo` of the current record is about to change; `oldField`
    // is what it holds now.
    virtual void KeyChanging(int fieldNo, const TDBFStoredField& oldField) = 0;
    // Field `fieldNo` of record `recNo` changed to `newField` since the last
    // KeyChanging for that field.
    virtual void KeyChanged(int fieldNo, int recNo, const TDBFStoredField& newField) = 0;
    // The keys of one record are about to change: remember every key added
    // or removed from now on, until EndRecord or UndoRecord.
    virtual void BeginRecord() {}
    // The record was written: forget what was remembered.
    virtual void EndRecord() {}
    // The record was not written: take back every key change since
    // BeginRecord. Never throws; an index that cannot be put back is marked
    // for a rebuild from its table at the next open.
    virtual void UndoRecord() noexcept {}
    // Empty every index of the file (the tags stay).
    virtual void Zap() = 0;
    // The byte ranges (offset, length) of the file that opening it reads
    // and Zap keeps; a file holding only these, at the same size, opens and
    // empties to the same bytes. By default the whole file.
    virtual std::vector<std::pair<uint64_t, uint64_t>> StructureRanges() { return {{0, UINT64_MAX}}; }
    // Write whatever is buffered to the file.
    virtual void Flush() {}
    // The table file agrees with the index file again.
    virtual void Settle() {}
    // The file was left in the middle of a change and needs a rebuild.
    virtual bool RebuildMarked() const { return false; }
    // Mark the file for a rebuild before the table changes under it.
    virtual void MarkForRebuild() {}
    // Called before a record is inserted, edited or deleted: throws the
    // damaged-index error when an index cannot be trusted, so that nothing
    // of the table or the index changes.
    virtual void CheckSound() {}
    // CHECK TABLE: BeginCheck checks every index's tree and takes its
    // entries; CheckKey then gets every key field of every live record;
    // EndCheck reports entries no live record accounts for. Problems are
    // appended as texts.
    virtual void BeginCheck(std::vector<std::string>& problems) { (void)problems; }
    virtual void CheckKey(int fieldNo, int recNo, const TDBFStoredField& field) {
        (void)fieldNo, (void)recNo, (void)field;
    }
    virtual void EndCheck(int32_t recordCount, std::vector<std::string>& problems) {
        (void)recordCount, (void)problems;
    }
};

// Everything the factory gets to open or create the index file of a table.
struct TDBFIndexRequest {
    TDBFDBase* Table = nullptr;                    // the owning table; its fields are known (on
                                                   // create, the table file is written afterwards)
    TIndexFileType Type = TIndexFileType::itNone;  // itMDX or itCDX
    std::string FileName;                          // the table's name with ".MDX"/".CDX"
    bool Create = false;                           // true: make a new file from Fields
    std::vector<TDBFIndexField> Fields;            // the indexes to create
    int CodePage = 1252;                           // the table's code page for text
};

using TDBFIndexFactory = std::function<std::unique_ptr<TDBFIndexHooks>(const TDBFIndexRequest&)>;

// Installs the factory (an empty function removes it).
void SetDBFIndexFactory(TDBFIndexFactory factory);
// The installed factory, or an empty function.
const TDBFIndexFactory& GetDBFIndexFactory();

}  // namespace kalverin
