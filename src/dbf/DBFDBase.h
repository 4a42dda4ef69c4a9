#pragma once
// TDBFDBase: one DBF table file at the byte level, and the root of the table
// classes of the seven formats (it is itself the dBASE III implementation).
// It creates, opens, reads, appends to, rewrites and deletes the table file,
// owns the memo file and the index hooks, and encodes every field value.
//
// Writes are buffered: records and memo values reach the files, followed by
// the end byte and then the header, at Flush, commit and Close (and whenever a
// bounded buffer fills). A process killed at any moment therefore leaves a
// header whose record count never covers a record that is not fully written.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbf/DBFFileNames.h"
#include "dbf/DBFHeaderLayout.h"
#include "dbf/DBFFileStream.h"
#include "dbf/DBFFormat.h"
#include "dbf/DBFIndexHooks.h"
#include "dbf/DBFMemoFile.h"
#include "dbf/DBFValueChanges.h"
#include "dbf/TableMembers.h"
#include "dbf/VirtualValue.h"

namespace kalverin {

class TCodePage;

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

class TDBFDBase {
public:
    // The table `tableName` in `folder` (".DBF" added when it has no
    // extension). Text is converted with code page `codePage`; 0 means the
    // code page the table's header marks (1252 for a table without mark and
    // for a new table).
    TDBFDBase(const std::string& folder, const std::string& tableName, int codePage = 1252);
    virtual ~TDBFDBase();
    TDBFDBase(const TDBFDBase&) = delete;
    TDBFDBase& operator=(const TDBFDBase&) = delete;

    // ---- format-specific operations ----
    // Stores a memo reference (block 0: cleared); `length` is the value's byte count.
    virtual void SetMemoReference(int field, uint32_t block, uint32_t length);
    // Reads a memo reference; false when the field references nothing (or
    // holds no valid reference: writing over it is fine).
    virtual bool GetMemoReference(int field, uint32_t& block, uint32_t& length) const;
    // True where a memo reference carries the memo's length beside its block.
    virtual bool MemoReferenceHasLength() const { return false; }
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
    virtual TIndexFileType GetIndexClass() const { return TIndexFileType::itNone; }
    virtual std::string GetMemoExt() const { return ".DBT"; }
    virtual std::string GetIndexExt() const { return ""; }
    // Data type of a field as the row engine sees it ("CHAR", "BIGINT", ...).
    virtual std::string GetFieldType(int field) const;
    char GetFieldDbfType(int field) const { return FTypes.at(field); }
    int GetFieldLength(int field) const { return FLengths.at(field); }
    int GetFieldOffset(int field) const { return FOffsets.at(field); }
    virtual int GetFieldNumDecimal(int field) const;
    virtual uint8_t GetFieldFlags(int field) const { return 0; }
    virtual bool GetFieldNullable(int field) const { return false; }
    virtual bool GetFieldTypeIsMemo(char letter) const;
    std::string GetFieldName(int field) const;
    virtual bool GetFieldNull(int field);
    virtual TVirtualValue GetFieldValue(int field);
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
    virtual void ReindexTable();
    // CHECK TABLE: compares the table with every index of its index file
    // (each live record listed exactly once under its key, keys in order,
    // trees sound) and checks that memo references lie inside the memo file.
    // Returns one text per problem; an empty list for a sound table.
    std::vector<std::string> CheckTable();

    // The most fields (system fields not counted) a new table of this format
    // holds. dBASE IV and V share their table class; a dBASE IV table is
    // limited to 255 by LimitFieldCount.
    int MaxFieldCount() const;
    void LimitFieldCount(int count) { FMaxFieldCount = count; }

    // ---- the table file ----
    void Close();
    bool Active() const { return FFileStream != nullptr; }
    TDBFFormat Format() const { return FDBFFormat; }
    const std::string& FileName() const { return FFileName; }
    // The code page of the table's text (after Open: the one its mark names
    // when none was given).
    int CodePage() const;
    std::string MemoFileName() const;
    std::string IndexFileName() const;
    bool HasMemoFile() const { return FMemo != nullptr; }
    TDBFMemoFile* MemoFile() const { return FMemo.get(); }
    TDBFIndexHooks* IndexHooks() const { return FIndexFile.get(); }
    // A field as the record buffer holds it, for the index hooks.
    TDBFStoredField StoredKeyField(int field);
    // Asks the index whether the record being written may take its keys
    // (RefuseDuplicateKey for each key field `isKey` accepts).
    void RefuseDuplicateKeys(int recNo, const std::function<bool(int)>& isKey);
    // Brings buffered records, the end byte and the header to the file.
    void Flush();

    // ---- records ----
    bool ReadRecord();
    void SetRecno(int32_t recNo) { FCurrentRecNo = recNo; }
    int32_t GetRecno() const { return FCurrentRecNo; }
    void First();
    void Next();
    bool Eof() const;
    int32_t GetRecordCount() const;
    void SetRecordCount(int32_t count);
    bool GetRecordDeleted() const { return !FCurrentRecordBuffer.empty() && FCurrentRecordBuffer[0] == '*'; }
    // Whether record `recNo` (zero-based) is deleted, or not there at all, as
    // the file holds it; the current record stays as it is.
    bool RecordDeletedOnFile(int32_t recNo);
    void SetRecordDeleted(bool deleted);
    // Appends a record; generated autoincrement values are written back into `values`.
    void InsertRecord(std::vector<TVirtualValue>& values);
    // Rewrites the current record.
    // An edit that leaves every byte of the record as it was writes nothing
    // and is told by LastEditUnchanged.
    void EditRecord(std::vector<TVirtualValue>& values);
    bool LastEditUnchanged() const { return FLastEditUnchanged; }
    // What the last InsertRecord or EditRecord changed in the values it
    // stored ("?" replacements, cut character values).
    const TDBFValueChanges& LastRecordChanges() const { return FRecordChanges; }
    // While set, a value that would be stored changed (a character outside
    // the code page, a text cut to its field) fails its record instead, with
    // EDBFValueChange; nothing of the record is stored.
    void SetRefuseValueChanges(bool refuse) { FRefuseValueChanges = refuse; }
    bool RefuseValueChanges() const { return FRefuseValueChanges; }
    // The change refused by the last InsertRecord or EditRecord (Field empty when none).
    const TDBFValueChange& LastRefusal() const { return FLastRefusal; }
    const std::string& RecordBuffer() const { return FCurrentRecordBuffer; }

    // ---- fields ----
    int GetFieldCount() const { return FFieldCount; }
    const uint8_t* GetField(int field) const { return FFields.data() + size_t(field) * FFieldSize; }
    int GetFieldNo(const std::string& name) const;
    bool GetFieldIsKey(int field) const { return FKeyFields.at(field); }
    int RecordLength() const;
    int DataOffset() const;
    const uint8_t* Header() const { return FHeader.data(); }

    // ---- undo log and transactions ----
    void StartTransaction();
    void CommitTransaction();
    void RollbackTransaction();
    void ClearTransactionData() { FDBFTransactionData.clear(); }
    bool InTransaction() const { return FInTransaction; }

    // ---- dropping files ----
    void DropTable();
    void DropMemoFile();
    void DropIndexFile();
    static void DeleteTableFile(const std::string& path);

protected:
    // Field descriptor access that works for both descriptor sizes.
    std::string DescriptorName(const uint8_t* d) const;
    const dbfheader::TDescriptorLayout& Descriptors() const {
        return FFieldSize == 48 ? dbfheader::Long : dbfheader::Short;
    }
    char DescriptorType(const uint8_t* d) const { return static_cast<char>(d[Descriptors().Type]); }
    int DescriptorLength(const uint8_t* d) const { return d[Descriptors().Length]; }
    int DescriptorDecimals(const uint8_t* d) const { return d[Descriptors().Decimals]; }
    uint8_t* MutableField(int field) { return FFields.data() + size_t(field) * FFieldSize; }
    // Checks a field's letter and size as Open does; `name` is for messages.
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
    // Sets the layout arrays from FFields (offsets from the descriptors or summed).
    virtual void LayoutFields(bool offsetsFromDescriptors);
    // Per-format steps of Open and CreateTable.
    virtual void ReadPropertyArea() {}
    virtual void AfterLayout() {}
    virtual void AddSystemFields(std::vector<TColumnInfo>& columns) {}
    virtual uint8_t VersionByte() const { return 0x03; }
    virtual uint8_t YearByte(int year) const { return static_cast<uint8_t>((year - 1900) % 256); }
    virtual size_t DescriptorAreaPadding(size_t area) const { return 0; }
    virtual bool WritesEndByteOnZap() const { return true; }

    // Shared encoders.
    uint8_t* FieldBytes(int field) { return reinterpret_cast<uint8_t*>(FCurrentRecordBuffer.data()) + FOffsets[field]; }
    const uint8_t* FieldBytes(int field) const {
        return reinterpret_cast<const uint8_t*>(FCurrentRecordBuffer.data()) + FOffsets[field];
    }
    std::string FieldText(int field) const;  // raw bytes of the field
    void SetCharField(int field, const TVirtualValue& value);
    void SetNumericField(int field, const TVirtualValue& value);
    void SetDateField(int field, const TVirtualValue& value);
    void SetLogicalField(int field, const TVirtualValue& value);
    void SetMemoField(int field, const TVirtualValue& value);
    void SetDoubleField(int field, const TVirtualValue& value);  // dBASE VII 'O'
    TVirtualValue GetCharValue(int field) const;
    TVirtualValue GetNumericValue(int field) const;
    TVirtualValue GetDateValue(int field) const;
    TVirtualValue GetLogicalValue(int field) const;
    TVirtualValue GetMemoValue(int field);
    TVirtualValue GetDoubleValue(int field) const;
    bool IsBlank(int field) const;
    bool IsBlankDate(int field) const;
    bool IsUnsetLogical(int field) const;
    // Fails naming table, record and field: the field's bytes are not `what`.
    [[noreturn]] void UnreadableValue(int field, const std::string& what) const;
    // A value's bytes as stored: text in the code page, bytes as they are.
    std::string ValueBytes(int field, const TVirtualValue& value);
    // UTF-8 text of a value for `field` in the table's code page: invalid
    // UTF-8 fails naming the field; "?" replacements are counted.
    std::string TextToAnsi(int field, const std::string& utf8);
    // Copies `bytes` into a field of `width` bytes; counts a cut that loses
    // more than trailing blanks. Returns the bytes copied.
    size_t CopyCounted(int field, uint8_t* p, size_t width, const std::string& bytes);
    // Counts a value of `field` stored changed, or refuses it (EDBFValueChange)
    // when the table refuses changes; `why` says what happened, for the message.
    void NoteValueChange(int field, TDBFChangeKind kind, std::string before, std::string after, const std::string& why);
    std::string ToAnsi(const std::string& utf8) const;
    std::string FromAnsi(const std::string& ansi) const;
    [[noreturn]] void UnknownType(char letter) const;
    std::string FieldLabel(int field) const;
    // Days since 1899-12-30 of a date-time value or text for `field`; false
    // for an absent or blank value; an unreadable text fails naming the field.
    bool DateTimeDays(int field, const TVirtualValue& value, double& days) const;
    // A date-time read from `field` of the current record; a value out of
    // range (a damaged record) fails naming the field and the record.
    TVirtualValue StoredDateTime(int field, double days) const;

    void OpenMemoFile(bool createNew);
    void ReadHeader();
    // Takes the code page the header marks (the default for none).
    void UseMarkedCodePage();
    void SeekCheck(int64_t position) const;
    int64_t RecordPosition(int32_t recNo) const;
    void WriteRecord();
    // Runs `changeKeys` (the index calls for the current record), then writes
    // the record; when either fails, the index takes back its key changes.
    void WriteRecordWithKeys(const std::function<void()>& changeKeys);
    void MarkHeaderDirty() { FHeaderDirty = true; }
    void MarkDescriptorsDirty() { FDescriptorsDirty = true; }

    TDBFFormat FDBFFormat = TDBFFormat::dfdBaseIII;
    std::string FFolder;
    std::string FTableName;
    std::string FFileName;
    std::unique_ptr<TDBFFileStream> FFileStream;
    std::unique_ptr<TDBFMemoFile> FMemo;
    std::vector<uint8_t> FFields;
    int32_t FFieldCount = 0;
    int32_t FFieldSize = 32;
    std::vector<int32_t> FOffsets;
    std::vector<int32_t> FLengths;
    std::vector<char> FTypes;
    std::vector<bool> FKeyFields;
    std::array<uint8_t, 68> FHeader{};
    int32_t FHeaderSize = 32;
    int32_t FCurrentRecNo = -1;
    std::string FCurrentRecordBuffer;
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
    std::shared_ptr<const TCodePage> FCodePage;
    bool FCodePageGiven = false;  // false: the table's mark decides at Open
    TDBFValueChanges FRecordChanges;
    bool FRefuseValueChanges = false;
    TDBFValueChange FLastRefusal;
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
    bool FHeaderDirty = false;
    bool FDescriptorsDirty = false;
    bool FEndByteDirty = false;
    // Set at open when the header counts more records than the file holds;
    // appending then would put the record far past the file's end, leaving
    // a run of zero-filled records between. A new count clears it.
    bool FCountPastFile = false;
    // While set, Flush leaves the index file marked: it is being rebuilt,
    // or the table is being replaced under it (pack).
    bool FIndexSettleHeld = false;
    // The next open rebuilds a marked index file without a warning (pack).
    bool FIndexRebuildExpected = false;
    void WriteTableImage(const std::string& path, const std::string& image);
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
