#include "dbf/DBFDBase.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/CodePage.h"
#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/DBFBytes.h"
#include "dbf/DBFDateTime.h"
#include "dbf/DBFDBaseIV.h"
#include "dbf/DBFDBaseVII.h"
#include "dbf/DBFFileSwap.h"
#include "dbf/DBFFoxPro.h"
#include "dbf/DBFHiPerSix.h"
#include "dbf/DBFVisualFoxPro.h"
#include "dbf/DBFWarnings.h"

namespace kalverin {

namespace {
std::string Num(int64_t v) { return std::to_string(v); }

// A key field as the record buffer holds it, for the index hooks.
TDBFStoredField StoredField(const std::string& record, int32_t offset, int32_t length, bool null) {
    return {std::string_view(record).substr(static_cast<size_t>(offset), static_cast<size_t>(length)), null};
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HasExtension(const std::string& name) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
           dot + 1 < name.size();
}

// Replaces the extension of `path`, keeping the letter case of the old one.
std::string ChangeExt(const std::string& path, const std::string& upperExt) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    std::string base = path;
    bool lower = false;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string ext = path.substr(dot);
        lower = ext == LowerAscii(ext) && ext != UpperAscii(ext);
        base = path.substr(0, dot);
    }
    return base + (lower ? LowerAscii(upperExt) : upperExt);
}
}  // namespace

// ---------------------------------------------------------------- names

std::string ResolveFileNameCase(const std::string& path) {
    if (FileExists(path)) return path;
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return path;
    std::string found;
    while (dirent* e = ::readdir(d)) {
        if (SameText(e->d_name, name)) {
            std::string candidate = (slash == std::string::npos ? "" : dir + "/") + e->d_name;
            if (FileExists(candidate) && (found.empty() || candidate < found)) found = candidate;
        }
    }
    ::closedir(d);
    return found.empty() ? path : found;
}

void CheckTableName(const std::string& tableName) {
    const bool bad = tableName.empty() || tableName == "." || tableName.find("..") != std::string::npos ||
                     tableName.find_first_of(std::string("/\\\0", 3)) != std::string::npos;
    if (!bad) return;
    std::string shown;
    for (char c : tableName) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    throw EKalverinError("Table name \"" + shown +
                         "\" is not allowed: a table is one file of the database folder, so its name "
                         "cannot be empty or \".\" nor hold \"..\", \"/\", \"\\\" or a NUL byte");
}

std::string MakeTableFileName(const std::string& folder, const std::string& tableName) {
    CheckTableName(tableName);
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += tableName;
    if (!HasExtension(tableName)) path += ".DBF";
    return ResolveFileNameCase(path);
}

namespace {
// Whether a descriptor of the 32-byte form, up to `dataOffset`, has a type
// letter that dBASE III does not know but dBASE IV and V do (B, F, G, O).
bool HasDBaseIVFieldTypes(const std::string& fileName, uint16_t dataOffset) {
    std::string area(dataOffset > 32 ? dataOffset - 32 : 0, '\0');
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t got = ::pread(fd, area.data(), area.size(), 32);
    ::close(fd);
    for (ssize_t at = 0; at + 32 <= got && area[at] != '\x0D'; at += 32)
        if (std::strchr("BFGO", area[at + 11]) && area[at + 11]) return true;
    return false;
}
}  // namespace

TDBFFormat DetectDBFFormat(const std::string& fileName, TDBFFormat requested) {
    if (!FileExists(fileName)) return requested;
    // Only the version byte is needed: read it without taking the file's lock.
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EKalverinError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
    uint8_t head[32];
    ssize_t got = ::pread(fd, head, 32, 0);
    struct stat st {};
    ::fstat(fd, &st);
    ::close(fd);
    if (got < 32)
        throw EKalverinError(FormatMessage("Error: FileStream.Size %d, readed %d",
                                           {Num(static_cast<int64_t>(st.st_size)), Num(got < 0 ? 0 : got)}));
    TDBFFormat format = FormatFromVersionByte(head[0]);
    if (format != TDBFFormat::dfdBaseIII) return format;
    // dBASE IV and V tables without a memo file carry the dBASE III version
    // byte. A production-index flag tells them apart (read as dBASE III,
    // their .MDX would be left out of every later change and go stale), and
    // so do field types that only dBASE IV and V know; a table that shows
    // neither is read as the connection's format when that is one of them.
    const bool fourOrFive = requested == TDBFFormat::dfdBaseIV || requested == TDBFFormat::dfdBaseV;
    const TDBFFormat four = requested == TDBFFormat::dfdBaseV ? TDBFFormat::dfdBaseV : TDBFFormat::dfdBaseIV;
    if (head[28] != 0 || fourOrFive || HasDBaseIVFieldTypes(fileName, GetLE16(head + 8))) return four;
    return format;
}

namespace {

// The table object of a format; opens nothing.
std::unique_ptr<TDBFDBase> NewTableObject(TDBFFormat format, const std::string& folder, const std::string& tableName,
                                          int codePage) {
    switch (format) {
        case TDBFFormat::dfdBaseIII: return std::make_unique<TDBFDBase>(folder, tableName, codePage);
        case TDBFFormat::dfdBaseIV:
        case TDBFFormat::dfdBaseV: return std::make_unique<TDBFDBaseV>(folder, tableName, codePage);
        case TDBFFormat::dfdBaseVII: return std::make_unique<TDBFDBaseVII>(folder, tableName, codePage);
        case TDBFFormat::dfFoxPro2: return std::make_unique<TDBFFoxPro>(folder, tableName, codePage);
        case TDBFFormat::dfVisualFoxPro: return std::make_unique<TDBFVisualFoxPro>(folder, tableName, codePage);
        case TDBFFormat::dfHiPerSix: return std::make_unique<TDBFHiPerSix>(folder, tableName, codePage);
    }
    CheckDBFFormat(format);
    return nullptr;
}

}  // namespace

bool TDBFDBase::AcceptsTypeName(const std::string& typeName) const {
    try {
        const char letter = TypeLetter(typeName.substr(0, typeName.find('(')));
        return letter && letter != 'P' && IsFieldTypeAllowed(letter);
    } catch (const std::exception&) {
        return false;
    }
}

bool DBFFormatAcceptsType(TDBFFormat format, const std::string& typeName) {
    const auto table = NewTableObject(format, "", "type-check", 1252);
    return table && table->AcceptsTypeName(typeName);
}

std::unique_ptr<TDBFDBase> MakeDBFTable(const std::string& folder, const std::string& tableName,
                                        TDBFFormat requested, int codePage) {
    CheckDBFFormat(requested);
    const std::string fileName = MakeTableFileName(folder, tableName);
    FinishTableFileSwap(fileName);
    TDBFFormat format = DetectDBFFormat(fileName, requested);
    if (auto table = NewTableObject(format, folder, tableName, codePage)) return table;
    CheckDBFFormat(format);
    return nullptr;
}

// ---------------------------------------------------------------- life cycle

TDBFDBase::TDBFDBase(const std::string& folder, const std::string& tableName, int codePage)
    : FFolder(folder), FTableName(tableName), FFileName(MakeTableFileName(folder, tableName)),
      FCodePage(TCodePage::Get(codePage)) {}

TDBFDBase::~TDBFDBase() {
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; callers that care call Close themselves.
    }
}

std::string TDBFDBase::MemoFileName() const { return ResolveFileNameCase(ChangeExt(FFileName, GetMemoExt())); }

std::string TDBFDBase::IndexFileName() const {
    std::string ext = GetIndexExt();
    return ext.empty() ? std::string() : ResolveFileNameCase(ChangeExt(FFileName, ext));
}

void TDBFDBase::Close() {
    if (FFileStream) Flush();
    FIndexFile.reset();
    if (FMemo) FMemo->Close();
    FMemo.reset();
    FFileStream.reset();
    FDBFTransactionData.clear();
    FInTransaction = false;
    FCurrentRecNo = -1;
}

void TDBFDBase::Flush() {
    if (!FFileStream) return;
    if (FMemo) FMemo->Flush();
    if (FEndByteDirty) {
        FFileStream->WriteAt(static_cast<uint64_t>(RecordPosition(GetRecordCount())), "\x1A", 1);
        FEndByteDirty = false;
    }
    FFileStream->Flush();
    if (FIndexFile) FIndexFile->Flush();
    if (FHeaderDirty || FDescriptorsDirty) {
        std::string area(reinterpret_cast<const char*>(FHeader.data()), FHeaderSize);
        if (FDescriptorsDirty) area.append(reinterpret_cast<const char*>(FFields.data()), FFields.size());
        FFileStream->WriteNow(0, area.data(), area.size());
        FHeaderDirty = FDescriptorsDirty = false;
    }
    // Records and header are out: the index file agrees with them again.
    if (FIndexFile && !FIndexSettleHeld) FIndexFile->Settle();
}

int TDBFDBase::RecordLength() const { return GetLE16(FHeader.data() + 10); }
int TDBFDBase::DataOffset() const { return GetLE16(FHeader.data() + 8); }
int32_t TDBFDBase::GetRecordCount() const { return static_cast<int32_t>(GetLE32(FHeader.data() + 4)); }
void TDBFDBase::SetRecordCount(int32_t count) {
    PutLE32(FHeader.data() + 4, static_cast<uint32_t>(count));
    FHeaderDirty = true;
}

// ---------------------------------------------------------------- text

std::string TDBFDBase::ToAnsi(const std::string& utf8) const { return FCodePage->FromUtf8(utf8); }
std::string TDBFDBase::FromAnsi(const std::string& ansi) const { return FCodePage->ToUtf8(ansi); }

std::string TDBFDBase::DescriptorName(const uint8_t* d) const {
    size_t width = FFieldSize == 48 ? 32 : 11;
    size_t n = 0;
    while (n < width && d[n] != 0) ++n;
    return FromAnsi(std::string(reinterpret_cast<const char*>(d), n));
}

std::string TDBFDBase::GetFieldName(int field) const { return DescriptorName(GetField(field)); }

int TDBFDBase::GetFieldNo(const std::string& name) const {
    for (int i = 0; i < FFieldCount; ++i)
        if (SameText(GetFieldName(i), name)) return i;
    return -1;
}

int TDBFDBase::GetFieldNumDecimal(int field) const { return DescriptorDecimals(GetField(field)); }

std::string TDBFDBase::FieldLabel(int field) const {
    return GetFieldName(field) + " of table \"" + FFileName + "\"";
}

bool TDBFDBase::DateTimeDays(int field, const TVirtualValue& value, double& days) const {
    days = 0;
    if (!value.ContainsValue()) return false;
    if (auto dt = std::get_if<TDateTimeValue>(&value.Value)) {
        days = dt->Days;
        if (IsDateTimeInRange(days)) return true;
        throw EKalverinError("Date-time value out of range (years 1 to 9999) for field " + FieldLabel(field));
    }
    const std::string text = value.AsText();
    if (ParseDateTimeText(text, days)) return true;
    if (Trim(text).empty()) return false;
    const char* what = FTypes[field] == 'D' ? "date" : "date-time";
    throw EKalverinError("'" + text + "' is not a valid " + what + " value (field " + FieldLabel(field) + ")");
}

TVirtualValue TDBFDBase::StoredDateTime(int field, double days) const {
    if (IsDateTimeInRange(days)) return TVirtualValue::DateTime(days);
    throw EKalverinError("Record " + Num(int64_t(FCurrentRecNo) + 1) + " holds a date-time out of range in field " +
                         FieldLabel(field));
}

// ---------------------------------------------------------------- type rules

bool TDBFDBase::IsFieldTypeAllowed(char letter) const { return std::strchr("CDLMN", letter) && letter; }
bool TDBFDBase::IsIndexableFieldType(char letter) const { return std::strchr("CDN", letter) && letter; }
bool TDBFDBase::GetFieldTypeIsMemo(char letter) const { return letter == 'G' || letter == 'M'; }
bool TDBFDBase::IsSystemField(int) const { return false; }

char TDBFDBase::TypeLetter(const std::string& typeName) const {
    static const std::pair<const char*, char> kTypes[] = {
        {"CHAR", 'C'},     {"VARCHAR", 'V'},  {"VARBINARY", 'Q'}, {"NUMBER", 'N'},   {"NUMERIC", 'N'},
        {"FLOAT", 'F'},    {"DOUBLE", 'O'},   {"CURRENCY", 'Y'},  {"INT", 'I'},      {"INTEGER", 'I'},
        {"AUTOINC", '+'},  {"DATE", 'D'},     {"TIME", 'T'},      {"DATETIME", 'T'}, {"TIMESTAMP", '@'},
        {"LOGICAL", 'L'},  {"MEMO", 'M'},     {"GENERAL", 'G'},   {"BINARY", 'B'},   {"BLOB", 'W'},
        {"PICTURE", 'P'},  {"NULLFLAGS", '0'}};
    std::string upper = UpperAscii(Trim(typeName));
    for (const auto& [name, letter] : kTypes)
        if (upper == name) return letter;
    throw EKalverinError(FormatMessage("Unknown field type %s", {typeName}));
}

int TDBFDBase::DefaultLength(char letter) const {
    switch (letter) {
        case 'N': case 'F': return 20;
        case 'O': case 'Y': case 'D': case 'T': case '@': return 8;
        case 'I': case '+': return 4;
        case 'L': return 1;
        case 'M': case 'G': case 'B': return 10;
        default: return 0;
    }
}

void TDBFDBase::CheckFieldSize(char letter, int length) const {
    bool ok = true;
    switch (letter) {
        case 'C': case 'V': case 'Q': ok = length >= 1 && length <= 254; break;
        case 'N': case 'F': ok = length >= 1 && length <= 32; break;
        case 'D': case 'T': case '@': case 'Y': ok = length == 8; break;
        case 'B': ok = FDBFFormat == TDBFFormat::dfVisualFoxPro ? length == 8 : length >= 1; break;
        case 'I': case '+': ok = length == 4; break;
        case 'L': ok = length == 1; break;
        case 'M': case 'G': case 'O': case 'W': case '0': ok = length >= 1; break;
        case 'P': throw EKalverinError(FormatMessage("Type %s not implemented yet", {std::string(1, letter)}));
        default: UnknownType(letter);
    }
    if (!ok)
        throw EKalverinError(FormatMessage("Field type \"%s\" size %d mismatch", {std::string(1, letter), Num(length)}));
}

void TDBFDBase::UnknownType(char letter) const {
    throw EKalverinError(FormatMessage("Unknown type %s", {std::string(1, letter)}));
}

std::string TDBFDBase::GetFieldType(int field) const {
    char letter = FTypes.at(field);
    switch (letter) {
        case 'C': return "CHAR";
        case 'M': return "TEXT";
        case 'N': case 'F': return GetFieldNumDecimal(field) > 0 ? "NUMERIC" : "BIGINT";
        case 'D': return "DATE";
        case 'L': return "BOOLEAN";
        case 'G': return "BLOB";
    }
    throw EKalverinError(FormatMessage("Unknown field type %s", {std::string(1, letter)}));
}

TDBFFieldDescription TDBFDBase::DescribeField(int field) {
    TDBFFieldDescription d;
    d.Name = GetFieldName(field);
    d.DataType = GetFieldType(field);
    char letter = FTypes[field];
    if (std::strchr("CFNQV", letter)) d.Length = FLengths[field];
    d.Scale = GetFieldNumDecimal(field);
    d.IsKey = FKeyFields[field];
    d.IsRequired = true;
    return d;
}

// ---------------------------------------------------------------- descriptors

std::vector<std::string> TDBFDBase::MakeFieldNames(const std::vector<TColumnInfo>& columns, size_t width) const {
    // Cut every name to the descriptor width. A name equal (ignoring case) to
    // one already given gets the first free suffix "_1", "_2", ... in place of
    // its last characters, skipping names that another column will use.
    std::vector<std::string> cut;
    for (const auto& c : columns) {
        std::string ansi = ToAnsi(c.Name);
        cut.push_back(ansi.substr(0, std::min(width, ansi.size())));
    }
    auto taken = [&](const std::vector<std::string>& names, const std::string& name, size_t self) {
        for (size_t i = 0; i < names.size(); ++i)
            if (i != self && SameText(names[i], name)) return true;
        return false;
    };
    std::vector<std::string> result;
    for (size_t i = 0; i < cut.size(); ++i) {
        std::string name = cut[i];
        if (taken(result, name, size_t(-1))) {
            for (int n = 1;; ++n) {
                std::string suffix = "_" + std::to_string(n);
                std::string candidate = cut[i].substr(0, std::min(cut[i].size(), width - suffix.size())) + suffix;
                bool laterUses = false;
                for (size_t j = i + 1; j < cut.size(); ++j)
                    if (SameText(cut[j], candidate)) laterUses = true;
                if (!taken(result, candidate, size_t(-1)) && !laterUses) {
                    name = candidate;
                    break;
                }
            }
        }
        result.push_back(name);
    }
    return result;
}

void TDBFDBase::FillFieldDescriptor(uint8_t* d, const TColumnInfo& column, int, bool) {
    char letter = TypeLetter(column.DataType);
    if (letter == 'P') throw EKalverinError(FormatMessage("Type %s not implemented yet", {std::string(1, letter)}));
    if (!IsFieldTypeAllowed(letter))
        throw EKalverinError(FormatMessage("Feild type %s not allowed for table type %s",
                                           {std::string(1, letter), DBFFormatName(FDBFFormat)}));
    int length = column.Length > 0 ? column.Length : DefaultLength(letter);
    if (length <= 0)
        throw EKalverinError(FormatMessage("Unknown field length for field %s type %s", {column.Name, column.DataType}));
    CheckFieldSize(letter, length);
    if ((letter == 'M' || letter == 'G' || letter == 'B') && GetFieldTypeIsMemo(letter) && length != 10)
        throw EKalverinError(FormatMessage("Field type \"%s\" size %d mismatch", {std::string(1, letter), Num(length)}));
    if (letter == 'O' && length != 8)
        throw EKalverinError(FormatMessage("Field type \"%s\" size %d mismatch", {std::string(1, letter), Num(length)}));
    int decimals = column.Scale >= 0 ? column.Scale : 0;
    if (decimals > 255)
        throw EKalverinError("Field " + column.Name + " has " + Num(decimals) + " decimals; at most 255 fit");
    bool wide = FFieldSize == 48;
    d[wide ? 32 : 11] = static_cast<uint8_t>(letter);
    d[wide ? 33 : 16] = static_cast<uint8_t>(length);
    d[wide ? 34 : 17] = static_cast<uint8_t>(decimals);
}

void TDBFDBase::MarkIndexField(uint8_t*, const TConstraintInfo&) {}

void TDBFDBase::SetHasMemo(bool hasMemo) {
    if (hasMemo)
        FHeader[0] |= 0x80;
    else
        FHeader[0] &= 0x7F;
}

void TDBFDBase::LayoutFields(bool) {
    FOffsets.assign(FFieldCount, 0);
    FLengths.assign(FFieldCount, 0);
    FTypes.assign(FFieldCount, ' ');
    int offset = 1;
    for (int i = 0; i < FFieldCount; ++i) {
        const uint8_t* d = GetField(i);
        FOffsets[i] = offset;
        FLengths[i] = DescriptorLength(d);
        FTypes[i] = DescriptorType(d);
        offset += FLengths[i];
    }
}

// ---------------------------------------------------------------- create

void TDBFDBase::CreateTable(const TTableMembers& members) {
    Close();
    std::vector<TColumnInfo> columns = members.Columns;
    std::fill(FHeader.begin(), FHeader.end(), 0);
    FHeader[0] = VersionByte();
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    FHeader[1] = YearByte(local.tm_year + 1900);
    FHeader[2] = static_cast<uint8_t>(local.tm_mon + 1);
    FHeader[3] = static_cast<uint8_t>(local.tm_mday);
    if (FHeaderSize == 68) std::memcpy(FHeader.data() + 32, "DBWINUS0", 8);
    FFileName = MakeTableFileName(FFolder, FTableName);

    // Columns that a primary key turns into autoincrement columns.
    std::vector<bool> autoInc(columns.size(), false);
    for (size_t i = 0; i < columns.size(); ++i) autoInc[i] = columns[i].AutoIncrement;
    AddSystemFields(columns);
    autoInc.resize(columns.size(), false);

    FFieldCount = static_cast<int32_t>(columns.size());
    size_t maxFields = (65535 - FHeaderSize - 1 - DescriptorAreaPadding(0)) / FFieldSize;
    if (columns.size() > maxFields)
        throw EKalverinError("Too many fields: " + Num(columns.size()) + ", a table of this format holds at most " +
                             Num(maxFields));
    FFields.assign(size_t(FFieldCount) * FFieldSize, 0);
    std::vector<std::string> names = MakeFieldNames(columns, FFieldSize == 48 ? 32 : 11);
    int recLen = 1;
    bool hasMemo = false;
    for (int i = 0; i < FFieldCount; ++i) {
        uint8_t* d = MutableField(i);
        FillFieldDescriptor(d, columns[i], recLen, autoInc[i]);
        if (DescriptorType(d) != '0') std::memcpy(d, names[i].data(), names[i].size());
        recLen += DescriptorLength(d);
        if (recLen > 65535) throw EKalverinError("Record length " + Num(recLen) + " exceeds 65535 bytes");
        hasMemo = hasMemo || GetFieldTypeIsMemo(DescriptorType(d));
        if (DescriptorType(d) == '0') FNullMaskFieldIndex = i;
    }
    FIndexFields.clear();
    for (const auto& constraint : members.Constraints) {
        for (const auto& column : constraint.Columns) {
            if (column.ColumnNo < 0 || column.ColumnNo >= static_cast<int>(members.Columns.size())) continue;
            MarkIndexField(MutableField(column.ColumnNo), constraint);
            if (constraint.Kind == ckPrimaryKey && GetIndexClass() != TIndexFileType::itNone) {
                bool known = std::any_of(FIndexFields.begin(), FIndexFields.end(),
                                         [&](const TDBFIndexField& f) { return f.FieldNo == column.ColumnNo; });
                if (!known) FIndexFields.push_back({column.ColumnNo, constraint.Name});
            }
        }
    }
    std::string area(reinterpret_cast<const char*>(FFields.data()), FFields.size());
    area += '\x0D';
    area.append(DescriptorAreaPadding(area.size()), '\0');
    PutLE16(FHeader.data() + 8, static_cast<uint16_t>(FHeaderSize + area.size()));
    PutLE16(FHeader.data() + 10, static_cast<uint16_t>(recLen));
    LayoutFields(false);
    FKeyFields.assign(FFieldCount, false);
    AfterLayout();
    FCurrentRecordBuffer.assign(recLen, ' ');
    FMemoCache.assign(FFieldCount, {});

    SetHasMemo(hasMemo);
    FHasDbtMemoFiles = hasMemo;
    if (hasMemo) OpenMemoFile(true);
    const auto& factory = GetDBFIndexFactory();
    if (!FIndexFields.empty() && factory) {
        TDBFIndexRequest request{this, GetIndexClass(), ChangeExt(FFileName, GetIndexExt()), true, FIndexFields};
        request.CodePage = FCodePage->Number();
        FIndexFile = factory(request);
        if (FIndexFile) {
            // The header announces the index only when the file was made.
            FHeader[28] |= 0x01;
            for (const auto& f : FIndexFields) FKeyFields[f.FieldNo] = true;
            FIndexFileType = GetIndexClass();
        }
    }
    std::string image(reinterpret_cast<const char*>(FHeader.data()), FHeaderSize);
    image += area;
    image += '\x1A';
    FFileStream = std::make_unique<TDBFFileStream>(FFileName, TDBFFileStream::TMode::CreateNew);
    FFileStream->WriteNow(0, image.data(), image.size());
    FCurrentRecNo = -1;
}

void TDBFDBase::OpenMemoFile(bool createNew) {
    std::string name = createNew ? ChangeExt(FFileName, GetMemoExt()) : MemoFileName();
    std::string base = FFileName.substr(FFileName.find_last_of('/') + 1);
    base = base.substr(0, base.find_last_of('.'));
    FMemo = TDBFMemoFile::Make(GetMemoClass(), name, createNew, ToAnsi(base));
}

// ---------------------------------------------------------------- open

void TDBFDBase::ReadHeader() {
    std::fill(FHeader.begin(), FHeader.end(), 0);
    size_t got = FFileStream->ReadAt(0, FHeader.data(), FHeaderSize);
    if (got < 32)
        throw EKalverinError(FormatMessage("Error: FileStream.Size %d, readed %d",
                                           {Num(static_cast<int64_t>(FFileStream->Size())), Num(got)}));
}

bool TDBFDBase::Open() {
    if (FFileStream) return true;
    FinishTableFileSwap(FFileName);
    FFileStream = std::make_unique<TDBFFileStream>(FFileName, TDBFFileStream::TMode::OpenExisting);
    try {
        ReadHeader();
        FHasDbtMemoFiles = (FHeader[0] & 0x80) != 0 ||
                           (FDBFFormat == TDBFFormat::dfVisualFoxPro && (FHeader[28] & 0x02) != 0);
        int recLen = RecordLength();
        int dataOffset = DataOffset();
        if (recLen == 0) throw EKalverinError("Table \"" + FFileName + "\" has record length 0");
        if (dataOffset < FHeaderSize + 1)
            throw EKalverinError("Table \"" + FFileName + "\" has data offset " + Num(dataOffset) +
                                 ", inside its " + Num(FHeaderSize) + "-byte header");
        // The count is unsigned in the file. One past what a record number can
        // reach is as wrong as any other count the file cannot hold: it
        // becomes the number of whole records the file holds.
        if (GetLE32(FHeader.data() + 4) > uint32_t(INT32_MAX)) {
            const uint64_t size = FFileStream->Size();
            const uint64_t records = size > uint64_t(dataOffset) ? (size - dataOffset) / recLen : 0;
            SetRecordCount(static_cast<int32_t>(std::min<uint64_t>(records, INT32_MAX - 1)));
        }
        FCurrentRecordBuffer.assign(recLen, ' ');
        FFields.clear();
        uint64_t pos = FHeaderSize;
        std::vector<uint8_t> d(FFieldSize);
        bool terminated = false;
        while (pos + FFieldSize <= static_cast<uint64_t>(dataOffset)) {
            size_t got = FFileStream->ReadAt(pos, d.data(), 1);
            if (got == 1 && d[0] == 0x0D) {
                ++pos;
                terminated = true;
                break;
            }
            got = FFileStream->ReadAt(pos, d.data(), FFieldSize);
            if (got != static_cast<size_t>(FFieldSize))
                throw EKalverinError(FormatMessage("error: readed %d", {Num(got)}));
            FFields.insert(FFields.end(), d.begin(), d.end());
            pos += FFieldSize;
        }
        // Fewer bytes than a descriptor may be left before the data: the
        // terminator still belongs to the descriptor area.
        if (!terminated && pos < static_cast<uint64_t>(dataOffset) && FFileStream->ReadAt(pos, d.data(), 1) == 1 &&
            d[0] == 0x0D)
            ++pos;
        FFieldCount = static_cast<int32_t>(FFields.size() / FFieldSize);
        LayoutFields(true);
        for (int i = 0; i < FFieldCount; ++i) {
            char letter = FTypes[i];
            if (!IsFieldTypeAllowed(letter))
                throw EKalverinError(FormatMessage("Feild type %s not allowed for table type %s",
                                                   {std::string(1, letter), DBFFormatName(FDBFFormat)}));
            CheckFieldSize(letter, FLengths[i]);
            if (FOffsets[i] < 1 || int64_t(FOffsets[i]) + FLengths[i] > recLen)
                throw EKalverinError("Field " + GetFieldName(i) + " of table \"" + FFileName +
                                     "\" lies outside the " + Num(recLen) + "-byte record");
            if (letter == '0') FNullMaskFieldIndex = i;
        }
        FPropDataOffs = static_cast<int64_t>(pos);
        ReadPropertyArea();
        FKeyFields.assign(FFieldCount, false);
        AfterLayout();
        FMemoCache.assign(FFieldCount, {});
        // Some writers leave the memo mark out; a table with memo fields
        // whose memo file exists opens it anyway.
        if (!FHasDbtMemoFiles) {
            bool memoFields = false;
            for (int i = 0; i < FFieldCount; ++i) memoFields = memoFields || GetFieldTypeIsMemo(FTypes[i]);
            FHasDbtMemoFiles = memoFields && ::access(MemoFileName().c_str(), F_OK) == 0;
        }
        if (FHasDbtMemoFiles) OpenMemoFile(false);
        OpenIndexFile();
    } catch (...) {
        FIndexFile.reset();
        FIndexSettleHeld = false;
        FMemo.reset();
        FFileStream.reset();
        throw;
    }
    FCurrentRecNo = -1;
    return Active();
}

void TDBFDBase::OpenIndexFile() {
    FKeyFields.assign(FFieldCount, false);
    FIndexFile.reset();
    FIndexFileType = TIndexFileType::itNone;
    if (GetIndexClass() == TIndexFileType::itNone || (FHeader[28] & 0x01) == 0) return;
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
            DBFWarning("Index file \"" + IndexFileName() + "\" was left by an interrupted change; rebuilt from table \"" +
                       FFileName + "\"");
        ReindexTable();
    }
}

// ---------------------------------------------------------------- records

int64_t TDBFDBase::RecordPosition(int32_t recNo) const {
    return int64_t(DataOffset()) + int64_t(recNo) * RecordLength();
}

void TDBFDBase::SeekCheck(int64_t position) const {
    if (position <= 0 || position >= (int64_t(1) << 31)) throw EKalverinError("DBFData seek error");
}

bool TDBFDBase::ReadRecord() {
    if (FCurrentRecNo < 0) return false;
    int64_t pos = RecordPosition(FCurrentRecNo);
    SeekCheck(pos);
    size_t recLen = FCurrentRecordBuffer.size();
    size_t got = FFileStream->ReadAt(static_cast<uint64_t>(pos), FCurrentRecordBuffer.data(), recLen);
    if (got == recLen) return true;
    if (got == 0 || FCurrentRecordBuffer[0] == '\x1A') {
        // The header counts records that are not there: the file ends (or
        // its end byte stands) where this record should start.
        SetRecordCount(FCurrentRecNo);
        Flush();
        return false;
    }
    throw EKalverinError(FormatMessage("Read %d bytes instead of %d", {Num(got), Num(recLen)}));
}

void TDBFDBase::WriteRecord() {
    if (FCurrentRecNo < 0) return;
    int64_t pos = RecordPosition(FCurrentRecNo);
    SeekCheck(pos);
    FFileStream->WriteAt(static_cast<uint64_t>(pos), FCurrentRecordBuffer.data(), FCurrentRecordBuffer.size());
}

void TDBFDBase::First() { FCurrentRecNo = GetRecordCount() > 0 ? 0 : -1; }
void TDBFDBase::Next() {
    if (!Eof()) ++FCurrentRecNo;
}
bool TDBFDBase::Eof() const { return FCurrentRecNo >= GetRecordCount(); }

void TDBFDBase::InsertRecord(std::vector<TVirtualValue>& values) {
    if (values.size() > static_cast<size_t>(FFieldCount))
        throw EKalverinError("Table \"" + FFileName + "\" has " + Num(FFieldCount) + " fields, " +
                             Num(values.size()) + " values given");
    values.resize(FFieldCount);
    FRecordChanges = {};
    int32_t recNo = GetRecordCount();
    if (recNo == INT32_MAX)
        throw EKalverinError("Table \"" + FFileName + "\" already holds " + Num(recNo) +
                             " records, the most a DBF header can count");
    // The record and the end byte after it must fit the table file's limit;
    // nothing (memo values, index keys) is written for a record that does not.
    FFileStream->CheckSizeLimit(static_cast<uint64_t>(RecordPosition(recNo)) + RecordLength() + 1,
                                "record " + Num(int64_t(recNo) + 1));
    FCurrentRecNo = recNo;
    FCurrentRecordBuffer[0] = ' ';
    if (FNullMaskFieldIndex >= 0) std::memset(FieldBytes(FNullMaskFieldIndex), 0, FLengths[FNullMaskFieldIndex]);
    for (int i = 0; i < FFieldCount; ++i) SetFieldValue(i, values[i], true);
    // Keys go in before the record is written: a failing index leaves the
    // record out and the count unchanged.
    auto stored = [this](int i) { return StoredField(FCurrentRecordBuffer, FOffsets[i], FLengths[i], GetFieldNull(i)); };
    if (FIndexFile)
        for (int i = 0; i < FFieldCount; ++i)
            if (FKeyFields[i]) FIndexFile->KeyAdded(i, recNo + 1, stored(i));
    WriteRecord();
    FEndByteDirty = true;
    SetRecordCount(recNo + 1);
    if (FInTransaction) FDBFTransactionData.push_back({recNo, trActionInsert, {}});
}

void TDBFDBase::EditRecord(std::vector<TVirtualValue>& values) {
    if (!ReadRecord()) throw EKalverinError("No current record to edit in table \"" + FFileName + "\"");
    if (FInTransaction) FDBFTransactionData.push_back({FCurrentRecNo, trActionEdit, FCurrentRecordBuffer});
    FRecordChanges = {};
    std::string before = FCurrentRecordBuffer;
    const int count = static_cast<int>(std::min(values.size(), static_cast<size_t>(FFieldCount)));
    auto isEditedKey = [&](int field) { return FIndexFile && FKeyFields[field] && !IsSystemField(field); };
    auto stored = [this](int i) { return StoredField(FCurrentRecordBuffer, FOffsets[i], FLengths[i], GetFieldNull(i)); };
    try {
        for (int field = 0; field < count; ++field)
            if (isEditedKey(field)) FIndexFile->KeyChanging(field, stored(field));
        for (int field = 0; field < count; ++field)
            if (!IsSystemField(field)) SetFieldValue(field, values[field], false);
    } catch (...) {
        FCurrentRecordBuffer = before;  // nothing of a failed edit reaches the file
        if (FInTransaction) FDBFTransactionData.pop_back();
        throw;
    }
    for (int field = 0; field < count; ++field)
        if (isEditedKey(field)) FIndexFile->KeyChanged(field, FCurrentRecNo + 1, stored(field));
    WriteRecord();
}

void TDBFDBase::SetRecordDeleted(bool deleted) {
    if (!ReadRecord()) throw EKalverinError("No current record to delete in table \"" + FFileName + "\"");
    if (FInTransaction) FDBFTransactionData.push_back({FCurrentRecNo, trActionDelete, {}});
    FCurrentRecordBuffer[0] = deleted ? '*' : ' ';
    WriteRecord();
}

// ---------------------------------------------------------------- transactions

void TDBFDBase::StartTransaction() {
    FDBFTransactionData.clear();
    FInTransaction = true;
}

void TDBFDBase::CommitTransaction() {
    FDBFTransactionData.clear();
    FInTransaction = false;
    Flush();
}

void TDBFDBase::RollbackTransaction() {
    auto stored = [this](int i) { return StoredField(FCurrentRecordBuffer, FOffsets[i], FLengths[i], GetFieldNull(i)); };
    for (auto it = FDBFTransactionData.rbegin(); it != FDBFTransactionData.rend(); ++it) {
        FCurrentRecNo = it->RecNo;
        if (!ReadRecord()) continue;
        switch (it->Action) {
            case trActionInsert: FCurrentRecordBuffer[0] = '*'; break;
            case trActionEdit: {
                if (FIndexFile)
                    for (int i = 0; i < FFieldCount; ++i)
                        if (FKeyFields[i]) FIndexFile->KeyChanging(i, stored(i));
                FCurrentRecordBuffer = it->Buffer;
                if (FIndexFile)
                    for (int i = 0; i < FFieldCount; ++i)
                        if (FKeyFields[i]) FIndexFile->KeyChanged(i, FCurrentRecNo + 1, stored(i));
                break;
            }
            case trActionDelete: FCurrentRecordBuffer[0] = ' '; break;
            default: throw EKalverinError(FormatMessage("Unknown action %d", {Num(it->Action)}));
        }
        WriteRecord();
    }
    FDBFTransactionData.clear();
    FInTransaction = false;
    std::fill(FMemoCache.begin(), FMemoCache.end(), TMemoCache{});
    Flush();
}

// ---------------------------------------------------------------- zap, pack, reindex

void TDBFDBase::ZapTable() {
    if (!Active() && !Open()) throw EKalverinError(FormatMessage("Cannot open %s", {FFileName}));
    Flush();
    // Emptied (and marked) before the table: an interrupted zap leaves a
    // marked index beside the table it then gets rebuilt from.
    if (FIndexFile) FIndexFile->Zap();
    SetRecordCount(0);
    FEndByteDirty = false;
    Flush();
    FFileStream->Truncate(static_cast<uint64_t>(DataOffset()));
    if (WritesEndByteOnZap()) FFileStream->WriteNow(static_cast<uint64_t>(DataOffset()), "\x1A", 1);
    if (FMemo) FMemo->ZapMemo();
    std::fill(FMemoCache.begin(), FMemoCache.end(), TMemoCache{});
    FCurrentRecNo = -1;
}

void TDBFDBase::ReindexTable() {
    if (!Active() && !Open()) throw EKalverinError(FormatMessage("Cannot open %s", {FFileName}));
    if (!FIndexFile) return;
    // The index file stays marked until every key is in.
    FIndexSettleHeld = true;
    Flush();
    FIndexFile->Zap();
    auto stored = [this](int i) { return StoredField(FCurrentRecordBuffer, FOffsets[i], FLengths[i], GetFieldNull(i)); };
    int32_t count = GetRecordCount();
    for (FCurrentRecNo = 0; FCurrentRecNo < count; ++FCurrentRecNo) {
        if (!ReadRecord()) break;
        if (GetRecordDeleted()) continue;
        for (int i = 0; i < FFieldCount; ++i)
            if (FKeyFields[i]) FIndexFile->KeyAdded(i, FCurrentRecNo + 1, stored(i));
    }
    FCurrentRecNo = -1;
    FIndexSettleHeld = false;
    Flush();
}

void TDBFDBase::WriteTableImage(const std::string& path, const std::string& image) {
    TDBFFileStream out(path, TDBFFileStream::TMode::CreateNew);
    out.WriteNow(0, image.data(), image.size());
}

void TDBFDBase::PackTable(bool packDbf, bool packMemo) {
    if (!Active() && !Open()) throw EKalverinError(FormatMessage("Cannot open %s", {FFileName}));
    packMemo = packMemo && FMemo != nullptr;
    if (!packDbf && !packMemo) return;
    Flush();
    // The packed table is written beside the old one and renamed over it, so
    // an interrupted pack leaves the old table as it was.
    std::string tmpTable = FFileName + ".TMP";
    std::string tmpMemo = ChangeExt(FFileName, ".TMP");
    std::unique_ptr<TDBFMemoFile> newMemo;
    if (packMemo) {
        std::string base = FFileName.substr(FFileName.find_last_of('/') + 1);
        base = base.substr(0, base.find_last_of('.'));
        newMemo = TDBFMemoFile::Make(GetMemoClass(), tmpMemo, true, ToAnsi(base));
    }
    {
        TDBFFileStream out(tmpTable, TDBFFileStream::TMode::CreateNew);
        std::string head(static_cast<size_t>(DataOffset()), '\0');
        FFileStream->ReadAt(0, head.data(), head.size());
        out.WriteAt(0, head.data(), head.size());
        int32_t count = GetRecordCount();
        int32_t kept = 0;
        uint64_t pos = head.size();
        for (FCurrentRecNo = 0; FCurrentRecNo < count; ++FCurrentRecNo) {
            if (!ReadRecord()) break;
            if (packDbf && GetRecordDeleted()) continue;
            if (newMemo) {
                for (int i = 0; i < FFieldCount; ++i) {
                    if (!GetFieldTypeIsMemo(FTypes[i])) continue;
                    uint32_t block = 0, length = 0;
                    if (!GetMemoReference(i, block, length)) continue;
                    std::string bytes;
                    FMemo->Read(bytes, block, length);
                    SetMemoReference(i, newMemo->Write(bytes), static_cast<uint32_t>(bytes.size()));
                }
            }
            out.WriteAt(pos, FCurrentRecordBuffer.data(), FCurrentRecordBuffer.size());
            pos += FCurrentRecordBuffer.size();
            ++kept;
        }
        out.WriteAt(pos, "\x1A", 1);
        out.Flush();
        PutLE32(head.data() + 4, static_cast<uint32_t>(kept));
        out.WriteNow(0, head.data(), FHeaderSize);
        if (newMemo) newMemo->Close();
    }
    std::string memoName = FMemo ? FMemo->FileName() : std::string();
    // Record numbers change: the index stays marked from here until the
    // reopened table has rebuilt it.
    if (FIndexFile) FIndexFile->MarkForRebuild();
    FIndexSettleHeld = true;
    Close();
    FIndexSettleHeld = false;
    std::vector<TFileSwapStep> steps;
    if (packMemo) steps.push_back({tmpMemo, memoName});
    steps.push_back({tmpTable, FFileName});
    SwapTableFiles(FFileName, steps);
    FIndexRebuildExpected = true;
    bool opened = false;
    try {
        opened = Open();
    } catch (...) {
        FIndexRebuildExpected = false;
        throw;
    }
    FIndexRebuildExpected = false;
    if (!opened) throw EKalverinError(FormatMessage("Cannot open %s", {FFileName}));
}

// ---------------------------------------------------------------- drop

void TDBFDBase::DeleteTableFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw EKalverinError(FormatMessage("Cannot delete file, error \"%s\"", {std::strerror(errno)}));
}

void TDBFDBase::DropMemoFile() {
    std::string name = FMemo ? FMemo->FileName() : MemoFileName();
    if (Active()) {
        SetHasMemo(false);
        FHasDbtMemoFiles = false;
        MarkHeaderDirty();
        Flush();
    }
    FMemo.reset();
    DeleteTableFile(name);
}

void TDBFDBase::DropIndexFile() {
    std::string name = IndexFileName();
    if (Active()) {
        FHeader[28] &= static_cast<uint8_t>(~0x01);
        MarkHeaderDirty();
        Flush();
    }
    FIndexFile.reset();
    FKeyFields.assign(FFieldCount, false);
    if (!name.empty()) DeleteTableFile(name);
}

void TDBFDBase::DropTable() {
    DropMemoFile();
    DropIndexFile();
    Close();
    DeleteTableFile(ChangeExt(FFileName, ".DBF"));
    if (FFileName != ChangeExt(FFileName, ".DBF")) DeleteTableFile(FFileName);
}

}  // namespace kalverin
