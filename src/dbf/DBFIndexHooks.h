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
// When the table calls what:
//  - CreateTable: after the memo file, when a primary key asked for an index
//    (header flags bit 0), it calls the factory with Create = true and one
//    TDBFIndexField per key column (field number, constraint name). The hooks
//    must write a complete empty index file before returning.
//  - Open: when the header's flags bit 0 is set and the format has an index
//    file, it calls the factory with Create = false. IndexedFieldNames() then
//    tells which fields carry an index (names compared case-insensitively);
//    the table marks them in FKeyFields.
//  - InsertRecord: after all fields were encoded and before the record is
//    written, for every key field KeyAdded(field, record number + 1, value).
//    `value` is the value as stored (a generated autoincrement value replaces
//    the one given). An exception leaves the record unwritten.
//  - EditRecord: after encoding, before writing, for every key field
//    KeyChanged(field, record number + 1, old value, new value); the old
//    value is what the record held.
//  - RollbackTransaction: for an undone edit, KeyChanged(field, record + 1,
//    value being removed, value restored), so the index follows the record.
//    Undone inserts and deletes need nothing (deleted records keep their keys).
//  - ZapTable: Zap() empties every index, keeping the tags.
//  - ReindexTable: Zap(), then KeyAdded for every key field of every live
//    record in record order.
//  - Flush(): called whenever the table brings its data to disk (commit,
//    close); the index file writes what it still buffers.
//  - DropIndexFile / Close: the table destroys the hooks object; its
//    destructor closes the file. DropIndexFile then deletes the file by name.
//
// Values are TVirtualValue as the field decoders of the table return them
// (GetFieldValue): the key encoding of each field type belongs to the index
// code, which can ask the table for the field's letter, length and decimals
// through the TDBFDBase reference given to the factory. A value of kind
// vkNone means "absent" (a null or blank field).
//
// Errors are thrown as EKalverinError with the index file's own messages; the
// table lets them pass to its caller.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbf/DBFFormat.h"
#include "dbf/VirtualValue.h"

namespace kalverin {

class TDBFDBase;

// One index to create: the zero-based field number and the index (tag) name.
struct TDBFIndexField {
    int FieldNo = -1;
    std::string Name;
};

class TDBFIndexHooks {
public:
    virtual ~TDBFIndexHooks() = default;

    // Names of the fields that the index expressions use.
    virtual std::vector<std::string> IndexedFieldNames() const = 0;
    // A key of field `fieldNo` was added for the record `recNo` (one-based).
    virtual void KeyAdded(int fieldNo, int recNo, const TVirtualValue& value) = 0;
    // The key of field `fieldNo` of record `recNo` changes from old to new.
    virtual void KeyChanged(int fieldNo, int recNo, const TVirtualValue& oldValue,
                            const TVirtualValue& newValue) = 0;
    // Empty every index of the file (the tags stay).
    virtual void Zap() = 0;
    // Write whatever is buffered to the file.
    virtual void Flush() {}
};

// Everything the factory gets to open or create the index file of a table.
struct TDBFIndexRequest {
    TDBFDBase* Table = nullptr;          // the owning table; its fields are known (on
                                         // create, the table file is written afterwards)
    TIndexFileType Type = TIndexFileType::itNone;  // itMDX or itCDX
    std::string FileName;                // the table's name with ".MDX"/".CDX"
    bool Create = false;                 // true: make a new file from Fields
    std::vector<TDBFIndexField> Fields;  // the indexes to create
};

using TDBFIndexFactory = std::function<std::unique_ptr<TDBFIndexHooks>(const TDBFIndexRequest&)>;

// Installs the factory (an empty function removes it).
void SetDBFIndexFactory(TDBFIndexFactory factory);
// The installed factory, or an empty function.
const TDBFIndexFactory& GetDBFIndexFactory();

}  // namespace kalverin
