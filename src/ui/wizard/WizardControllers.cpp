#include "ui/wizard/WizardControllers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/Error.h"
#include "base/NameValueList.h"
#include "base/TextUtil.h"
#include "db/DBDictionary.h"
#include "db/DBFTableCreator.h"
#include "db/DestTableCreator.h"
#include "db/DBObjectFactory.h"
#include "db/DBTableStruct.h"
#include "db/FieldType.h"
#include "db/TableCreateHelper.h"
#include "db/UniQuery.h"
#include "values/DateFormatMatcher.h"
#include "values/TableInfo.h"
#include "values/TableInfoMapper.h"
#include "values/TableStruct.h"
#include "session/ConvertContext.h"
#include "session/ConvertSession.h"
#include "session/ItemMapOptions.h"
#include "session/SessionValues.h"
#include "ui/wizard/WizardCheck.h"

namespace kalverin {

TDBDictionary& SourceDictionary() {
    TDBObjectFactory* factory = CurrentConvertContext().SourceDB;
    if (!factory) throw EKalverinError("There is no source database; please log on first.");
    return *factory->GetDBDictionary();
}

TDBDictionary& DestDictionary() {
    TDBObjectFactory* factory = CurrentConvertContext().DestDB;
    if (!factory) throw EKalverinError("There is no destination database; please log on first.");
    return *factory->GetDBDictionary();
}

namespace {

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, name); });
}

// The name as the list spells it, or empty.
std::string FindName(const std::vector<std::string>& names, const std::string& name) {
    for (const auto& n : names) {
        if (SameText(n, name)) return n;
    }
    return {};
}

std::vector<std::string> SchemasOf(TDBDictionary& dictionary) {
    return dictionary.HasSchemas() ? dictionary.GetSchemaNames() : std::vector<std::string>{};
}

TSampleGrid SampleGridOf(const TSourceOptions& source, bool selectedOnly) {
    TSampleGrid grid;
    if (selectedOnly) {
        grid.Columns = source.SelectedColumnNames();
        grid.Rows = source.SelectedSampleRows();
    } else {
        grid.Columns = source.OriginColumns;
        grid.Rows = source.SampleRows;
    }
    return grid;
}

}  // namespace

// --- TDataConvertController

void TDataConvertController::LoadSessionOptions() {
    try {
        LoadNotes.clear();
        DoLoad();
    } catch (const std::exception& e) {
        throw EKalverinError("Class: " + ClassName() + ".LoadSessionOptions, " + e.what());
    }
}

void TDataConvertController::SaveSessionOptions() {
    try {
        DoSave();
    } catch (const std::exception& e) {
        throw EKalverinError("Class: " + ClassName() + ".SaveSessionOptions, " + e.what());
    }
}

void RegisterWizardControllers() {
    TRttiUtil::RegisterType<TTableSourceController>("UTableSourceController.TTableSourceController");
    TRttiUtil::RegisterType<TQuerySourceController>("UQuerySourceController.TQuerySourceController");
    TRttiUtil::RegisterType<TSourceSetController>("USchemaChoiceController.TSchemaChoiceController");
    TRttiUtil::RegisterType<TTableDestController>("UTableDestController.TTableDestController");
    TRttiUtil::RegisterType<TDestSetController>("USchemaContainController.TSchemaContainController");
    TRttiUtil::RegisterType<TItemMapController>("UNToNItemMapController.TNToNItemMapController");
    TRttiUtil::RegisterType<TSummaryController>("UConvertMiscController.TConvertMiscController");
}

// --- TTableSourceController

void TTableSourceController::Attach(TConvertSession& session) {
    model_ = &dynamic_cast<TTableSourceOptions&>(session.SourceSet().Current());
}

void TTableSourceController::FillSchemas() {
    TDBDictionary& dictionary = SourceDictionary();
    View.HasSchemas = dictionary.HasSchemas();
    View.Schemas = SchemasOf(dictionary);
    if (View.Schema.empty()) View.Schema = model_->GetSchema();
    if (View.Schema.empty() && View.HasSchemas) View.Schema = dictionary.GetDefaultSchema();
    RefreshTables();
}

void TTableSourceController::RefreshTables() {
    model_->SchemaOptions.Schema = View.Schema;
    model_->SchemaOptions.ShowViews = View.ShowViews;
    model_->SchemaOptions.RefreshTableNames();
    View.Tables = model_->SchemaOptions.TableNames;
}

void TTableSourceController::ChooseSchema(const std::string& schema) {
    View.Schema = schema;
    View.Table.clear();
    View.Data = {};
    RefreshTables();
}

void TTableSourceController::SetShowViews(bool show) {
    View.ShowViews = show;
    RefreshTables();
}

void TTableSourceController::ChooseTable(const std::string& table) {
    const bool changed = !SameText(table, model_->GetTableName()) || !SameText(View.Schema, model_->GetSchema());
    View.Table = table;
    View.Data = {};
    if (Trim(table).empty()) return;
    model_->SetSchema(View.Schema);
    model_->SetShowViews(View.ShowViews);
    model_->SetTableName(table);
    model_->ItemName = table;
    if (changed) model_->ClearSelection();
    model_->PrepareConvert();
    View.Data = SampleGridOf(*model_, false);
}

void TTableSourceController::Validate() {
    if (!View.Schemas.empty() && Trim(View.Schema).empty()) {
        throw EWizardCheck("choice or input schema name", "cbbSourceSchema");
    }
    if (Trim(View.Table).empty()) throw EWizardCheck("choice or input table name", "cbbSourceTable");
}

void TTableSourceController::DoLoad() {
    View = {};
    View.Schema = model_->GetSchema();
    View.ShowViews = model_->SchemaOptions.ShowViews;
    FillSchemas();
    if (View.HasSchemas && !View.Schema.empty() && !Contains(View.Schemas, View.Schema)) {
        LoadNotes.push_back("Source DB Schema: \"" + View.Schema + "\" not exists.");
    }
    View.Table = model_->GetTableName();
    if (View.Table.empty()) return;
    if (!Contains(View.Tables, View.Table)) {
        LoadNotes.push_back("Source DB Table: \"" + View.Table + "\" not exists.");
        return;
    }
    // The stored column selection stays: the structure is read for the grid only.
    model_->PrepareConvert();
    View.Data = SampleGridOf(*model_, false);
}

void TTableSourceController::DoSave() {
    model_->SetSchema(View.Schema);
    model_->SetShowViews(View.ShowViews);
    model_->SetTableName(View.Table);
    model_->ItemName = View.Table;
}

// --- TQuerySourceController

void TQuerySourceController::Attach(TConvertSession& session) {
    model_ = &dynamic_cast<TQuerySourceOptions&>(session.SourceSet().Current());
}

void TQuerySourceController::ShowData() {
    View.Data = {};
    const bool changed = NormalizeLineBreaks(Trim(View.Sql)) != NormalizeLineBreaks(Trim(model_->Sql));
    model_->Sql = View.Sql;
    if (changed) model_->ClearSelection();
    model_->PrepareConvert();
    View.Data = SampleGridOf(*model_, false);
}

void TQuerySourceController::Validate() {
    if (Trim(View.Sql).empty()) throw EWizardCheck("Please input query.", "edtSql");
}

void TQuerySourceController::DoLoad() {
    View = {};
    View.Sql = model_->Sql;
    if (!Trim(View.Sql).empty()) {
        model_->PrepareConvert();
        View.Data = SampleGridOf(*model_, false);
    }
}

void TQuerySourceController::DoSave() { model_->Sql = View.Sql; }

// --- TSourceSetController

void TSourceSetController::Attach(TConvertSession& session) {
    model_ = &dynamic_cast<TNItemSourceSetOptions&>(session.SourceSet());
}

void TSourceSetController::FillSchemas() {
    TDBDictionary& dictionary = SourceDictionary();
    View.HasSchemas = dictionary.HasSchemas();
    View.Schemas = SchemasOf(dictionary);
    if (View.Schema.empty()) View.Schema = model_->Choice().SchemaOptions.Schema;
    if (View.Schema.empty() && View.HasSchemas) View.Schema = dictionary.GetDefaultSchema();
    RefreshRows(CheckedTables());
}

void TSourceSetController::RefreshRows(const std::vector<std::string>& checked) {
    TSourceSchemaOptions& schema = model_->Choice().SchemaOptions;
    schema.Schema = View.Schema;
    schema.ShowViews = View.ShowViews;
    schema.RefreshTableNames();
    View.Rows.clear();
    for (const auto& table : schema.TableNames) View.Rows.push_back({Contains(checked, table), table});
}

void TSourceSetController::ChooseSchema(const std::string& schema) {
    View.Schema = schema;
    RefreshRows({});
}

void TSourceSetController::SetShowViews(bool show) {
    View.ShowViews = show;
    RefreshRows(CheckedTables());
}

void TSourceSetController::SelectAll(bool include) {
    for (auto& row : View.Rows) row.Include = include;
}

std::vector<std::string> TSourceSetController::CheckedTables() const {
    std::vector<std::string> names;
    for (const auto& row : View.Rows) {
        if (row.Include) names.push_back(row.Table);
    }
    return names;
}

void TSourceSetController::Validate() {
    if (CheckedTables().empty()) throw EWizardCheck("Please select items.", "grdTableList");
}

void TSourceSetController::DoLoad() {
    View = {};
    View.Schema = model_->Choice().SchemaOptions.Schema;
    View.ShowViews = model_->Choice().SchemaOptions.ShowViews;
    FillSchemas();
    RefreshRows(model_->Choice().ItemsOptions.Items);
}

void TSourceSetController::DoSave() {
    TSchemaChoiceOptions& choice = model_->Choice();
    choice.SchemaOptions.Schema = View.Schema;
    choice.SchemaOptions.ShowViews = View.ShowViews;
    choice.ItemsOptions.Items = CheckedTables();
    model_->Template().SetSchema(View.Schema);
    model_->Template().SetShowViews(View.ShowViews);
}

// --- TFieldMapController

void TFieldMapController::AutoMap() { Rows = AutoMapFields(source_().OriginColumns, DestFields, FormatChoices); }

void TFieldMapController::SelectAll(bool include) {
    for (auto& row : Rows) row.Include = include;
}

void TFieldMapController::SetField(size_t row, const std::string& field) {
    if (row >= Rows.size()) return;
    TFieldMapRow& r = Rows[row];
    r.DestField = field;
    r.FormatChoices = FormatChoices && !field.empty() ? FormatChoices(field) : std::vector<std::string>{};
    if (r.FormatChoices.empty()) r.Format.clear();
    else if (std::find(r.FormatChoices.begin(), r.FormatChoices.end(), r.Format) == r.FormatChoices.end())
        r.Format = r.FormatChoices.front();
    if (!field.empty()) r.Include = true;
}

void TFieldMapController::Validate() { CheckFieldMap(Rows, UpdateKey, "grdFields"); }

void TFieldMapController::DoLoad() {
    Rows = FieldMapFromModels(source_(), dest_);
    for (auto& row : Rows) {
        if (row.Include && FormatChoices) row.FormatChoices = FormatChoices(row.DestField);
    }
}

void TFieldMapController::DoSave() { StoreFieldMap(Rows, source_(), dest_, FormatChoices); }

// --- TTableDestController

// The destination table's structure and its date format matcher, which
// tells the fields that take a format and the format choices.
class TDestFieldFormats {
public:
    void Read(const std::string& schema, const std::string& table) {
        matcher_.SetTableStruct(nullptr);
        structure_.reset();
        if (Trim(table).empty() || !CurrentConvertContext().DestDB) return;
        auto structure = std::make_unique<TDBTableStruct>();
        structure->SetFactory(CurrentConvertContext().DestDB);
        structure->Schema = schema;
        structure->TableName = table;
        structure->FillStruct();
        structure_ = std::move(structure);
        matcher_.SetTableStruct(structure_.get());
    }
    std::vector<std::string> FieldNames() const {
        return structure_ ? structure_->FieldNames : std::vector<std::string>{};
    }
    std::vector<std::string> ChoicesOf(const std::string& field) const {
        if (!matcher_.IsDateColumn(field)) return {};
        return matcher_.GetFormatList();
    }

private:
    std::unique_ptr<TDBTableStruct> structure_;
    TTableDateFormatMatcher matcher_;
};

TTableDestController::TTableDestController() : formats_(std::make_unique<TDestFieldFormats>()) {}

void TTableDestController::Attach(TConvertSession& session) {
    model_ = &session.DestSet().Current();
    rows_ = &session.RowsSelect();
    // Tables loading one after another into one table share no watermark.
    offerWatermark_ = !session.ConvertType().IsNTo1();
    source_ = [&session]() -> TSourceOptions& { return session.SourceSet().Current(); };
    fieldMap_ = std::make_unique<TFieldMapController>(source_, *model_);
    fieldMap_->FormatChoices = [this](const std::string& field) { return formats_->ChoicesOf(field); };
}

TTableDestController::~TTableDestController() = default;

bool TTableDestController::TView::KeyVisible() const { return LoadType == "Update" || LoadType == "Upsert"; }

void TTableDestController::SetKeyField(const std::string& field, bool inKey) {
    std::vector<std::string> fields = SplitUpdateKey(View.UpdateKey);
    const auto at = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return SameText(f, field); });
    if (inKey && at == fields.end()) fields.push_back(field);
    if (!inKey && at != fields.end()) fields.erase(at);
    View.UpdateKey = JoinUpdateKey(fields);
}

void TTableDestController::FillLists() {
    TDBDictionary& dictionary = DestDictionary();
    View.HasSchemas = dictionary.HasSchemas();
    View.Schemas = SchemasOf(dictionary);
    if (View.Schema.empty()) View.Schema = model_->GetSchema();
    View.Tables = dictionary.GetTableNames(View.Schema);
}

void TTableDestController::ChooseSchema(const std::string& schema) {
    View.Schema = schema;
    View.Tables = DestDictionary().GetTableNames(schema);
    ChooseTable("");
}

void TTableDestController::ReadTable() {
    formats_->Read(View.Schema, View.Table);
    fieldMap_->DestFields = formats_->FieldNames();
    View.KeyCandidates.clear();
    if (!Trim(View.Table).empty()) View.KeyCandidates = DestDictionary().GetUniqueIndexFields(View.Schema, View.Table);
}

std::vector<std::string> TTableDestController::WatermarkChoices() const {
    return offerWatermark_ ? source_().OriginColumns : std::vector<std::string>{};
}

void TTableDestController::ChooseTable(const std::string& table) {
    View.WatermarkChoices = WatermarkChoices();
    View.Table = table;
    View.UpdateKey.clear();
    ReadTable();
    if (View.KeyCandidates.size() == 1) View.UpdateKey = View.KeyCandidates.front();
    if (!fieldMap_->DestFields.empty()) fieldMap_->AutoMap();
    else fieldMap_->Rows = AutoMapFields(source_().OriginColumns, {}, nullptr);
    mappedSource_ = SourceKey();
}

void TTableDestController::ChooseLoadType(const std::string& loadType) { View.LoadType = loadType; }

std::string TTableDestController::SourceKey() const {
    std::string key = source_().GetItemName();
    for (const auto& column : source_().OriginColumns) key += "\n" + column;
    return key;
}

void TTableDestController::SourceChanged() {
    // Going back and forth over the same source keeps the map the user made.
    if (SourceKey() == mappedSource_ && !fieldMap_->Rows.empty()) return;
    if (View.Tables.empty()) FillLists();
    const std::string same = FindName(View.Tables, source_().GetItemName());
    ChooseTable(same.empty() ? View.Table : same);
}

TNewTableProposal::TNewTableProposal() = default;
TNewTableProposal::~TNewTableProposal() = default;
TNewTableProposal::TNewTableProposal(TNewTableProposal&&) noexcept = default;

namespace {

// The result columns of a query with their field type names ("ftInteger",
// ...); empty when a name is blank or repeats, which only the column-name
// proposal can number apart.
TNameValueList QueryFieldTypes(TDBObjectFactory& source, const std::string& sql) {
    TUniQuery query(source.GetConnection());
    query.SQL = sql;
    query.Open();
    TNameValueList types;
    for (size_t i = 0; i < query.FieldCount(); ++i) {
        const std::string name = query.Field(i).FieldName();
        if (Trim(name).empty() || types.Contains(name)) return {};
        types.Add(name, FieldTypeName(query.Field(i).DataType()));
    }
    query.Close();
    return types;
}

}  // namespace

TNewTableProposal TTableDestController::ProposeNewTable(const TTableCreator& creator) const {
    const TConvertContext& context = CurrentConvertContext();
    if (!context.SourceDB || !context.DestDB) throw EKalverinError("Cannot create a table: not logged on.");
    const auto* dbf = dynamic_cast<const TDBFTableCreator*>(&creator);
    TNewTableProposal proposal;
    if (auto* table = dynamic_cast<TTableSourceOptions*>(&source_()); table && !Trim(table->GetTableName()).empty()) {
        TTableInfoMapper mapper;
        if (dbf) mapper.SetDBFFormat(dbf->DBFFormat());
        proposal.Table = MapSourceTable(mapper, *context.SourceDB, table->GetSchema(), table->GetTableName(),
                                        context.DestDB->GetDBType(), View.Schema, table->GetTableName());
        return proposal;
    }
    if (source_().OriginColumns.empty()) {
        throw EKalverinError(
            "A new destination table is made from the source's columns; please choose the source first.");
    }
    TTableCreateHelper helper;
    helper.TableName = source_().GetItemName();
    helper.SetSourceColumns(source_().OriginColumns);
    if (auto* query = dynamic_cast<TQuerySourceOptions*>(&source_()); query && dbf) {
        helper.SetQueryFieldTypesForDBF(QueryFieldTypes(*context.SourceDB, query->Sql), dbf->DBFFormat());
    }
    proposal.TableName = helper.TableName;
    proposal.Columns = helper.PrefillList(creator);
    return proposal;
}

void TTableDestController::TableCreated(const std::string& table) {
    View.Tables = DestDictionary().GetTableNames(View.Schema);
    const std::string listed = FindName(View.Tables, table);
    ChooseTable(listed.empty() ? table : listed);
}

void TTableDestController::Validate() {
    if (Trim(View.Table).empty()) throw EWizardCheck("select table name", "cbbDestTable");
    if (Trim(View.LoadType).empty()) throw EWizardCheck("select load type", "cbbLoadType");
    const bool keyed = View.KeyVisible();
    if (keyed && Trim(View.UpdateKey).empty()) throw EWizardCheck("select update key", "cbbUpdateKey");
    fieldMap_->UpdateKey = keyed ? View.UpdateKey : std::string();
    fieldMap_->Validate();
    if (!Trim(View.Watermark).empty() && !View.WatermarkChoices.empty() &&
        FindName(View.WatermarkChoices, Trim(View.Watermark)).empty())
        throw EWizardCheck("Watermark: " + View.Watermark + " is not a column of the source.", "cbbWatermark");
}

void TTableDestController::DoLoad() {
    View = {};
    View.Schema = model_->GetSchema();
    FillLists();
    View.Table = model_->GetTableName();
    View.LoadType = model_->TableOptions.LoadType.empty() ? "Append" : model_->TableOptions.LoadType;
    ReadTable();
    View.UpdateKey = model_->TableOptions.UpdateKey;
    View.Watermark = rows_ ? rows_->Watermark : std::string();
    View.WatermarkChoices = WatermarkChoices();
    fieldMap_->LoadSessionOptions();
    mappedSource_ = SourceKey();
}

void TTableDestController::DoSave() {
    model_->SetSchema(View.Schema);
    model_->SetTableName(View.Table);
    model_->TableOptions.LoadType = View.LoadType;
    model_->TableOptions.UpdateKey = View.KeyVisible() ? View.UpdateKey : std::string();
    if (rows_) rows_->Watermark = Trim(View.Watermark);
    fieldMap_->SaveSessionOptions();
}

// --- TDestSetController

void TDestSetController::Attach(TConvertSession& session) {
    model_ = &dynamic_cast<TNItemDestSetOptions&>(session.DestSet());
}

void TDestSetController::FillLists() {
    TDBDictionary& dictionary = DestDictionary();
    View.HasSchemas = dictionary.HasSchemas();
    View.Schemas = SchemasOf(dictionary);
    if (View.Schema.empty()) View.Schema = model_->Contain().SchemaOptions.Schema;
    View.Tables = dictionary.GetTableNames(View.Schema);
}

void TDestSetController::ChooseSchema(const std::string& schema) {
    View.Schema = schema;
    View.Tables = DestDictionary().GetTableNames(schema);
}

void TDestSetController::DoLoad() {
    View = {};
    View.Schema = model_->Contain().SchemaOptions.Schema;
    View.LoadType = model_->Contain().BatchOptions.LoadType == "Replace" ? "Replace" : "Append";
    FillLists();
}

void TDestSetController::DoSave() {
    model_->Contain().SchemaOptions.Schema = View.Schema;
    model_->Contain().BatchOptions.LoadType = View.LoadType;
    model_->Contain().RefreshTableNames();
}

// --- TItemMapController

void TItemMapController::Attach(TConvertSession& session) {
    model_ = &dynamic_cast<TNToNItemMapOptions&>(session.ItemMap());
    sources_ = &dynamic_cast<TNItemSourceSetOptions&>(session.SourceSet());
    dests_ = &dynamic_cast<TNItemDestSetOptions&>(session.DestSet());
}

bool TItemMapController::DestExists(const std::string& name) const {
    return !SameText(name, ToBeCreated) && Contains(DestChoices, name);
}

std::vector<std::string> TItemMapController::SourceColumns(const std::string& table) const {
    return SourceDictionary().GetFieldNames(sources_->Choice().SchemaOptions.Schema, table);
}

void TItemMapController::Enter() {
    const std::string schema = dests_->Contain().SchemaOptions.Schema;
    DestChoices = DestDictionary().GetTableNames(schema);
    const std::vector<std::string> tables = DestChoices;
    DestChoices.push_back(ToBeCreated);
    std::unique_ptr<TTableCreator> creator;
    if (CurrentConvertContext().DestDB) creator = CreateDestTableCreator(*CurrentConvertContext().DestDB);
    std::vector<TRow> rows;
    for (const auto& source : sources_->Choice().ItemsOptions.Items) {
        auto stored = std::find_if(Rows.begin(), Rows.end(), [&](const TRow& r) { return SameText(r.Source, source); });
        if (stored != Rows.end()) {
            rows.push_back(*stored);
            continue;
        }
        const auto dot = source.rfind('.');
        const std::string bare = dot == std::string::npos ? source : source.substr(dot + 1);
        std::string dest = FindName(tables, bare);
        // A table made for this source earlier carries the name the table creator gives it.
        if (dest.empty() && creator) dest = FindName(tables, creator->CleanTableName(source));
        rows.push_back({true, source, dest.empty() ? std::string(ToBeCreated) : dest, ""});
    }
    Rows = std::move(rows);
    // A pair with an existing table and no field map gets one by name now.
    for (size_t i = 0; i < Rows.size(); ++i) {
        if (!Rows[i].Include || !DestExists(Rows[i].Dest)) continue;
        if (!model_->DestColumns().FieldMapOf(Rows[i].Source).empty()) continue;
        StoreFields(i, FieldsOf(i));
    }
}

void TItemMapController::SelectAll(bool include) {
    for (auto& row : Rows) row.Include = include;
}

TFieldMapRows TItemMapController::FieldsOf(size_t row, std::vector<std::string>* destFields) {
    if (row >= Rows.size() || SameText(Rows[row].Dest, ToBeCreated) || Trim(Rows[row].Dest).empty()) {
        throw EWizardCheck("You need choice a destination item before config fields.", "grdTables",
                           static_cast<int>(row));
    }
    const std::vector<std::string> columns = SourceColumns(Rows[row].Source);
    auto formats = std::make_shared<TDestFieldFormats>();
    formats->Read(dests_->Contain().SchemaOptions.Schema, Rows[row].Dest);
    TFormatChoicesOf choices = [formats](const std::string& field) { return formats->ChoicesOf(field); };
    if (destFields) *destFields = formats->FieldNames();
    FieldChoices = choices;
    const std::string stored = model_->DestColumns().FieldMapOf(Rows[row].Source);
    if (!stored.empty()) return FieldMapFromText(columns, stored, choices);
    return AutoMapFields(columns, formats->FieldNames(), choices);
}

void TItemMapController::StoreFields(size_t row, const TFieldMapRows& rows) {
    if (row < Rows.size()) {
        model_->DestColumns().SetFieldMap(Rows[row].Source, FieldMapText(WithAllowedFormats(rows, FieldChoices)));
    }
}

void TItemMapController::Validate() {
    bool any = false;
    for (const auto& row : Rows) any = any || row.Include;
    if (!any) throw EWizardCheck("please select items", "grdTables");
    for (size_t i = 0; i < Rows.size(); ++i) {
        if (Rows[i].Include && Trim(Rows[i].Dest).empty()) {
            throw EWizardCheck("please config dest table #" + std::to_string(i + 1), "grdTables", static_cast<int>(i));
        }
    }
    for (size_t i = 0; i < Rows.size(); ++i) {
        const TRow& row = Rows[i];
        if (!row.Include || Trim(row.Watermark).empty()) continue;
        if (FindName(SourceColumns(row.Source), Trim(row.Watermark)).empty()) {
            throw EWizardCheck("please check the watermark of table #" + std::to_string(i + 1) + " " + row.Source +
                                   ": " + Trim(row.Watermark) + " is not one of its columns",
                               "grdTables", static_cast<int>(i));
        }
    }
    for (size_t i = 0; i < Rows.size(); ++i) {
        const TRow& row = Rows[i];
        if (!row.Include || !DestExists(row.Dest)) continue;
        const std::string prefix = "please config table #" + std::to_string(i + 1) + " " + row.Source;
        const std::string text = model_->DestColumns().FieldMapOf(row.Source);
        if (text.empty()) throw EWizardCheck(prefix + " fields", "grdTables", static_cast<int>(i));
        const auto groups = Split(text.find(';') == std::string::npos ? ReplaceAll(text, "#", ";") : text, '|');
        for (size_t g = 0; g < groups.size(); ++g) {
            const auto parts = Split(groups[g], ';');
            if (parts.empty() || !ParseListBool(parts[0])) continue;
            const std::string column = parts.size() > 1 ? parts[1] : std::string();
            if (Trim(column).empty() || parts.size() < 3 || Trim(parts[2]).empty()) {
                throw EWizardCheck(prefix + " field #" + std::to_string(g + 1) + " " + column, "grdTables",
                                   static_cast<int>(i));
            }
        }
    }
}

void TItemMapController::DoLoad() {
    Rows.clear();
    for (const auto& item : model_->Items())
        Rows.push_back({item.Checked, item.SourceName, item.DestName, item.Watermark});
    Enter();
}

void TItemMapController::DoSave() {
    TItemMapList& items = model_->Items();
    TItemMapList stored;
    for (const auto& row : Rows) {
        TItemMapItem item;
        item.Checked = row.Include;
        item.SourceName = row.Source;
        item.DestName = row.Dest;
        item.Watermark = Trim(row.Watermark);
        stored.push_back(item);
    }
    items = std::move(stored);
}

// --- TSummaryController

void TSummaryController::FillSummary() {
    View.Summary = session_->GetDescription();
    View.Preview = {};
    if (!session_->ConvertType().IsNToN()) View.Preview = SampleGridOf(session_->SourceSet().Current(), true);
}

void TSummaryController::Validate() {
    long long value = 0;
    if (View.RowsType == "Part" && (!TryParseInt64(Trim(View.Rows), value) || value < 0)) {
        throw EWizardCheck("The number of rows to convert must be a whole number of 0 or more.", "edtConvertRows");
    }
    if (!TryParseInt64(Trim(View.SkipRows), value) || value < 0) {
        throw EWizardCheck("The number of rows to skip must be a whole number of 0 or more.", "edtSkipRows");
    }
    if (!TryParseInt64(Trim(View.ErrorsToAllow), value)) {
        throw EWizardCheck("Errors to allow must be a whole number.", "edtErrorsToAllow");
    }
    const std::string file = Trim(View.LogFile);
    if (file.empty()) return;
    std::ofstream probe(file, std::ios::app);
    if (!probe) {
        const std::string reason = std::strerror(errno);
        View.LogFile.clear();
        throw EWizardCheck("Can not create log file \"" + file + "\": " + reason + ", please select another file.",
                           "edtLogFile");
    }
}

void TSummaryController::DoLoad() {
    View = {};
    const TConvertRowsSelectOptions& rows = session_->RowsSelect();
    View.RowsType = rows.IsPart() ? "Part" : "All";
    View.Rows = std::to_string(rows.IsPart() ? rows.LoadRows : 0);
    View.SkipRows = std::to_string(rows.SkipRows);
    View.ErrorsToAllow = std::to_string(session_->Misc().ErrorsToAllow);
    View.LogFile = session_->Misc().LogFile.empty() ? DefaultSessionLogFile() : session_->Misc().LogFile;
    View.Verify = session_->Misc().Verify.empty() ? "None" : session_->Misc().Verify;
    View.JobsOffered = dynamic_cast<TNToNItemMapOptions*>(&session_->ItemMap()) != nullptr;
    View.Jobs = session_->Misc().Jobs;
    FillSummary();
}

void TSummaryController::DoSave() {
    long long value = 0;
    TConvertRowsSelectOptions& rows = session_->RowsSelect();
    rows.LoadRowsType = View.RowsType;
    rows.LoadRows = View.RowsType == "Part" && TryParseInt64(Trim(View.Rows), value) ? value : 0;
    rows.SkipRows = TryParseInt64(Trim(View.SkipRows), value) ? value : 0;
    session_->Misc().ErrorsToAllow =
        TryParseInt64(Trim(View.ErrorsToAllow), value) ? value : TConvertMiscOptions::DefaultErrorsToAllow;
    session_->Misc().LogFile = Trim(View.LogFile);
    session_->Misc().Verify = VerifyModeName(View.Verify);
    if (View.JobsOffered) session_->Misc().Jobs = std::clamp(View.Jobs, 1, TConvertMiscOptions::MaxJobs);
}

}  // namespace kalverin
