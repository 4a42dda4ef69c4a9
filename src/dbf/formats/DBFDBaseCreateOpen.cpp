// TDBFDBase: creating a table file (with its memo and index files) from a
// column list, and opening an existing one.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "base/CodePage.h"
#include "base/Error.h"
#include "dbf/formats/DBFHeaderLayout.h"
#include "dbf/codec/DBFCodePage.h"
#include "dbf/formats/DBFDBase.h"
#include "dbf/formats/DBFFieldNames.h"
#include "dbf/files/DBFFileSwap.h"
#include "dbf/formats/DBFWarnings.h"

namespace kalverin {

namespace {
std::string Num(int64_t v) { return std::to_string(v); }
}  // namespace

// ---------------------------------------------------------------- create

void TDBFDBase::CreateTable(const TTableMembers& members) {
    // Closing first releases any files and per-table state still held, because everything below
    // rebuilds the header, field layout and file handles from the column list.
    Close();
    // This is a copy because AddSystemFields may append to it. The loops that work with column
    // numbers and names use members.Columns, so they only ever see the caller's columns.
    std::vector<TColumnInfo> columns = members.Columns;
    FTableHeader.Clear();
    // header points into FTableHeader's own buffer, so the production-index flag set further down
    // still reaches the image written to disk at the end.
    uint8_t* header = FTableHeader.Bytes();
    header[dbfheader::Version] = VersionByte();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The last-update stamp is a year byte, a month from 1 to 12, and a day. For example, tm_year
    // 124 with tm_mon 2 gives 2024 to YearByte and stores month 3.
    header[dbfheader::LastUpdate] = YearByte(local.tm_year + 1900);
    header[dbfheader::LastUpdate + 1] = static_cast<uint8_t>(local.tm_mon + 1);
    header[dbfheader::LastUpdate + 2] = static_cast<uint8_t>(local.tm_mday);
    // The code-page mark: the language driver id, and in dBASE VII its name.
    header[dbfheader::LanguageDriver] = DBFLanguageDriverId(FCodePage->Number());
    // A 68-byte fixed header has a 32-byte driver-name slot. The name is cut at 32 bytes, and the
    // unused tail keeps whatever Clear left there.
    if (FTableHeader.Size() == 68) {
        const std::string driver = DBFLanguageDriverName(FCodePage->Number());
        std::memcpy(header + dbfheader::DriverName, driver.data(), std::min<size_t>(driver.size(), 32));
    }
    FFileName = MakeTableFileName(FFolder, FTableName);

    // Columns that a primary key turns into autoincrement columns.
    std::vector<bool> autoInc(columns.size(), false);
    // The autoincrement flags are taken before system fields are appended. The resize then pads
    // the appended fields with false, so autoInc[i] still lines up with columns[i].
    for (size_t i = 0; i < columns.size(); ++i) autoInc[i] = columns[i].AutoIncrement;
    AddSystemFields(columns);
    autoInc.resize(columns.size(), false);

    // The field count includes any appended system fields. The limit check below counts only the
    // caller's columns.
    FFieldCount = static_cast<int32_t>(columns.size());
    if (members.Columns.size() > size_t(MaxFieldCount()))
        throw EKalverinError("Too many fields: " + Num(members.Columns.size()) + ", a " + DBFFormatName(FDBFFormat) +
                             " table holds at most " + Num(MaxFieldCount()));
    // The descriptor area is sized for every field, system fields included, before any descriptor
    // is filled.
    FTableHeader.ResetDescriptors(FFieldCount);
    std::vector<std::string> userNames;
    std::vector<bool> kept;
    for (const auto& c : members.Columns) {
        userNames.push_back(ToAnsi(c.Name));
        kept.push_back(c.KeepName);
    }
    // There is one name per caller column, built with each column's KeepName flag.
    const std::vector<std::string> names = MakeDBFFieldNameBytes(userNames, FDBFFormat, kept);
    // Byte 0 of every record is the deletion flag, so the record length starts at 1 before any
    // field is added.
    int recLen = 1;
    bool hasMemo = false;
    for (int i = 0; i < FFieldCount; ++i) {
        uint8_t* d = FTableHeader.MutableField(i);
        FillFieldDescriptor(d, columns[i], recLen, autoInc[i]);
        const char letter = FTableHeader.DescriptorType(d);
        // names holds only caller columns, so the i < names.size() test leaves the name bytes of
        // appended system fields alone. The '0' null-flags field also keeps its descriptor name.
        if (letter != '0' && size_t(i) < names.size()) std::memcpy(d, names[i].data(), names[i].size());
        recLen += FTableHeader.DescriptorLength(d);
        // The record length is checked as it grows, so the first field that pushes it past 65535
        // stops creation. For example, 1 + 258 fields of 254 bytes gives 65533, which passes, and
        // one more such field fails.
        if (recLen > 65535) throw EKalverinError("Record length " + Num(recLen) + " exceeds 65535 bytes");
        hasMemo = hasMemo || GetFieldTypeIsMemo(letter);
        // If more than one '0' field exists, the last one becomes the null-mask field.
        if (letter == '0') FNullMaskFieldIndex = i;
    }
    FIndexFields.clear();
    for (const auto& constraint : members.Constraints) {
        std::vector<int> keyFields;
        for (const auto& column : constraint.Columns) {
            // Column numbers outside the caller's columns are skipped. A repeated column is marked
            // again but enters keyFields only once, in first-seen order.
            if (column.ColumnNo < 0 || column.ColumnNo >= static_cast<int>(members.Columns.size())) continue;
            MarkIndexField(FTableHeader.MutableField(column.ColumnNo), constraint);
            if (std::find(keyFields.begin(), keyFields.end(), column.ColumnNo) == keyFields.end())
                keyFields.push_back(column.ColumnNo);
        }
        // Only primary keys with at least one valid column become index requests, and only when
        // the format has an index class.
        if (constraint.Kind != ckPrimaryKey || GetIndexClass() == TIndexFileType::itNone || keyFields.empty()) continue;
        // A key of several columns is handed over whole: the index file
        // makes one tag over the joined key where it can.
        TDBFIndexField index{keyFields[0], constraint.Name};
        if (keyFields.size() > 1) index.KeyFields = keyFields;
        index.PrimaryKey = constraint.PrimaryKey;
        index.Expression = constraint.Expression;
        // A single-column key with no expression on a field that already has a plain request is
        // not added twice. Multi-column keys and keys with expressions are always added.
        bool known = keyFields.size() == 1 && std::any_of(FIndexFields.begin(), FIndexFields.end(), [&](const auto& f) {
                         return f.KeyFields.empty() && f.FieldNo == keyFields[0] && f.Expression.empty() &&
                                index.Expression.empty();
                     });
        if (!known) FIndexFields.push_back(index);
    }
    const std::vector<uint8_t>& descriptors = FTableHeader.DescriptorBytes();
    std::string area(reinterpret_cast<const char*>(descriptors.data()), descriptors.size());
    // The descriptor area ends with the 0x0D terminator plus format padding. The data offset
    // becomes the fixed header plus this area; for example, 32 + 2×32 + 1 = 97 with no padding.
    area += '\x0D';
    area.append(DescriptorAreaPadding(area.size()), '\0');
    FTableHeader.SetRecordShape(static_cast<int>(FTableHeader.Size() + area.size()), recLen);
    // LayoutFields(false) derives offsets, lengths and types from the descriptors just filled.
    LayoutFields(false);
    FKeyFields.assign(FFieldCount, false);
    AfterLayout();
    // A fresh record is all spaces, one byte per record position.
    FCurrentRecordBuffer.assign(recLen, ' ');
    FMemoCache.assign(FFieldCount, {});

    SetHasMemo(hasMemo);
    FHasDbtMemoFiles = hasMemo;
    // The memo file is created before the index and table files, so FMemo exists by the time the
    // table image is written.
    if (hasMemo) OpenMemoFile(true);
    const auto& factory = GetDBFIndexFactory();
    if (!FIndexFields.empty() && factory) {
        // The fourth member being true asks the factory to create a new index over FIndexFields.
        TDBFIndexRequest request{this, GetIndexClass(), ChangeExt(FFileName, GetIndexExt()), true, FIndexFields};
        request.CodePage = FCodePage->Number();
        FIndexFile = factory(request);
        if (FIndexFile) {
            // The header announces a production index only when the file was
            // made; single-key files are announced by their list instead.
            if (!HasSingleKeyIndexes()) header[dbfheader::TableFlags] |= dbfheader::HasProductionIndex;
            // Key fields are marked from the names the index file reports, not from the
            // constraints, so only columns it actually indexed count as keys.
            for (const auto& name : FIndexFile->IndexedFieldNames()) {
                const int n = GetFieldNo(name);
                if (n >= 0) FKeyFields[n] = true;
            }
            FIndexFileType = GetIndexClass();
        }
    }
    // The table file starts as the fixed header, the descriptor area and the 0x1A end mark, with
    // no records. Any header flag changes must happen before this image is taken.
    std::string image(reinterpret_cast<const char*>(header), FTableHeader.Size());
    image += area;
    image += '\x1A';
    FRecordFile.Create(FFileName, image);
    // -1 means no record is current.
    FCurrentRecNo = -1;
}

void TDBFDBase::OpenMemoFile(bool createNew) {
    std::string name = createNew ? ChangeExt(FFileName, GetMemoExt()) : MemoFileName();
    // The base name is taken between the last '/' and the last '.'. For example,
    // "/data/orders.dbf" gives "orders". If there is no '/', npos + 1 is 0 and the whole name is
    // kept; if there is no '.', substr(0, npos) keeps the rest.
    std::string base = FFileName.substr(FFileName.find_last_of('/') + 1);
    base = base.substr(0, base.find_last_of('.'));
    FMemo = TDBFMemoFile::Make(GetMemoClass(), name, createNew, ToAnsi(base));
}

// ---------------------------------------------------------------- open

bool TDBFDBase::Open() {
    // An open table is not read again.
    if (FRecordFile.IsOpen()) return true;
    FinishTableFileSwap(FFileName);
    FRecordFile.Open(FFileName);
    try {
        TDBFFileStream& file = FRecordFile.Stream();
        FTableHeader.ReadFixed(file, FFileName);
        // The code page marked in the header is used only when the caller did not give one.
        if (!FCodePageGiven) UseMarkedCodePage();
        const uint8_t* header = FTableHeader.Bytes();
        // Memo presence comes from bit 0x80 of the version byte. For Visual FoxPro it can also
        // come from the memo flag in the table flags.
        FHasDbtMemoFiles = (header[0] & 0x80) != 0 || (FDBFFormat == TDBFFormat::dfVisualFoxPro &&
                                                       (header[dbfheader::TableFlags] & dbfheader::HasMemoFile) != 0);
        int recLen = RecordLength();
        int dataOffset = DataOffset();
        if (recLen == 0) throw EKalverinError("Table \"" + FFileName + "\" has record length 0");
        // The data must start at least one byte past the fixed header, leaving room for at least
        // the descriptor terminator.
        if (dataOffset < FTableHeader.Size() + 1)
            throw EKalverinError("Table \"" + FFileName + "\" has data offset " + Num(dataOffset) + ", inside its " +
                                 Num(FTableHeader.Size()) + "-byte header");
        // The count is unsigned in the file. One past what a record number can
        // reach is as wrong as any other count the file cannot hold: it
        // becomes the number of whole records the file holds.
        if (FTableHeader.StoredRecordCount() > uint32_t(INT32_MAX)) {
            const uint64_t size = file.Size();
            // For example, a 1000-byte file with data offset 97 and record length 50 holds (1000 −
            // 97) / 50 = 18 whole records. A file no longer than the offset holds 0.
            const uint64_t records = size > uint64_t(dataOffset) ? (size - dataOffset) / recLen : 0;
            SetRecordCount(static_cast<int32_t>(std::min<uint64_t>(records, INT32_MAX - 1)));
        }
        // This is true when the stored count places the end of the records beyond the file's
        // actual size.
        FCountPastFile = static_cast<uint64_t>(FRecordFile.Position(GetRecordCount())) > file.Size();
        FCurrentRecordBuffer.assign(recLen, ' ');
        // pos is the file position just after the descriptors. The property area and the
        // data-offset check both start from it.
        const uint64_t pos = FTableHeader.ReadDescriptors(FRecordFile.Stream(), FFileName);
        FFieldCount = FTableHeader.DescriptorCount();
        LayoutFields(true);
        int64_t fieldBytes = 1;
        for (int i = 0; i < FFieldCount; ++i) fieldBytes += FLengths[i];
        // For example, fields of 10 and 20 bytes need 31 bytes with the deletion flag, so a stored
        // record length of 30 is refused.
        if (fieldBytes > recLen)
            throw EKalverinError("Table \"" + FFileName + "\" is damaged: its " + Num(FFieldCount) + " fields take " +
                                 Num(fieldBytes) + " bytes with the deletion flag, more than its record length " +
                                 Num(recLen));
        for (int i = 0; i < FFieldCount; ++i) {
            char letter = FTypes[i];
            try {
                if (!IsFieldTypeAllowed(letter))
                    throw EKalverinError(FormatMessage("Feild type %s not allowed for table type %s",
                                                       {std::string(1, letter), DBFFormatName(FDBFFormat)}));
                CheckFieldSize(letter, FLengths[i]);
            } catch (const EKalverinError& e) {
                // Type and size errors are rethrown with the field's label added, so the message
                // names the offending field.
                throw EKalverinError(std::string(e.what()) + ": field " + FieldLabel(i));
            }
            // Every field must start after the deletion flag and end inside the stored record
            // length.
            if (FOffsets[i] < 1 || int64_t(FOffsets[i]) + FLengths[i] > recLen)
                throw EKalverinError("Field " + GetFieldName(i) + " of table \"" + FFileName + "\" lies outside the " +
                                     Num(recLen) + "-byte record");
            if (letter == '0') FNullMaskFieldIndex = i;
        }
        FPropDataOffs = static_cast<int64_t>(pos);
        ReadPropertyArea();
        FTableHeader.CheckDataOffset(file, FFileName, pos + ReservedHeaderBytes(pos));
        FKeyFields.assign(FFieldCount, false);
        AfterLayout();
        FMemoCache.assign(FFieldCount, {});
        // Some writers leave the memo mark out; a table with memo fields
        // whose memo file exists opens it anyway.
        if (!FHasDbtMemoFiles) {
            bool memoFields = false;
            for (int i = 0; i < FFieldCount; ++i) memoFields = memoFields || GetFieldTypeIsMemo(FTypes[i]);
            // Without the memo mark, a memo file is opened only when the table has memo-type
            // fields and the memo file is present on disk.
            FHasDbtMemoFiles = memoFields && ::access(MemoFileName().c_str(), F_OK) == 0;
        }
        if (FHasDbtMemoFiles) OpenMemoFile(false);
        OpenIndexFile();
    } catch (...) {
        // On any failure the index, memo and record files are released before the error is passed
        // on, so a failed Open leaves the table closed.
        FIndexFile.reset();
        FIndexSettleHeld = false;
        FMemo.reset();
        FRecordFile.Close();
        throw;
    }
    FCurrentRecNo = -1;
    return Active();
}

void TDBFDBase::UseMarkedCodePage() {
    const uint8_t* header = FTableHeader.Bytes();
    // The code page is looked up from the language driver id first. Then, in a 68-byte header, it
    // falls back to the driver name, which strnlen reads as at most 32 bytes because the slot may
    // have no terminator.
    int marked = DBFCodePageOfLanguageDriver(header[dbfheader::LanguageDriver]);
    if (marked == 0 && FTableHeader.Size() == 68) {
        const char* name = reinterpret_cast<const char*>(header + dbfheader::DriverName);
        marked = DBFCodePageOfDriverName(std::string(name, strnlen(name, 32)));
    }
    if (marked == 0) marked = kDefaultDBFCodePage;
    if (!IsDBFCodePage(marked)) {
        // A double-byte code page: its text cannot be read byte by byte.
        DBFWarning("Table \"" + FFileName + "\" is marked with code page " + Num(marked) +
                   ", which DBF tables here cannot hold; its text is read as code page " + Num(kDefaultDBFCodePage));
        marked = kDefaultDBFCodePage;
    }
    // The code page object is replaced only when the number actually differs.
    if (marked != FCodePage->Number()) FCodePage = TCodePage::Get(marked);
}

void TDBFDBase::OpenIndexFile() {
    // Key marks, index file and index type are cleared first, so a table without an index never
    // keeps marks from an earlier open.
    FKeyFields.assign(FFieldCount, false);
    FIndexFile.reset();
    FIndexFileType = TIndexFileType::itNone;
    // The index is looked for only when the format has an index class. It also needs either
    // single-key indexes or the production-index flag in the header.
    if (GetIndexClass() == TIndexFileType::itNone ||
        (!HasSingleKeyIndexes() && (FTableHeader.Bytes()[dbfheader::TableFlags] & dbfheader::HasProductionIndex) == 0))
        return;
    const auto& factory = GetDBFIndexFactory();
    // A table marked as indexed whose index file is missing (some writers set
    // the mark without writing one) opens without index.
    if (!factory || ::access(IndexFileName().c_str(), F_OK) != 0) return;
    TDBFIndexRequest request{this, GetIndexClass(), IndexFileName(), false, {}};
    request.CodePage = FCodePage->Number();
    FIndexFile = factory(request);
    if (!FIndexFile) return;
    FIndexFileType = GetIndexClass();
    for (const auto& name : FIndexFile->IndexedFieldNames()) {
        int n = GetFieldNo(name);
        if (n >= 0) FKeyFields[n] = true;
    }
    // A writer ended in the middle of a change: the keys are made again from
    // the records the table holds.
    if (FIndexFile->RebuildMarked()) {
        if (!FIndexRebuildExpected)
            DBFWarning("Index file \"" + IndexFileName() +
                       "\" was left by an interrupted change; rebuilt from table \"" + FFileName + "\"");
        // The warning is skipped when a rebuild was expected, but the keys are rebuilt either way.
        ReindexTable();
    }
}

}  // namespace kalverin
