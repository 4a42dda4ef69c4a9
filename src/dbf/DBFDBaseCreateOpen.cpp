// TDBFDBase: creating a table file (with its memo and index files) from a
// column list, and opening an existing one.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "base/CodePage.h"
#include "base/Error.h"
#include "dbf/DBFBytes.h"
#include "dbf/DBFHeaderLayout.h"
#include "dbf/DBFCodePage.h"
#include "dbf/DBFDBase.h"
#include "dbf/DBFFieldNames.h"
#include "dbf/DBFFileSwap.h"
#include "dbf/DBFWarnings.h"

namespace kalverin {

namespace {
std::string Num(int64_t v) { return std::to_string(v); }
}  // namespace

// ---------------------------------------------------------------- create

void TDBFDBase::CreateTable(const TTableMembers& members) {
    // Any table already open on this object is closed before its header, field and layout state is
    // rebuilt below.
    Close();
    // A copy, because AddSystemFields may add to it; members.Columns stays the user's list and
    // alone decides the field limit and the generated names.
    std::vector<TColumnInfo> columns = members.Columns;
    std::fill(FHeader.begin(), FHeader.end(), 0);
    FHeader[dbfheader::Version] = VersionByte();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // YearByte gets the full year; by default it stores the year minus 1900, modulo 256.
    FHeader[dbfheader::LastUpdate] = YearByte(local.tm_year + 1900);
    FHeader[dbfheader::LastUpdate + 1] = static_cast<uint8_t>(local.tm_mon + 1);
    FHeader[dbfheader::LastUpdate + 2] = static_cast<uint8_t>(local.tm_mday);
    // The code-page mark: the language driver id, and in dBASE VII its name.
    FHeader[dbfheader::LanguageDriver] = DBFLanguageDriverId(FCodePage->Number());
    // Only the 68-byte header has room for the driver name: at most 32 bytes are copied, and the
    // rest stays zero from the fill above.
    if (FHeaderSize == 68) {
        const std::string driver = DBFLanguageDriverName(FCodePage->Number());
        std::memcpy(FHeader.data() + dbfheader::DriverName, driver.data(), std::min<size_t>(driver.size(), 32));
    }
    FFileName = MakeTableFileName(FFolder, FTableName);

    // Columns that a primary key turns into autoincrement columns.
    std::vector<bool> autoInc(columns.size(), false);
    // Autoincrement flags are taken before system fields are added; the resize then gives each
    // added column false.
    for (size_t i = 0; i < columns.size(); ++i) autoInc[i] = columns[i].AutoIncrement;
    AddSystemFields(columns);
    autoInc.resize(columns.size(), false);

    FFieldCount = static_cast<int32_t>(columns.size());
    // Only the user's columns count against the limit, so system fields never make a table fail
    // here.
    if (members.Columns.size() > size_t(MaxFieldCount()))
        throw EKalverinError("Too many fields: " + Num(members.Columns.size()) + ", a " + DBFFormatName(FDBFFormat) +
                             " table holds at most " + Num(MaxFieldCount()));
    FFields.assign(size_t(FFieldCount) * FFieldSize, 0);
    std::vector<std::string> userNames;
    std::vector<bool> kept;
    for (const auto& c : members.Columns) {
        userNames.push_back(ToAnsi(c.Name));
        kept.push_back(c.KeepName);
    }
    // Names are made for the user's columns only: a descriptor past names.size(), and any '0'
    // field, keeps the name FillFieldDescriptor wrote.
    const std::vector<std::string> names = MakeDBFFieldNameBytes(userNames, FDBFFormat, kept);
    // Byte 0 of every record is the deletion flag, so the first field starts at offset 1. Fields
    // of 10 and 8 bytes get offsets 1 and 11 and a record length of 19.
    int recLen = 1;
    bool hasMemo = false;
    for (int i = 0; i < FFieldCount; ++i) {
        uint8_t* d = MutableField(i);
        FillFieldDescriptor(d, columns[i], recLen, autoInc[i]);
        if (DescriptorType(d) != '0' && size_t(i) < names.size()) std::memcpy(d, names[i].data(), names[i].size());
        recLen += DescriptorLength(d);
        // Checked after each field because the header stores the record length in 16 bits (PutLE16
        // below).
        if (recLen > 65535) throw EKalverinError("Record length " + Num(recLen) + " exceeds 65535 bytes");
        hasMemo = hasMemo || GetFieldTypeIsMemo(DescriptorType(d));
        // If several '0' fields exist, the last one is taken as the null-flags field.
        if (DescriptorType(d) == '0') FNullMaskFieldIndex = i;
    }
    FIndexFields.clear();
    for (const auto& constraint : members.Constraints) {
        std::vector<int> keyFields;
        for (const auto& column : constraint.Columns) {
            // A column number outside the user's columns is skipped without error.
            if (column.ColumnNo < 0 || column.ColumnNo >= static_cast<int>(members.Columns.size())) continue;
            MarkIndexField(MutableField(column.ColumnNo), constraint);
            if (std::find(keyFields.begin(), keyFields.end(), column.ColumnNo) == keyFields.end())
                keyFields.push_back(column.ColumnNo);
        }
        // Every constraint marks its descriptors above. Only primary-key constraints, in a format
        // with an index file, become indexes to build.
        if (constraint.Kind != ckPrimaryKey || GetIndexClass() == TIndexFileType::itNone || keyFields.empty()) continue;
        // A key of several columns is handed over whole: the index file
        // makes one tag over the joined key where it can.
        TDBFIndexField index{keyFields[0], constraint.Name};
        if (keyFields.size() > 1) index.KeyFields = keyFields;
        index.PrimaryKey = constraint.PrimaryKey;
        index.Expression = constraint.Expression;
        // A one-column key without expression is listed once per field. Keys over several columns
        // or with an expression are always added.
        bool known = keyFields.size() == 1 && std::any_of(FIndexFields.begin(), FIndexFields.end(), [&](const auto& f) {
                         return f.KeyFields.empty() && f.FieldNo == keyFields[0] && f.Expression.empty() &&
                                index.Expression.empty();
                     });
        if (!known) FIndexFields.push_back(index);
    }
    // The descriptor area is the descriptors, the 0x0D end mark and any format padding. Three
    // 32-byte descriptors after a 32-byte header give a data offset of 32 + 96 + 1 = 129.
    std::string area(reinterpret_cast<const char*>(FFields.data()), FFields.size());
    area += '\x0D';
    area.append(DescriptorAreaPadding(area.size()), '\0');
    PutLE16(FHeader.data() + dbfheader::DataOffset, static_cast<uint16_t>(FHeaderSize + area.size()));
    PutLE16(FHeader.data() + dbfheader::RecordLength, static_cast<uint16_t>(recLen));
    // false: offsets are summed from the lengths just written rather than read back from the
    // descriptors.
    LayoutFields(false);
    FKeyFields.assign(FFieldCount, false);
    AfterLayout();
    // A new record starts blank-filled, one byte per record-length byte.
    FCurrentRecordBuffer.assign(recLen, ' ');
    FMemoCache.assign(FFieldCount, {});

    SetHasMemo(hasMemo);
    FHasDbtMemoFiles = hasMemo;
    if (hasMemo) OpenMemoFile(true);
    const auto& factory = GetDBFIndexFactory();
    // An index file is made only when there are keys to index and an index factory is set. The
    // header flag and key-field marks are set only if the factory returned a file.
    if (!FIndexFields.empty() && factory) {
        TDBFIndexRequest request{this, GetIndexClass(), ChangeExt(FFileName, GetIndexExt()), true, FIndexFields};
        request.CodePage = FCodePage->Number();
        FIndexFile = factory(request);
        if (FIndexFile) {
            // The header announces the index only when the file was made.
            FHeader[dbfheader::TableFlags] |= dbfheader::HasProductionIndex;
            for (const auto& name : FIndexFile->IndexedFieldNames()) {
                const int n = GetFieldNo(name);
                if (n >= 0) FKeyFields[n] = true;
            }
            FIndexFileType = GetIndexClass();
        }
    }
    // The new file is the header, the descriptor area and the 0x1A end byte, written at once. Its
    // record count stays zero from the fill at the start.
    std::string image(reinterpret_cast<const char*>(FHeader.data()), FHeaderSize);
    image += area;
    image += '\x1A';
    FFileStream = std::make_unique<TDBFFileStream>(FFileName, TDBFFileStream::TMode::CreateNew);
    FFileStream->WriteNow(0, image.data(), image.size());
    // No record is current until First or SetRecno picks one.
    FCurrentRecNo = -1;
}

void TDBFDBase::OpenMemoFile(bool createNew) {
    // A new memo file is named after the table file with the format's memo extension; an existing
    // one is found through MemoFileName.
    std::string name = createNew ? ChangeExt(FFileName, GetMemoExt()) : MemoFileName();
    // The table's base name without folder or extension, e.g. "/data/Orders.dbf" gives "Orders".
    // With no '/', npos + 1 is 0 and the whole name is kept.
    std::string base = FFileName.substr(FFileName.find_last_of('/') + 1);
    base = base.substr(0, base.find_last_of('.'));
    FMemo = TDBFMemoFile::Make(GetMemoClass(), name, createNew, ToAnsi(base));
}

// ---------------------------------------------------------------- open

void TDBFDBase::ReadHeader() {
    std::fill(FHeader.begin(), FHeader.end(), 0);
    // FHeaderSize bytes are asked for (32 or 68), but only the common 32 are required. Bytes a
    // short file lacks stay zero from the fill.
    size_t got = FFileStream->ReadAt(0, FHeader.data(), FHeaderSize);
    if (got < 32)
        throw EKalverinError(FormatMessage("Error: FileStream.Size %d, readed %d",
                                           {Num(static_cast<int64_t>(FFileStream->Size())), Num(got)}) +
                             ": table file \"" + FFileName + "\" is shorter than the 32-byte header of a DBF table");
}

bool TDBFDBase::Open() {
    // An open table returns true without reading its header again.
    if (FFileStream) return true;
    FinishTableFileSwap(FFileName);
    FFileStream = std::make_unique<TDBFFileStream>(FFileName, TDBFFileStream::TMode::OpenExisting);
    // On any failure below, everything opened so far is released, so Active() stays false and the
    // error passes on.
    try {
        ReadHeader();
        if (!FCodePageGiven) UseMarkedCodePage();
        // The memo mark is the high bit of the version byte, or in Visual FoxPro also the memo bit
        // of the table flags.
        FHasDbtMemoFiles = (FHeader[0] & 0x80) != 0 || (FDBFFormat == TDBFFormat::dfVisualFoxPro &&
                                                        (FHeader[dbfheader::TableFlags] & dbfheader::HasMemoFile) != 0);
        int recLen = RecordLength();
        int dataOffset = DataOffset();
        // A zero record length is refused before anything divides by it.
        if (recLen == 0) throw EKalverinError("Table \"" + FFileName + "\" has record length 0");
        // The data must start after the fixed header and at least one byte for the 0x0D end mark.
        if (dataOffset < FHeaderSize + 1)
            throw EKalverinError("Table \"" + FFileName + "\" has data offset " + Num(dataOffset) + ", inside its " +
                                 Num(FHeaderSize) + "-byte header");
        // The count is unsigned in the file. One past what a record number can
        // reach is as wrong as any other count the file cannot hold: it
        // becomes the number of whole records the file holds.
        if (GetLE32(FHeader.data() + dbfheader::RecordCount) > uint32_t(INT32_MAX)) {
            const uint64_t size = FFileStream->Size();
            const uint64_t records = size > uint64_t(dataOffset) ? (size - dataOffset) / recLen : 0;
            // E.g. a file of 1000 bytes with data offset 97 and 20-byte records gets (1000 - 97) /
            // 20 = 45 records.
            SetRecordCount(static_cast<int32_t>(std::min<uint64_t>(records, INT32_MAX - 1)));
        }
        // True when the position of the record after the last lies past the file's end, i.e. the
        // count exceeds the records actually there.
        FCountPastFile = static_cast<uint64_t>(RecordPosition(GetRecordCount())) > FFileStream->Size();
        FCurrentRecordBuffer.assign(recLen, ' ');
        FFields.clear();
        uint64_t pos = FHeaderSize;
        std::vector<uint8_t> d(FFieldSize);
        bool terminated = false;
        // Each step first reads one byte: a 0x0D there ends the descriptors. Otherwise a whole
        // descriptor is read, but only while one fits before the data offset.
        while (pos + FFieldSize <= static_cast<uint64_t>(dataOffset)) {
            size_t got = FFileStream->ReadAt(pos, d.data(), 1);
            if (got == 1 && d[0] == 0x0D) {
                ++pos;
                terminated = true;
                break;
            }
            got = FFileStream->ReadAt(pos, d.data(), FFieldSize);
            if (got != static_cast<size_t>(FFieldSize))
                throw EKalverinError(FormatMessage("error: readed %d", {Num(got)}) + ": table file \"" + FFileName +
                                     "\" ends inside its field descriptors");
            FFields.insert(FFields.end(), d.begin(), d.end());
            pos += FFieldSize;
        }
        // Fewer bytes than a descriptor may be left before the data: the
        // terminator still belongs to the descriptor area.
        if (!terminated && pos < static_cast<uint64_t>(dataOffset) && FFileStream->ReadAt(pos, d.data(), 1) == 1 &&
            d[0] == 0x0D) {
            ++pos;
            terminated = true;
        }
        // Header length, record length and fields must agree; a table whose
        // header length points inside its field descriptors would be read as
        // fewer fields and records made of descriptor bytes.
        if (!terminated)
            throw EKalverinError("Table \"" + FFileName + "\" is damaged: its header length " + Num(dataOffset) +
                                 " ends inside the field descriptors (no end mark 0x0D before byte " + Num(dataOffset) +
                                 ")");
        // The field count comes from the descriptor bytes read, not from any count in the header.
        FFieldCount = static_cast<int32_t>(FFields.size() / FFieldSize);
        LayoutFields(true);
        int64_t fieldBytes = 1;
        for (int i = 0; i < FFieldCount; ++i) fieldBytes += FLengths[i];
        // A record longer than its fields is accepted; only fields that need more bytes than the
        // record holds are refused.
        if (fieldBytes > recLen)
            throw EKalverinError("Table \"" + FFileName + "\" is damaged: its " + Num(FFieldCount) + " fields take " +
                                 Num(fieldBytes) + " bytes with the deletion flag, more than its record length " +
                                 Num(recLen));
        for (int i = 0; i < FFieldCount; ++i) {
            char letter = FTypes[i];
            if (!IsFieldTypeAllowed(letter))
                throw EKalverinError(FormatMessage("Feild type %s not allowed for table type %s",
                                                   {std::string(1, letter), DBFFormatName(FDBFFormat)}));
            CheckFieldSize(letter, FLengths[i]);
            // Offsets read from the descriptors may differ from a running sum, so each field is
            // checked to lie between the flag byte and the record's end.
            if (FOffsets[i] < 1 || int64_t(FOffsets[i]) + FLengths[i] > recLen)
                throw EKalverinError("Field " + GetFieldName(i) + " of table \"" + FFileName + "\" lies outside the " +
                                     Num(recLen) + "-byte record");
            if (letter == '0') FNullMaskFieldIndex = i;
        }
        // A format's property area (see ReadPropertyArea) starts right after the end mark.
        FPropDataOffs = static_cast<int64_t>(pos);
        ReadPropertyArea();
        FKeyFields.assign(FFieldCount, false);
        AfterLayout();
        // One empty memo cache entry per field, so no memo counts as unchanged before it has been
        // read or written.
        FMemoCache.assign(FFieldCount, {});
        // Some writers leave the memo mark out; a table with memo fields
        // whose memo file exists opens it anyway.
        if (!FHasDbtMemoFiles) {
            bool memoFields = false;
            for (int i = 0; i < FFieldCount; ++i) memoFields = memoFields || GetFieldTypeIsMemo(FTypes[i]);
            // The memo file is opened without the mark only when memo fields exist and the file is
            // there.
            FHasDbtMemoFiles = memoFields && ::access(MemoFileName().c_str(), F_OK) == 0;
        }
        if (FHasDbtMemoFiles) OpenMemoFile(false);
        // The index is opened last, after the layout, the key marks and the memo file are set up.
        OpenIndexFile();
    } catch (...) {
        // Released in reverse of opening: index, memo, then the table file.
        FIndexFile.reset();
        FIndexSettleHeld = false;
        FMemo.reset();
        FFileStream.reset();
        throw;
    }
    FCurrentRecNo = -1;
    return Active();
}

void TDBFDBase::UseMarkedCodePage() {
    // The code page is taken from the language driver id, then from the driver name of a 68-byte
    // header, then the default.
    int marked = DBFCodePageOfLanguageDriver(FHeader[dbfheader::LanguageDriver]);
    if (marked == 0 && FHeaderSize == 68) {
        const char* name = reinterpret_cast<const char*>(FHeader.data() + dbfheader::DriverName);
        marked = DBFCodePageOfDriverName(std::string(name, strnlen(name, 32)));
    }
    if (marked == 0) marked = kDefaultDBFCodePage;
    if (!IsDBFCodePage(marked)) {
        // A double-byte code page: its text cannot be read byte by byte.
        DBFWarning("Table \"" + FFileName + "\" is marked with code page " + Num(marked) +
                   ", which DBF tables here cannot hold; its text is read as code page " + Num(kDefaultDBFCodePage));
        marked = kDefaultDBFCodePage;
    }
    // The code page object is replaced only when the number differs.
    if (marked != FCodePage->Number()) FCodePage = TCodePage::Get(marked);
}

void TDBFDBase::OpenIndexFile() {
    // Key marks and index state are reset first, so a table whose index is absent or not opened
    // has no key fields.
    FKeyFields.assign(FFieldCount, false);
    FIndexFile.reset();
    FIndexFileType = TIndexFileType::itNone;
    // An index is opened only when the format has an index class and the header carries the
    // production-index flag.
    if (GetIndexClass() == TIndexFileType::itNone ||
        (FHeader[dbfheader::TableFlags] & dbfheader::HasProductionIndex) == 0)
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
        ReindexTable();
    }
}

}  // namespace kalverin
