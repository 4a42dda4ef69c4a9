#include "dbf/sql/DBFTableActions.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/formats/DBFDBase.h"
#include "dbf/files/DBFFileNames.h"
#include "dbf/files/DBFFileStream.h"
#include "dbf/formats/DBFHeaderLayout.h"
#include "dbf/index/DBFIndexHooks.h"
#include "dbf/formats/DBFWarnings.h"
#include "dbf/index/DBFIndexFile.h"
#include "dbf/index/CDXFile.h"
#include "dbf/index/DBFIndexTableHooks.h"
#include "dbf/index/ExpressionKey.h"
#include "dbf/index/MDXFile.h"
#include "dbf/index/SingleKeyFile.h"
#include "dbf/sql/DBFAlterTable.h"
#include "dbf/sql/DBFData.h"
#include "dbf/sql/DBFDatabase.h"
#include "dbf/sql/DBFDirectCommand.h"

namespace kalverin {

namespace fs = std::filesystem;

namespace {

std::string FileNameOnly(const std::string& path) { return fs::path(path).filename().string(); }

// Sets or clears the table's production-index flag and the descriptors'
// index flags (dBASE IV, V and VII keep one per field) of a closed table file.
void PatchIndexFlags(const std::string& fileName, TDBFFormat format, bool hasIndexFile,
                     const std::vector<bool>& indexedFields) {
    TDBFFileStream file(fileName, TDBFFileStream::TMode::OpenExisting);
    uint8_t flags = 0;
    if (file.ReadAt(dbfheader::TableFlags, &flags, 1) != 1)
        throw EKalverinError(FormatMessage("Cannot write the header of %s", {fileName}));
    flags =
        hasIndexFile ? uint8_t(flags | dbfheader::HasProductionIndex) : uint8_t(flags & ~dbfheader::HasProductionIndex);
    file.WriteNow(dbfheader::TableFlags, &flags, 1);
    const bool dBase7 = format == TDBFFormat::dfdBaseVII;
    if (dBase7 || format == TDBFFormat::dfdBaseIV || format == TDBFFormat::dfdBaseV) {
        const dbfheader::TDescriptorLayout& layout = dBase7 ? dbfheader::Long : dbfheader::Short;
        for (size_t i = 0; i < indexedFields.size(); ++i) {
            const uint8_t flag = indexedFields[i] ? 1 : 0;
            file.WriteNow(dbfheader::DescriptorAt(layout, static_cast<int>(i)) + layout.IndexFlag, &flag, 1);
        }
    }
    file.Close();
}

std::vector<bool> IndexedFields(TDBFDBase& table, TDBFIndexFile* index) {
    std::vector<bool> indexed(table.GetFieldCount(), false);
    if (index)
        for (int i = 0; i < index->GetIndexCount(); ++i) {
            for (int field : index->GetIndexFields(i))
                if (field >= 0 && field < table.GetFieldCount()) indexed[field] = true;
        }
    return indexed;
}

void OpenOrFail(TDBFDBase& table) {
    if (!table.Active() && !table.Open()) throw EKalverinError(FormatMessage("Cannot open %s", {table.FileName()}));
}

void CreateIndex(TDBFDBase& table, const TDBFDirectCommand& command) {
    const TConstraintInfo& index = command.Members().Constraints.at(0);
    OpenOrFail(table);
    // The key: one field, several fields joined into one character key, or
    // an expression given as it is.
    std::string expression = index.Expression;
    std::vector<int> keyFields;
    for (const auto& column : index.Columns) {
        if (column.ColumnNo < 0 || column.ColumnNo >= table.GetFieldCount())
            throw EKalverinError(FormatMessage("Field %s not found", {command.IndexFieldName()}) + " in table file \"" +
                                 table.FileName() + "\"");
        keyFields.push_back(column.ColumnNo);
    }
    std::vector<std::string> fieldNames;
    std::vector<TIndexFieldInfo> fields;
    for (int i = 0; i < table.GetFieldCount(); ++i) {
        fieldNames.push_back(table.GetFieldName(i));
        fields.push_back({table.GetFieldName(i), table.GetFieldDbfType(i), table.GetFieldLength(i),
                          table.GetFieldNumDecimal(i),
                          table.Format() == TDBFFormat::dfVisualFoxPro && (table.GetFieldFlags(i) & 0x02) != 0});
    }
    if (!expression.empty()) {
        keyFields = TDBFExpressionValue::Parse(expression, fieldNames).Fields();
    } else if (keyFields.size() > 1) {
        std::string why;
        const int maxKey =
            table.GetIndexClass() == TIndexFileType::itCDX ? TCDXFile::kMaxKeyLength
            : table.HasSingleKeyIndexes()
                ? MaxSingleKeyLength(table.GetIndexClass() == TIndexFileType::itNDX ? TSingleKeyFormat::Ndx
                                                                                    : TSingleKeyFormat::Ntx)
                : TMDXFile::kMaxTextKeyLength;
        expression = CompositeKeyExpression(fields, keyFields, maxKey, why);
        if (expression.empty()) throw EKalverinError("Index " + index.Name + " cannot join its fields: " + why);
    }
    if (keyFields.empty())
        throw EKalverinError(FormatMessage("Field %s not found", {command.IndexFieldName()}) + " in table file \"" +
                             table.FileName() + "\"");
    const int field = keyFields[0];
    const TDBFFormat format = table.Format();

    if (!table.IndexHooks()) {
        const auto& factory = GetDBFIndexFactory();
        if (!factory)
            throw EKalverinError("Index files are not available: index " + index.Name + " of table file \"" +
                                 table.FileName() + "\" cannot be made");
        TDBFIndexField definition{field, index.Name};
        definition.Expression = expression;
        definition.PrimaryKey = index.PrimaryKey;
        TDBFIndexRequest request{&table, table.GetIndexClass(), table.IndexFileName(), true, {definition}};
        request.CodePage = table.CodePage();
        // A refused index leaves no index file behind (with single-key
        // files: no list file naming none).
        const std::string indexFile = table.IndexFileName();
        std::error_code error;
        const bool existed = std::filesystem::exists(indexFile, error);
        try {
            factory(request).reset();  // writes the new file and closes it
        } catch (...) {
            if (!existed) std::filesystem::remove(indexFile, error);
            throw;
        }
    } else {
        auto* hooks = dynamic_cast<TDBFIndexTableHooks*>(table.IndexHooks());
        if (!hooks) throw EKalverinError("The index file of " + table.FileName() + " cannot take new indexes");
        hooks->AddIndex(field, index.Name, expression, index.PrimaryKey);
    }
    std::vector<bool> indexed(table.GetFieldCount(), false);
    if (auto* hooks = dynamic_cast<TDBFIndexTableHooks*>(table.IndexHooks()))
        indexed = IndexedFields(table, &hooks->File());
    for (int n : keyFields) indexed[n] = true;
    const std::string fileName = table.FileName();
    table.Close();
    if (!table.HasSingleKeyIndexes()) PatchIndexFlags(fileName, format, true, indexed);
    OpenOrFail(table);
    table.ReindexTable();
}

void DropIndex(TDBFDBase& table, const TDBFDirectCommand& command) {
    OpenOrFail(table);
    auto* hooks = dynamic_cast<TDBFIndexTableHooks*>(table.IndexHooks());
    for (const auto& index : command.Members().Constraints) {
        if (!hooks) throw EKalverinError(FormatMessage("Index %s not found", {index.Name}));
        hooks->DeleteIndex(index.Name);
    }
    if (!hooks) return;
    TDBFIndexFile* file = &hooks->File();
    const std::vector<bool> indexed = IndexedFields(table, file);
    const bool empty = file->GetIndexCount() == 0;
    if (empty) table.DropIndexFile();
    const std::string fileName = table.FileName();
    const TDBFFormat format = table.Format();
    const bool singleKey = table.HasSingleKeyIndexes();
    table.Close();
    if (!singleKey) PatchIndexFlags(fileName, format, !empty, indexed);
}

// Files a CREATE TABLE may write, so a failed one can take back what it made.
// The memo and index files take the table file's extension case.
std::vector<std::string> CreatedFiles(const std::string& tableFile) {
    std::vector<std::string> files{tableFile};
    for (const char* ext : {".DBF", ".DBT", ".FPT", ".SMT", ".MDX", ".CDX", kIndexListExt})
        for (const std::string& e : {std::string(ext), LowerAscii(ext)}) {
            std::string file = fs::path(tableFile).replace_extension(e).string();
            if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
        }
    return files;
}

void CreateTable(TDBFDatabase& database, const TDBFDirectCommand& command) {
    const std::string& name = command.TableName();
    if (database.FindTable(name)) throw EKalverinError(FormatMessage("Table \"%s\" already exists", {name}));
    if (command.Members().Columns.empty()) throw EKalverinError(FormatMessage("Table \"%s\" has no columns", {name}));
    // Packing the table writes a copy named after its file with ".TMP" added,
    // and replacing files keeps a journal with ".SWP" added: both must fit.
    CheckTableFileNameLength(name, kMaxFileNameBytes - 4);
    // In lower case the file name is the name with ".dbf"; its memo and
    // index files follow the extension's case.
    const std::string fileName =
        database.LowerCaseFileNames() && !HasExtension(name) ? LowerAscii(name) + ".dbf" : name;
    auto table = MakeDBFTable(database.Path(), fileName, database.NewTableFormat(), database.CodePage());
    table->SetSingleKeyIndexType(database.NewIndexType());
    const std::string tableFile = table->FileName();
    std::vector<std::string> existing;
    for (const auto& file : CreatedFiles(tableFile))
        if (fs::exists(file)) existing.push_back(file);
    try {
        table->CreateTable(command.Members());
        table->Close();
    } catch (...) {
        // Take back the files this statement made; files that were there
        // before are left alone.
        table.reset();
        for (const auto& file : CreatedFiles(tableFile)) {
            if (std::find(existing.begin(), existing.end(), file) != existing.end()) continue;
            std::error_code ignored;
            fs::remove(file, ignored);
        }
        throw;
    }
    table.reset();
    database.RegisterTable(name, tableFile);
}

// CHECK TABLE: a table with problems fails the statement with one line per
// problem, so that a script stops on it; a sound table changes nothing.
void ReportProblems(const std::string& name, const std::vector<std::string>& problems) {
    if (problems.empty()) return;
    std::string text = "CHECK TABLE " + name + " found " + std::to_string(problems.size()) +
                       (problems.size() == 1 ? " problem (REINDEX " : " problems (REINDEX ") + name +
                       " rebuilds its indexes):";
    for (const auto& problem : problems) text += "\n  " + problem;
    throw EKalverinError(text);
}

// The statement's words for messages ("DROP TABLE", "PACK", ...).
std::string ActionText(TDBFTableAction action) {
    switch (action) {
        case taCreate: return "CREATE TABLE";
        case taDrop: return "DROP TABLE";
        case taPack: return "PACK";
        case taZap: return "ZAP";
        case taReindex: return "REINDEX";
        case taAlter: return "ALTER TABLE";
        case taCreateIndex: return "CREATE INDEX";
        case taDropIndex: return "DROP INDEX";
        case taCheck: return "CHECK TABLE";
        case taNone: break;
    }
    return "table statement";
}

}  // namespace

void TDBFTableActions::Run(TDBFDatabase& database, const TDBFDirectCommand& command) {
    const TDBFTableAction action = command.TableAction();
    CheckTableName(command.TableName());
    // A table statement changes files that the undo log of a transaction
    // cannot restore; it runs only between transactions.
    if (database.InTransaction())
        throw EKalverinError(ActionText(action) + " " + command.TableName() +
                             " cannot run while a transaction is open: commit or roll back the transaction first");
    if (action == taCreate) return CreateTable(database, command);

    TDBFData* data = database.FindTable(command.TableName());
    if (!data) throw EKalverinError(FormatMessage("Table \"%s\" not found", {command.TableName()}));
    const std::string name = data->Name();
    const std::string fileName = data->FileName();
    if (action == taDrop && data->IsBroken()) {
        // A file that cannot be read as a table tells no format: it goes
        // with whatever memo and index files of its name lie beside it.
        database.UnregisterTable(name);
        for (const auto& file : CreatedFiles(fileName))
            if (fs::exists(file)) TDBFDBase::DeleteTableFile(file);
        return;
    }
    const TDBFFormat format = DetectDBFFormat(fileName, database.NewTableFormat());

    database.UnregisterTable(name);
    try {
        auto table = MakeDBFTable(database.Path(), FileNameOnly(fileName), format, database.CodePage());
        table->SetSingleKeyIndexType(database.NewIndexType());
        switch (action) {
            case taDrop: table->DropTable(); break;
            case taZap:
                OpenOrFail(*table);
                table->ZapTable();
                break;
            case taPack: table->PackTable(command.PackDbf(), command.PackMemo()); break;
            case taReindex: table->ReindexTable(); break;
            case taCheck: ReportProblems(name, table->CheckTable()); break;
            case taCreateIndex: CreateIndex(*table, command); break;
            case taDropIndex: DropIndex(*table, command); break;
            case taAlter:
                table.reset();
                database.AddValueChanges(
                    AlterTable(database.Path(), FileNameOnly(fileName), format, database.CodePage(), command));
                break;
            default: break;
        }
        table.reset();
    } catch (...) {
        // A failed action keeps the table usable when its file is still there.
        if (fs::exists(fileName)) {
            try {
                database.RegisterTable(name, fileName);
            } catch (...) {
                DBFWarningOfCaught("Table " + name + " could not be registered again after a failed statement");
            }
        }
        throw;
    }
    if (action != taDrop) database.RegisterTable(name, fileName);
}

}  // namespace kalverin
