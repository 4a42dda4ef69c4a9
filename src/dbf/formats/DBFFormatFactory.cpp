// Which table class reads a file: the format of an existing table file from
// its header, and the table object of each format.
#include <cstring>
#include <string>

#include "base/Error.h"
#include "dbf/codec/DBFBytes.h"
#include "dbf/formats/DBFDBase.h"
#include "dbf/formats/DBFDBaseIV.h"
#include "dbf/formats/DBFDBaseVII.h"
#include "dbf/files/DBFFileStream.h"
#include "dbf/files/DBFFileSwap.h"
#include "dbf/formats/DBFHeaderLayout.h"
#include "dbf/formats/DBFFoxPro.h"
#include "dbf/formats/DBFHiPerSix.h"
#include "dbf/formats/DBFVisualFoxPro.h"

namespace kalverin {

namespace {

std::string Num(int64_t v) { return std::to_string(v); }

// Whether a descriptor of the 32-byte form, up to `dataOffset`, has a type
// letter that dBASE III does not know but dBASE IV and V do (B, F, G, O).
bool HasDBaseIVFieldTypes(const std::string& area) {
    using namespace dbfheader;
    for (size_t at = 0; at + Short.Size <= area.size() && area[at] != '\x0D'; at += Short.Size)
        if (area[at + Short.Type] && std::strchr("BFGO", area[at + Short.Type])) return true;
    return false;
}

// Whether the descriptors of the 32-byte form in `area` (the header past its
// first 32 bytes, up to `dataOffset`) are followed by FoxPro's area of at
// least 263 bytes after their end mark.
bool HasFoxProArea(const std::string& area) {
    using namespace dbfheader;
    size_t at = 0;
    while (at < area.size() && area[at] != '\x0D') at += Short.Size;
    return at < area.size() && area.size() - (at + 1) >= 263;
}
}  // namespace

TDBFFormat DetectDBFFormat(const std::string& fileName, TDBFFormat requested) {
    if (!IsRegularFile(fileName)) return requested;
    // Only the header is needed: read it without taking the file's lock.
    TDBFFileStream file(fileName, TDBFFileStream::TMode::ReadOnly);
    uint8_t head[32];
    const size_t got = file.ReadAt(0, head, sizeof head);
    if (got < sizeof head)
        throw EKalverinError(FormatMessage("Error: FileStream.Size %d, readed %d",
                                           {Num(static_cast<int64_t>(file.Size())), Num(static_cast<int64_t>(got))}) +
                             ": table file \"" + fileName + "\" is shorter than the 32-byte header of a DBF table");
    TDBFFormat format = FormatFromVersionByte(head[0]);
    if (format != TDBFFormat::dfdBaseIII) return format;
    using namespace dbfheader;
    const uint16_t dataOffset = GetLE16(head + DataOffset);
    std::string area(dataOffset > FirstDescriptor32 ? dataOffset - FirstDescriptor32 : 0, '\0');
    area.resize(file.ReadAt(FirstDescriptor32, area.data(), area.size()));
    // FoxPro 2 tables without a memo file carry 0x03 as well; the zero area
    // FoxPro keeps after the descriptors tells them apart.
    if (head[0] == 0x03 && HasFoxProArea(area)) return TDBFFormat::dfFoxPro2;
    // dBASE IV and V tables without a memo file carry the dBASE III version
    // byte. A production-index flag tells them apart (read as dBASE III,
    // their .MDX would be left out of every later change and go stale), and
    // so do field types that only dBASE IV and V know; a table that shows
    // neither is read as the connection's format when that is one of them.
    const bool fourOrFive = requested == TDBFFormat::dfdBaseIV || requested == TDBFFormat::dfdBaseV;
    const TDBFFormat four = requested == TDBFFormat::dfdBaseV ? TDBFFormat::dfdBaseV : TDBFFormat::dfdBaseIV;
    if (head[TableFlags] != 0 || fourOrFive || HasDBaseIVFieldTypes(area)) return four;
    return format;
}

namespace {

// The table object of a format; opens nothing.
std::unique_ptr<TDBFDBase> NewTableObject(TDBFFormat format, const std::string& folder, const std::string& tableName,
                                          int codePage) {
    switch (format) {
        case TDBFFormat::dfdBaseIII: return std::make_unique<TDBFDBase>(folder, tableName, codePage);
        case TDBFFormat::dfdBaseIV: return std::make_unique<TDBFDBaseIV>(folder, tableName, codePage);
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

bool DBFFormatAcceptsType(TDBFFormat format, const std::string& typeName) {
    const auto table = NewTableObject(format, "", "type-check", 1252);
    return table && table->AcceptsTypeName(typeName);
}

std::unique_ptr<TDBFDBase> MakeDBFTable(const std::string& folder, const std::string& tableName, TDBFFormat requested,
                                        int codePage) {
    CheckDBFFormat(requested);
    const std::string fileName = MakeTableFileName(folder, tableName);
    FinishTableFileSwap(fileName);
    TDBFFormat format = DetectDBFFormat(fileName, requested);
    if (auto table = NewTableObject(format, folder, tableName, codePage)) return table;
    CheckDBFFormat(format);
    return nullptr;
}

}  // namespace kalverin
