#pragma once
// TDBFDBase: one DBF table, the face the rest of the store uses, and the
// root of the table classes of the seven formats (it is itself the dBASE III
// implementation). It creates, opens, reads, appends to, rewrites and deletes
// the table, its memo file and its index; the formats override its virtual
// functions (field types and sizes, descriptors, memo references, value
// dispatch). Its parts: the header (TDBFTableHeader), the records on file
// (TDBFRecordFile) and the current record with the shared field encoders
// (TDBFRecordCodec, its base class).
//
// Writes are buffered: records and memo values reach the files, followed by
// the end byte and then the header, at Flush, commit and Close (and whenever a
// bounded buffer fills). A process killed at any moment therefore leaves a
// header whose record count never covers a record that is not fully written.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbf/codec/Cell.h"
#include "dbf/files/DBFFileNames.h"
#include "dbf/formats/DBFHeaderLayout.h"
#include "dbf/files/DBFFileStream.h"
#include "dbf/formats/DBFFormat.h"
#include "dbf/index/DBFIndexHooks.h"
#include "dbf/index/DBFIndexList.h"
#include "dbf/memo/DBFMemoFile.h"
#include "dbf/codec/DBFRecordCodec.h"
#include "dbf/files/DBFRecordFile.h"
#include "dbf/formats/DBFTableHeader.h"
#include "dbf/codec/DBFValueChanges.h"
#include "dbf/sql/TableMembers.h"
#include "dbf/codec/VirtualValue.h"

namespace kalverin {

// How one field is described to the row engine.
struct TDBFFieldDescription {
    std::string Name;
    std::string DataType;  // "CHAR", "NUMERIC", "DATE", ...
    int Length = 0;        // 0 when the type carries no length
    int Scale = 0;
    bool IsKey = false;
    bool IsAutoIncrement = false;
    bool IsRequired = false;
    bool IsHidden = false;
    bool HasDefault = false;
    TVirtualValue Default;
};

enum TDBFTransactionAction : uint8_t { trActionInsert = 0, trActionEdit = 1, trActionDelete = 2 };

// One entry of the undo log.
struct TDBFTransactionBuffer {
    int32_t RecNo = 0;
    uint8_t Action = trActionInsert;
    std::string Buffer;  // the record image before an edit
};

// A dBASE VII field property (required flag, default value, ...).
struct TDBFDBase7StandardDescriptor {
    uint16_t GenNum = 0;
    uint16_t Offset = 0;  // one-based field number
    uint8_t Prop = 0;
    uint8_t FieldType = 0;
    uint8_t IsConstraint = 0;
    uint16_t DataOffset = 0;
    uint16_t DataLength = 0;
};

class TDBFDBase : public TDBFRecordCodec {
public:
    // The table `tableName` in `folder` (".DBF" added when it has no
    // extension). Text is converted with code page `codePage`; 0 means the
    // code page the table's header marks (1252 for a table without mark and
    // for a new table).
    TDBFDBase(const std::string& folder, const std::string& tableName, int codePage = 1252);
    ~TDBFDBase() override;

    // ---- format-specific operations ----
    // Stores a memo reference (block 0: cleared); `length` is the value's byte count.
    virtual void SetMemoReference(int field, uint32_t block, uint32_t length);
    // Reads a memo reference; false when the field references nothing (or
    // holds no valid reference: writing over it is fine).
    virtual bool GetMemoReference(int field, uint32_t& block, uint32_t& length) const;
    // True where a memo reference carries the memo's length beside its block.
    virtual bool MemoReferenceHasLength() const { return false; }
    // Whether a reference of `length` names no bytes at all: an empty memo
    // whose reference gives its length as 0 may point at the memo file's
    // next free block, which is its end.
    bool EmptyMemoReference(uint32_t length) const { return MemoReferenceHasLength() && length == 0; }
    // Why the reference bytes of `field` are no reference at all (text that
    // is not a block number); empty when they are one or are blank.
    virtual std::string MemoReferenceDamage(int field) const;
    // The memo reference of `field` in the current record, for reading its
    // value: false when it references nothing. A reference that is not a
    // block number, or not a block of the memo file, fails as a damaged memo
    // naming the table, the record and the field.
    bool CheckedMemoReference(int field, uint32_t& block, uint32_t& length);
    virtual bool IsSystemField(int field) const;
    virtual bool IsFieldTypeAllowed(char letter) const;
    // Whether a column of type `typeName` ("Integer", "Char(254)", ...)
    // can be created in a table of this format.
    bool AcceptsTypeName(const std::string& typeName) const;
    virtual bool IsIndexableFieldType(char letter) const;
    virtual void FillFieldDescriptor(uint8_t* descriptor, const TColumnInfo& column, int offset, bool autoIncrement);
    virtual void MarkIndexField(uint8_t* descriptor, const TConstraintInfo& constraint);
    virtual void SetHasMemo(bool hasMemo);
    virtual bool Open();
    virtual void OpenIndexFile();
    virtual TDBFMemoFile::TKind GetMemoClass() const { return TDBFMemoFile::TKind::dBaseIII; }
    // dBASE III and HiPerSix keep single-key index files (.NTX by default,
    // .NDX when chosen), named by the list file ".INDEXES" (DBFIndexList.h).
    virtual TIndexFileType GetIndexClass() const { return FSingleKeyIndexType; }
    virtual std::string GetMemoExt() const { return ".DBT"; }
    virtual std::string GetIndexExt() const { return kIndexListExt; }
    // The format of the single-key index files new indexes of a dBASE III or
    // HiPerSix table get (itNTX or itNDX).
    void SetSingleKeyIndexType(TIndexFileType type) { FSingleKeyIndexType = type; }
    // The table keeps single-key index files and their list.
    // The next Open rebuilds a marked index without a warning: the caller
    // marked it (a table file replaced under its indexes).
    void ExpectIndexRebuild(bool expected) { FIndexRebuildExpected = expected; }
    bool HasSingleKeyIndexes() const {
        return GetIndexClass() == TIndexFileType::itNTX || GetIndexClass() == TIndexFileType::itNDX;
    }
    // Data type of a field as the row engine sees it ("CHAR", "BIGINT", ...).
    virtual std::string GetFieldType(int field) const;
    int GetFieldNumDecimal(int field) const override;
    virtual uint8_t GetFieldFlags(int field) const { return 0; }
    virtual bool GetFieldNullable(int field) const { return false; }
    virtual bool GetFieldTypeIsMemo(char letter) const;
    std::string GetFieldName(int field) const override;
    virtual bool GetFieldNull(int field);
    virtual TVirtualValue GetFieldValue(int field);
    // GetFieldValue as a cell, for the types whose value needs no
    // TVirtualValue on the way (characters, numeric digits, dates, logicals;
    // in Visual FoxPro integers, doubles and money); false for the others
    // and for a field those read only as a value. NULL is not looked at: ask
    // GetFieldNull first.
    virtual bool GetFieldCell(int field, TCell& out);
    virtual TDBFFieldDescription DescribeField(int field);
    // Encodes `value` into the current record buffer.
    virtual void SetFieldValue(int field, TVirtualValue& value, bool generateAutoInc);
    virtual int GetNullableFieldCount() const { return 0; }
    virtual int GetNullFlagsLength(int count) const { return 0; }
    // Creates the table file (and its memo and index files) from a column list.
    virtual void CreateTable(const TTableMembers& members);
    // Removes deleted records (`packDbf`) and/or rebuilds the memo file
    // without unreferenced blocks (`packMemo`). Both it and ZapTable are
    // refused while a transaction is open.
    virtual void PackTable(bool packDbf, bool packMemo);
    virtual void ZapTable();
    // Writes this table, emptied, into `folder`: its table, memo and index
    // files under their own names, without reading a record. The table file
    // gets the header and field descriptors (no records), the memo and index
    // files the parts that describe them; ZapTable on the copy then gives
    // what ZapTable on a copy of the whole files gives. Returns the pairs
    // (file written, this table's file it stands for), the table file last.
    std::vector<std::pair<std::string, std::string>> WriteEmptyCopy(const std::string& folder);
    virtual void ReindexTable();
    // CHECK TABLE: compares the table with every index of its index file
    // (each live record listed exactly once under its key, keys in order,
    // trees sound) and checks that memo references lie inside the memo file.
    // Returns one text per problem; an empty list for a sound table.
    std::vector<std::string> CheckTable();

    // The most fields (system fields not counted) a new table of this format holds.
    int MaxFieldCount() const;

    // ---- the table file ----
    void Close();
    bool Active() const { return FRecordFile.IsOpen(); }
    TDBFFormat Format() const { return FDBFFormat; }
    const std::string& FileName() const { return FFileName; }
    std::string MemoFileName() const;
    std::string IndexFileName() const;
    // Every index file of the table that exists: the production index, or
    // the list of single-key files and the files it names.
    std::vector<std::string> IndexFileNames() const;
    bool HasMemoFile() const { return FMemo != nullptr; }
    TDBFMemoFile* MemoFile() const { return FMemo.get(); }
    TDBFIndexHooks* IndexHooks() const { return FIndexFile.get(); }
    // A field as the record buffer holds it, for the index hooks.
    TDBFStoredField StoredKeyField(int field);
    // Asks the index whether the record being written may take its keys
    // (RefuseDuplicateKey for each key field `isKey` accepts).
    void RefuseDuplicateKeys(int recNo, const std::function<bool(int)>& isKey);
    // Brings buffered records and memo values, the end byte, the index and
    // then the header to their files, in that order.
    void Flush();

    // ---- records ----
    bool ReadRecord();
    void First();
    void Next();
    bool Eof() const;
    int32_t GetRecordCount() const { return FTableHeader.RecordCount(); }
    void SetRecordCount(int32_t count);
    // Whether record `recNo` (zero-based) is deleted, or not there at all, as
    // the file holds it; the current record stays as it is.
    bool RecordDeletedOnFile(int32_t recNo) { return FRecordFile.DeletedOnFile(recNo); }
    void SetRecordDeleted(bool deleted);
    // Appends a record; generated autoincrement values are written back into `values`.
    void InsertRecord(std::vector<TVirtualValue>& values);
    // Rewrites the current record.
    // An edit that leaves every byte of the record as it was writes nothing
    // and is told by LastEditUnchanged.
    void EditRecord(std::vector<TVirtualValue>& values);
    bool LastEditUnchanged() const { return FLastEditUnchanged; }

    // ---- fields ----
    const uint8_t* GetField(int field) const { return FTableHeader.Field(field); }
    int GetFieldNo(const std::string& name) const;
    bool GetFieldIsKey(int field) const { return FKeyFields.at(field); }
    int RecordLength() const { return FTableHeader.RecordLength(); }
    int DataOffset() const { return FTableHeader.DataOffset(); }
    const uint8_t* Header() const { return FTableHeader.Bytes(); }

    // ---- undo log and transactions ----
    void StartTransaction();
    void CommitTransaction();
    void RollbackTransaction();
    bool InTransaction() const { return FInTransaction; }

    // ---- dropping files ----
    void DropTable();
    void DropMemoFile();
    void DropIndexFile();
    static void DeleteTableFile(const std::string& path);

protected:
    // Checks a field's letter and size as Open does.
    void CheckFieldSize(char letter, int length) const;
    // The letter and default length of a type name of a column definition.
    virtual char TypeLetter(const std::string& typeName) const;
    virtual int DefaultLength(char letter) const;
    // Limits of new fields: the one length a fixed-size letter has (0 for
    // letters of any length), the widest field of a letter, the most
    // decimals a numeric field holds.
    virtual int FixedFieldLength(char letter) const;
    virtual int WidestField(char letter) const;
    int MostDecimals() const {
        return FDBFFormat == TDBFFormat::dfdBaseIII || FDBFFormat == TDBFFormat::dfHiPerSix ? 15 : 18;
    }
    // The length and decimals of a new field from its column definition;
    // what the format cannot hold fails with a message naming the limit.
    int NewFieldLength(const TColumnInfo& column, char letter) const;
    int NewFieldDecimals(const TColumnInfo& column, char letter, int length) const;
    // Sets the record layout from the descriptors (offsets from the descriptors or summed).
    virtual void LayoutFields(bool offsetsFromDescriptors);
    // Per-format steps of Open and CreateTable.
    virtual void ReadPropertyArea() {}
    virtual void AfterLayout() {}
    virtual void AddSystemFields(std::vector<TColumnInfo>& columns) {}
    virtual uint8_t VersionByte() const { return 0x03; }
    virtual uint8_t YearByte(int year) const { return static_cast<uint8_t>((year - 1900) % 256); }
    virtual size_t DescriptorAreaPadding(size_t area) const { return 0; }
    // Bytes the format keeps after the descriptors' end mark (which ends at
    // `descriptorEnd`) whatever they hold (a backlink, a property area),
    // before any zero padding.
    virtual uint64_t ReservedHeaderBytes(uint64_t descriptorEnd) const { return 0; }
    virtual bool WritesEndByteOnZap() const { return true; }

    // Memo values: the memo file through the format's memo references.
    void SetMemoField(int field, const TVirtualValue& value);
    TVirtualValue GetMemoValue(int field);

    void OpenMemoFile(bool createNew);
    // Takes the code page the header marks (the default for none).
    void UseMarkedCodePage();
    void WriteRecord() {
        if (FCurrentRecNo >= 0) FRecordFile.Write(FCurrentRecNo, FCurrentRecordBuffer);
    }
    // Runs `changeKeys` (the index calls for the current record), then writes
    // the record; when either fails, the index takes back its key changes.
    void WriteRecordWithKeys(const std::function<void()>& changeKeys);

    TDBFFormat FDBFFormat = TDBFFormat::dfdBaseIII;
    std::string FFolder;
    std::string FTableName;
    TDBFTableHeader FTableHeader;
    TDBFRecordFile FRecordFile{FTableHeader};
    std::unique_ptr<TDBFMemoFile> FMemo;
    std::vector<bool> FKeyFields;
    // The fields a record write fills, memo fields apart: those go last, so
    // that a refused key leaves the memo file as it was. Set with the layout.
    std::vector<int> FPlainFields, FMemoFields;
    bool FHasDbtMemoFiles = false;
    TIndexFileType FIndexFileType = TIndexFileType::itNone;
    std::unique_ptr<TDBFIndexHooks> FIndexFile;
    std::vector<TDBFIndexField> FIndexFields;  // indexes to create (CreateTable)
    std::vector<TDBFDBase7StandardDescriptor> FConstraints;
    int64_t FPropDataOffs = 0;
    std::vector<uint8_t> FPropData;
    int32_t FNullMaskFieldIndex = -1;
    int FMaxFieldCount = 128;
    bool FInTransaction = false;
    std::vector<TDBFTransactionBuffer> FDBFTransactionData;
    bool FCodePageGiven = false;  // false: the table's mark decides at Open
    TIndexFileType FSingleKeyIndexType = TIndexFileType::itNTX;
    bool FLastEditUnchanged = false;

private:
    // Raises when a transaction is open: `action` cannot be undone by it.
    void RefuseInTransaction(const char* action) const;
    // The last memo value read or written per field: lets an unchanged memo
    // be recognised without reading the memo file.
    struct TMemoCache {
        uint32_t Block = 0;
        std::string Bytes;
    };
    std::vector<TMemoCache> FMemoCache;
    // Set at open when the header counts more records than the file holds;
    // appending then would put the record far past the file's end, leaving
    // a run of zero-filled records between. A new count clears it.
    bool FCountPastFile = false;
    // While set, Flush leaves the index file marked: it is being rebuilt,
    // or the table is being replaced under it (pack).
    bool FIndexSettleHeld = false;
    // The next open rebuilds a marked index file without a warning (pack).
    bool FIndexRebuildExpected = false;
};

// Makes the table object for `tableName` in `folder`: an existing file keeps
// the format of its version byte, a new one gets `requested`.
std::unique_ptr<TDBFDBase> MakeDBFTable(const std::string& folder, const std::string& tableName, TDBFFormat requested,
                                        int codePage = 1252);
// Whether tables of `format` accept columns of type `typeName`; touches no file.
bool DBFFormatAcceptsType(TDBFFormat format, const std::string& typeName);
// The format an existing table file is read as, or `requested` when the file
// does not exist.
TDBFFormat DetectDBFFormat(const std::string& fileName, TDBFFormat requested);

}  // namespace kalverin
