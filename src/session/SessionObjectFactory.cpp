/*
 * Implements the session object factory: a published factory pointer that the rest of the program
 * reaches through free functions; the generic TConvertSessionObjectFactory, which turns a
 * conversion kind into a session with source set, dest set and item map options; and
 * TMeridolSessionObjectFactory, whose constructor fills the extension, file setting and class name
 * tables. A session is made in three steps: ConvertTypeOfFile reads the file's kind, NewSession
 * builds an empty session of that kind, and the session then loads the file. Options objects are
 * created by class name through TRttiUtil, with the names taken from the class tables.
 */
#include "session/SessionObjectFactory.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/IniFile.h"
#include "base/TextUtil.h"
#include "engine/Outputer.h"
#include "session/ConvertSession.h"
#include "session/NToNItemMapOptions.h"
#include "session/SessionExecutor.h"

namespace kalverin {

namespace {

// Not owned; PublishSessionObjectFactory sets it and it is null until then. While it is null,
// CurrentSessionObjectFactory throws and the free ConvertTypeOfExtension falls back to
// BuiltInExtensions.
TConvertSessionObjectFactory* currentFactory = nullptr;

// The default extension table, used when no factory is published; TMeridolSessionObjectFactory's
// constructor registers these entries in this order.
const std::pair<const char*, const char*> BuiltInExtensions[] = {
    {".uld", "TableToTable"}, {".ulq", "QueryToTable"}, {".uls", "TableSetToTable"}, {".ula", "TableSetToTableSet"}};

// Finds the class name of a role for an item type in one of the class tables. The two errors tell
// apart an item type with no entry at all from a role that is missing or registered with an empty
// name; side and sideWord only shape the message, e.g.
// "TConvertSessionObjectFactory.GetSourceTypeClass TryGetValue False Error SourceType/ClassType:
// Txt/SourceOptions".
std::string LookUp(const std::map<std::string, std::map<std::string, std::string>>& table, const std::string& side,
                   const std::string& sideWord, const std::string& itemType, const std::string& role) {
    const std::string where = sideWord + "/ClassType: " + itemType + "/" + role;
    const auto list = table.find(itemType);
    if (list == table.end()) {
        throw EKalverinError("TConvertSessionObjectFactory.Get" + side + "TypeClass TryGetValue False Error " + where);
    }
    const auto name = list->second.find(role);
    if (name == list->second.end() || name->second.empty()) {
        throw EKalverinError("TConvertSessionObjectFactory.Get" + side + "TypeClass Result Empty Error " + where);
    }
    return name->second;
}

}  // namespace

TConvertSessionObjectFactory& CurrentSessionObjectFactory() {
    if (!currentFactory) throw EKalverinError("There is no session object factory.");
    return *currentFactory;
}

// Hands out the published factory through its TSessionMaker base, so callers that only make
// sessions see no more than that; it throws like CurrentSessionObjectFactory when none is
// published.
const TSessionMaker& CurrentSessionMaker() { return CurrentSessionObjectFactory(); }

// Stores the pointer without taking ownership, so the factory must outlive its use; passing null
// unpublishes it.
void PublishSessionObjectFactory(TConvertSessionObjectFactory* factory) { currentFactory = factory; }

// With no factory published, this matches the built-in table ignoring case, e.g. ".ULS" gives
// "TableSetToTable"; an unknown extension gives "".
std::string ConvertTypeOfExtension(const std::string& extension) {
    if (currentFactory) return currentFactory->ConvertTypeOfExtension(extension);
    for (const auto& [ext, type] : BuiltInExtensions) {
        if (SameText(ext, extension)) return type;
    }
    return {};
}

// --- TConvertSessionObjectFactory

void TConvertSessionObjectFactory::RegisterExtension(const std::string& extension, const std::string& convertType) {
    // Entries are appended, not replaced: a duplicate extension stays in the list, and lookups
    // return the first match.
    extensions_.emplace_back(extension, convertType);
}

void TConvertSessionObjectFactory::RegisterSessionFileSetting(const std::string& convertType,
                                                              const TSessionFileSetting& setting) {
    // A second registration for the same ConvertType replaces the first.
    fileSettings_[convertType] = setting;
}

std::vector<std::string> TConvertSessionObjectFactory::Extensions() const {
    std::vector<std::string> out;
    for (const auto& e : extensions_) out.push_back(e.first);
    return out;
}

bool TConvertSessionObjectFactory::IsSessionFile(const std::string& file) const {
    // The extension includes its dot, as the table entries do. The comparison is exact, so "a.ULD"
    // is no session file here, while ConvertTypeOfExtension accepts ".ULD".
    const std::string ext = std::filesystem::path(file).extension().string();
    for (const auto& e : extensions_) {
        if (e.first == ext) return true;
    }
    return false;
}

std::string TConvertSessionObjectFactory::ConvertTypeOfExtension(const std::string& extension) const {
    for (const auto& e : extensions_) {
        if (SameText(e.first, extension)) return e.second;
    }
    return {};
}

TSessionFileSetting TConvertSessionObjectFactory::GetSessionFileSetting(const std::string& convertType) const {
    const auto it = fileSettings_.find(convertType);
    return it == fileSettings_.end() ? TSessionFileSetting{} : it->second;
}

TConvertTypeOptions TConvertSessionObjectFactory::ConvertTypeOfFile(const std::string& file) const {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    // The whole file is lowercased so section markers match in any case; a file that cannot be
    // opened reads as empty and goes straight to the extension.
    const std::string text = LowerAscii(buffer.str());
    static const std::pair<const char*, const char*> sections[] = {{"[load]", "Load"},
                                                                   {"[unload]", "Unload"},
                                                                   {"[import]", "Import"},
                                                                   {"[export]", "Export"},
                                                                   {"[convert]", "Convert"}};
    // Only the first marker found in this order is tried: if its section lacks a SourceType or a
    // DestType, the loop stops and the extension decides. A marker counts wherever it appears in
    // the text, not only as a section header.
    for (const auto& [marker, section] : sections) {
        if (text.find(marker) == std::string::npos) continue;
        TConvertTypeOptions type;
        type.LoadFromFile(TIniFile(file, false), section);
        if (!type.SourceType.empty() && !type.DestType.empty()) return type;
        break;
    }
    // Fallback, e.g. "c:/s/a.ULQ" with no usable section gives "QueryToTable" through the
    // registered extensions; the returned options are built from that ConvertType name.
    const std::string convertType = ConvertTypeOfExtension(std::filesystem::path(file).extension().string());
    if (convertType.empty()) throw EKalverinError("Cannot tell the kind of session file \"" + file + "\".");
    return TConvertTypeOptions(convertType);
}

std::unique_ptr<TConvertSession> TConvertSessionObjectFactory::CreateSession(const std::string& file) const {
    // The kind must be known before loading, because the session's option objects are created for
    // that kind and only then read the file.
    auto session = NewSession(ConvertTypeOfFile(file));
    session->LoadFromFile(file);
    return session;
}

// Every file gets a plain TConvertSessionExecutor.
std::unique_ptr<TConvertSessionExecutor> TConvertSessionObjectFactory::CreateExecutor(const std::string&) const {
    return std::make_unique<TConvertSessionExecutor>();
}

std::unique_ptr<TConvertOutputer> TConvertSessionObjectFactory::CreateOutputer(const std::string&,
                                                                               const std::string& logFile) const {
    auto outputer = std::make_unique<TLogConvertOutputer>();
    outputer->SetFileName(logFile);
    return outputer;
}

std::unique_ptr<TConvertSession> TConvertSessionObjectFactory::NewSession(
    const TConvertTypeOptions& convertType) const {
    // Takes a copy via CopyOf and uses that one copy for the session and for all three option
    // sets.
    const TConvertTypeOptions type = TConvertTypeOptions::CopyOf(convertType);
    auto session = std::make_unique<TConvertSession>(type, NewSourceSetOptions(type), NewDestSetOptions(type),
                                                     NewItemMapOptions(type));
    // An unregistered ConvertType gets an empty setting, so SectionName is then empty too.
    session->FileSetting = GetSessionFileSetting(type.ConvertType);
    session->SectionName = session->FileSetting.Section;
    return session;
}

std::string TConvertSessionObjectFactory::GetSourceTypeClass(const std::string& itemType,
                                                             const std::string& role) const {
    return LookUp(sourceClasses_, "Source", "SourceType", itemType, role);
}

std::string TConvertSessionObjectFactory::GetDestTypeClass(const std::string& itemType, const std::string& role) const {
    return LookUp(destClasses_, "Dest", "DestType", itemType, role);
}

void TConvertSessionObjectFactory::RegisterSourceClass(const std::string& itemType, const std::string& role,
                                                       const std::string& className) {
    sourceClasses_[itemType][role] = className;
}

void TConvertSessionObjectFactory::RegisterDestClass(const std::string& itemType, const std::string& role,
                                                     const std::string& className) {
    destClasses_[itemType][role] = className;
}

std::string TConvertSessionObjectFactory::GetDialogClassName(const std::string& itemType,
                                                             const std::string& dialogKind) const {
    // Summary gets the preview dialog only for the item type "Table"; Convert gets the all-items
    // dialog for the types IsSetType accepts.
    if (dialogKind == "Summary") return itemType == "Table" ? "TPreviewSummaryDlg" : "TSimpleSummaryDlg";
    if (dialogKind == "Convert") return IsSetType(itemType) ? "TOutputAllDlg" : "TOutputDlg";
    throw EKalverinError("Error ItemType/DlgType: " + itemType + "/" + dialogKind);
}

bool TConvertSessionObjectFactory::IsFileType(const std::string& itemType) {
    // Exact, case-sensitive comparison with these six names.
    for (const char* t : {"Txt", "Csv", "Tsv", "Excel", "Xml", "Json"}) {
        if (itemType == t) return true;
    }
    return false;
}

template <class T>
std::unique_ptr<T> TConvertSessionObjectFactory::CreateByName(const std::string& className) const {
    // Builds the qualified name, e.g. "TableSourceOptions" becomes
    // "UTableSourceOptions.TTableSourceOptions"; the type must be registered with TRttiUtil, as
    // the Meridol constructor does for its options classes.
    return TRttiUtil::CreateObjectAs<T>("U" + className + ".T" + className);
}

std::unique_ptr<TSourceOptions> TConvertSessionObjectFactory::NewSourceOptions(const std::string& itemType) const {
    // The role "SourceOptions" of the item type names the class to create; a missing entry throws
    // from LookUp.
    return CreateByName<TSourceOptions>(GetSourceTypeClass(itemType, "SourceOptions"));
}

std::unique_ptr<TTableDestOptions> TConvertSessionObjectFactory::NewDestOptions(const std::string& itemType) const {
    return CreateByName<TTableDestOptions>(GetDestTypeClass(itemType, "DestOptions"));
}

void TConvertSessionObjectFactory::KindError(const std::string& operation, const TConvertTypeOptions& type) {
    throw EKalverinError("TConvertSessionObjectFactory." + operation +
                         " Error ConvertTypeOptions: " + type.GetDescription());
}

std::unique_ptr<TSourceSetOptions> TConvertSessionObjectFactory::NewSourceSetOptions(
    const TConvertTypeOptions& type) const {
    // 1-to-1 uses the source type itself as item type. The N kinds use ItemTypeOf(SourceType) and
    // also need a class registered under "SourceSetChoiceOptions" for that item type.
    if (type.Is1To1())
        return std::make_unique<T1ItemSourceSetOptions>(type.SourceType, NewSourceOptions(type.SourceType));
    if (type.IsNTo1() || type.IsNToN()) {
        const std::string item = ItemTypeOf(type.SourceType);
        auto choice = CreateByName<TSchemaChoiceOptions>(GetSourceTypeClass(item, "SourceSetChoiceOptions"));
        return std::make_unique<TNItemSourceSetOptions>(item, type.IsNTo1() ? SetTypeNTo1 : SetTypeNToN,
                                                        NewSourceOptions(item), std::move(choice));
    }
    // Reached only for a kind that is none of the three; KindError never returns.
    KindError("NewSourceSetOptions", type);
}

std::unique_ptr<TDestSetOptions> TConvertSessionObjectFactory::NewDestSetOptions(
    const TConvertTypeOptions& type) const {
    // N-to-1 still writes to a single item, so it shares the 1-to-1 dest set; only N-to-N needs a
    // class under "DestSetContainOptions".
    if (type.Is1To1() || type.IsNTo1())
        return std::make_unique<T1ItemDestSetOptions>(type.DestType, NewDestOptions(type.DestType));
    if (type.IsNToN()) {
        const std::string item = ItemTypeOf(type.DestType);
        auto contain = CreateByName<TSchemaContainOptions>(GetDestTypeClass(item, "DestSetContainOptions"));
        return std::make_unique<TNItemDestSetOptions>(item, NewDestOptions(item), std::move(contain));
    }
    KindError("NewDestSetOptions", type);
}

std::unique_ptr<TItemMapOptions> TConvertSessionObjectFactory::NewItemMapOptions(
    const TConvertTypeOptions& type) const {
    if (type.Is1To1()) return std::make_unique<T1To1ItemMapOptions>();
    if (type.IsNTo1()) return std::make_unique<TNTo1ItemMapOptions>();
    // Column options come through virtual calls, so a derived factory can refuse source or dest
    // types, as TMeridolSessionObjectFactory does for anything but "TableSet".
    if (type.IsNToN()) {
        return std::make_unique<TNToNItemMapOptions>(NewItemMapSourceColumnOptions(type.SourceType),
                                                     NewItemMapDestColumnOptions(type.DestType));
    }
    KindError("NewItemMapOptions", type);
}

std::unique_ptr<TTableItemMapSourceColumnOptions> TConvertSessionObjectFactory::NewItemMapSourceColumnOptions(
    const std::string&) const {
    return std::make_unique<TTableItemMapSourceColumnOptions>();
}

std::unique_ptr<TTableItemMapDestColumnOptions> TConvertSessionObjectFactory::NewItemMapDestColumnOptions(
    const std::string&) const {
    return std::make_unique<TTableItemMapDestColumnOptions>();
}

// --- TMeridolSessionObjectFactory

TMeridolSessionObjectFactory::TMeridolSessionObjectFactory() {
    // Starts from the default table, so this factory recognizes the built-in extensions with the
    // same ConvertTypes.
    for (const auto& [ext, type] : BuiltInExtensions) RegisterExtension(ext, type);

    // Gives each ConvertType of the built-in extensions the setting that NewSession later attaches
    // to its sessions.
    RegisterSessionFileSetting("TableToTable",
                               {"TableSessions", "Import From Table Session(*.uld)|*.uld", "uld", "Load"});
    RegisterSessionFileSetting("QueryToTable",
                               {"QuerySessions", "Import From Query Session(*.ulq)|*.ulq", "ulq", "Load"});
    RegisterSessionFileSetting("TableSetToTableSet",
                               {"AllSessions", "Batch Table Import Session(*.ula)|*.ula", "ula", "Load"});
    RegisterSessionFileSetting(
        "TableSetToTable",
        {"SimilarTablesSessions", "Similar Tables To 1 Table Import Session(*.uls)|*.uls", "uls", "Load"});

    // Makes the five options classes creatable by name; they are the classes that the Options
    // roles below name, so CreateByName can find them.
    TRttiUtil::RegisterType<TTableSourceOptions>();
    TRttiUtil::RegisterType<TQuerySourceOptions>();
    TRttiUtil::RegisterType<TSchemaChoiceOptions>();
    TRttiUtil::RegisterType<TTableDestOptions>();
    TRttiUtil::RegisterType<TSchemaContainOptions>();

    // "Table" and "Query" take the same options classes as their "_Origin" forms but share the
    // ShowDataSource package and controller. Only "Table" has set choice roles, so an N kind over
    // any other item type fails in LookUp.
    const struct {
        const char* itemType;
        const char* role;
        const char* name;
    } sources[] = {
        {"Table_Origin", "SourceUIPackage", "TableSourceUIPackage"},
        {"Table_Origin", "SourceOptions", "TableSourceOptions"},
        {"Table_Origin", "SourceController", "TableSourceController"},
        {"Query_Origin", "SourceUIPackage", "QuerySourceUIPackage"},
        {"Query_Origin", "SourceOptions", "QuerySourceOptions"},
        {"Query_Origin", "SourceController", "QuerySourceController"},
        {"Table", "SourceUIPackage", "ShowDataSourceUIPackage"},
        {"Table", "SourceOptions", "TableSourceOptions"},
        {"Table", "SourceController", "ShowDataSourceController"},
        {"Query", "SourceUIPackage", "ShowDataSourceUIPackage"},
        {"Query", "SourceOptions", "QuerySourceOptions"},
        {"Query", "SourceController", "ShowDataSourceController"},
        {"Table", "SourceSetChoiceUIPackage", "SchemaChoiceUIPackage"},
        {"Table", "SourceSetChoiceOptions", "SchemaChoiceOptions"},
        {"Table", "SourceSetChoiceController", "SchemaChoiceController"},
    };
    for (const auto& s : sources) RegisterSourceClass(s.itemType, s.role, s.name);
    // Destination roles are registered for the item type "Table" only.
    const struct {
        const char* role;
        const char* name;
    } dests[] = {
        {"DestUIPackage", "TableDestUIPackage"},           {"DestOptions", "TableDestOptions"},
        {"DestController", "TableDestController"},         {"DestSetContainUIPackage", "SchemaContainUIPackage"},
        {"DestSetContainOptions", "SchemaContainOptions"}, {"DestSetContainController", "SchemaContainController"},
    };
    for (const auto& d : dests) RegisterDestClass("Table", d.role, d.name);
}

std::string TMeridolSessionObjectFactory::GetDialogClassName(const std::string& itemType,
                                                             const std::string& dialogKind) const {
    // The wizard pages this factory names itself; any other pair goes to the generic rules, which
    // throw for unknown kinds.
    static const struct {
        const char* kind;
        const char* itemType;
        const char* dialog;
    } dialogs[] = {
        {"Source", "Table", "TOpenTableDlg"},
        {"Source", "Query", "TOpenQueryDlg"},
        {"SourceSet", "TableSet", "TSelectSourceDBSchemaDlg"},
        {"Dest", "Table", "TSetTableDlg"},
        {"DestSet", "TableSet", "TSelectDestDBSchemaDlg"},
    };
    for (const auto& d : dialogs) {
        if (dialogKind == d.kind && itemType == d.itemType) return d.dialog;
    }
    return TConvertSessionObjectFactory::GetDialogClassName(itemType, dialogKind);
}

std::unique_ptr<TTableItemMapSourceColumnOptions> TMeridolSessionObjectFactory::NewItemMapSourceColumnOptions(
    const std::string& sourceType) const {
    // Only the set type "TableSet" has column options here; anything else throws before the
    // generic creation runs.
    if (sourceType != "TableSet") {
        throw EKalverinError("TMeridolSessionObjectFactory.NewItemMapSourceColumnOptions Error SourceType: " +
                             sourceType);
    }
    return TConvertSessionObjectFactory::NewItemMapSourceColumnOptions(sourceType);
}

std::unique_ptr<TTableItemMapDestColumnOptions> TMeridolSessionObjectFactory::NewItemMapDestColumnOptions(
    const std::string& destType) const {
    // Same restriction on the dest side.
    if (destType != "TableSet") {
        throw EKalverinError("TMeridolSessionObjectFactory.NewItemMapDestColumnOptions Error DestType: " + destType);
    }
    return TConvertSessionObjectFactory::NewItemMapDestColumnOptions(destType);
}

}  // namespace kalverin
