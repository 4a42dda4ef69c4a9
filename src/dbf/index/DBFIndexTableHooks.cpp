#include "dbf/index/DBFIndexTableHooks.h"

#include <filesystem>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/DBFDBase.h"
#include "dbf/index/CDXFile.h"
#include "dbf/index/MDXFile.h"

namespace kalverin {

namespace {

TIndexTableInfo TableInfoOf(const TDBFDBase& table) {
    TIndexTableInfo info;
    info.TableName = std::filesystem::path(table.FileName()).stem().string();
    bool visualFoxPro = table.Format() == TDBFFormat::dfVisualFoxPro;
    for (int i = 0; i < table.GetFieldCount(); ++i) {
        TIndexFieldInfo f;
        f.Name = table.GetFieldName(i);
        f.Type = table.GetFieldDbfType(i);
        f.Length = table.GetFieldLength(i);
        f.Decimals = table.GetFieldNumDecimal(i);
        f.Nullable = visualFoxPro && (table.GetFieldFlags(i) & 0x02) != 0;
        info.Fields.push_back(f);
    }
    return info;
}

}  // namespace

std::vector<TDBFIndexField> TDBFIndexTableHooks::DistinctTagNames(const std::vector<TDBFIndexField>& fields,
                                                                  size_t width) {
    std::vector<TDBFIndexField> out;
    auto taken = [&](const std::string& name) {
        for (const auto& f : out)
            if (SameText(f.Name, name)) return true;
        return false;
    };
    for (const TDBFIndexField& field : fields) {
        std::string base = field.Name.substr(0, std::min(field.Name.size(), width));
        std::string name = base;
        for (int n = 2; taken(name); ++n) {
            std::string suffix = "_" + std::to_string(n);
            name = field.Name.substr(0, std::min(field.Name.size(), width - suffix.size())) + suffix;
        }
        out.push_back({field.FieldNo, name});
    }
    return out;
}

TDBFIndexTableHooks::TDBFIndexTableHooks(const TDBFIndexRequest& request) {
    FTable = TableInfoOf(*request.Table);
    if (request.Type == TIndexFileType::itCDX) FFile = std::make_unique<TCDXFile>();
    else FFile = std::make_unique<TMDXFile>(request.Table->Format() == TDBFFormat::dfdBaseVII);
    if (!request.Create) {
        FFile->Open(request.FileName, FTable);
        return;
    }
    std::vector<std::pair<int, std::string>> indexes;
    for (const auto& f : DistinctTagNames(request.Fields, FFile->TagNameWidth())) indexes.emplace_back(f.FieldNo, f.Name);
    FFile->Create(request.FileName, FTable, indexes);
}

TDBFIndexTableHooks::~TDBFIndexTableHooks() = default;

std::vector<std::string> TDBFIndexTableHooks::IndexedFieldNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < FFile->GetIndexCount(); ++i) names.push_back(FTable.Fields.at(FFile->GetIndexFields(i)[0]).Name);
    return names;
}

void TDBFIndexTableHooks::KeyAdded(int fieldNo, int recNo, const TVirtualValue& value) {
    for (int i = 0; i < FFile->GetIndexCount(); ++i)
        if (FFile->GetIndexExpression(i).FieldNo == fieldNo)
            FFile->Add(i, static_cast<uint32_t>(recNo), FFile->GetIndexKeyData(i, value));
}

void TDBFIndexTableHooks::KeyChanged(int fieldNo, int recNo, const TVirtualValue& oldValue,
                                     const TVirtualValue& newValue) {
    for (int i = 0; i < FFile->GetIndexCount(); ++i) {
        if (FFile->GetIndexFields(i)[0] != fieldNo) continue;
        std::string oldKey = FFile->GetIndexKeyData(i, oldValue);
        std::string newKey = FFile->GetIndexKeyData(i, newValue);
        if (oldKey == newKey) continue;
        FFile->Delete(i, static_cast<uint32_t>(recNo), oldKey);
        FFile->Add(i, static_cast<uint32_t>(recNo), newKey);
    }
}

void TDBFIndexTableHooks::Zap() { FFile->ZapIndex(); }

void TDBFIndexTableHooks::Flush() { FFile->Flush(); }

void TDBFIndexTableHooks::AddIndex(int fieldNo, const std::string& name) {
    FFile->AddIndex(fieldNo, name, FTable.Fields.at(fieldNo).Name);
}

void TDBFIndexTableHooks::DeleteIndex(const std::string& name) { FFile->DeleteIndex(name); }

void RegisterDBFIndexFiles() {
    SetDBFIndexFactory([](const TDBFIndexRequest& request) -> std::unique_ptr<TDBFIndexHooks> {
        if (request.Type != TIndexFileType::itMDX && request.Type != TIndexFileType::itCDX) return nullptr;
        return std::make_unique<TDBFIndexTableHooks>(request);
    });
}

}  // namespace kalverin
