/*
 * Backs the destination table page. View holds the schema and table lists, load type, update key,
 * key candidates and watermark, a TFieldMapController owned here keeps the column map, and a
 * TDestFieldFormats reads the chosen table's fields and their format choices. Attach must run
 * first. It binds model_, rows_ and source_, which looks up the session's current source on each
 * call, so later source changes are seen. ChooseTable is the path that rereads the table, picks a
 * key and remaps the columns, and SourceChanged, ChooseSchema and TableCreated all end in it.
 * DoLoad reads from the session; DoSave writes back.
 */
#include "ui/wizard/TableDestController.h"

#include <algorithm>

#include "base/Error.h"
#include "base/NameValueList.h"
#include "base/TextUtil.h"
#include "db/catalogue/DBDictionary.h"
#include "db/creators/DBFTableCreator.h"
#include "db/DBObjectFactory.h"
#include "db/catalogue/DBTableStruct.h"
#include "db/creators/DestTableCreator.h"
#include "db/FieldType.h"
#include "db/creators/TableCreateHelper.h"
#include "db/UniQuery.h"
#include "session/ConvertContext.h"
#include "session/ConvertSession.h"
#include "session/NToNItemMapOptions.h"
#include "session/SourceOptions.h"
#include "ui/wizard/ControllerLists.h"
#include "ui/wizard/DestFieldFormats.h"
#include "ui/wizard/WizardCheck.h"
#include "values/TableInfoMapper.h"
#include "values/TableStruct.h"

namespace kalverin {

// formats_ is made here, before Attach, because the FormatChoices callback set in Attach uses it.
TTableDestController::TTableDestController() : formats_(std::make_unique<TDestFieldFormats>()) {}

void TTableDestController::Attach(TConvertSession& session) {
    model_ = &session.DestSet().Current();
    rows_ = &session.RowsSelect();
    // Tables loading one after another into one table share no watermark.
    offerWatermark_ = !session.ConvertType().IsNTo1();
    // source_ captures the session by reference, so the session must outlive this controller.
    source_ = [&session]() -> TSourceOptions& { return session.SourceSet().Current(); };
    fieldMap_ = std::make_unique<TFieldMapController>(source_, *model_);
    // The callback captures this; fieldMap_ is owned by this controller, so the callback never
    // outlives it.
    fieldMap_->FormatChoices = [this](const std::string& field) { return formats_->ChoicesOf(field); };
}

TTableDestController::~TTableDestController() = default;

bool TTableDestController::TView::KeyVisible() const { return LoadType == "Update" || LoadType == "Upsert"; }

void TTableDestController::SetKeyField(const std::string& field, bool inKey) {
    // Fields are compared with SameText. For example, key "ID+CODE" with SetKeyField("CODE",
    // false) leaves "ID", and SetKeyField("ID", true) changes nothing, because ID is already
    // there.
    std::vector<std::string> fields = SplitUpdateKey(View.UpdateKey);
    const auto at = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return SameText(f, field); });
    if (inKey && at == fields.end()) fields.push_back(field);
    if (!inKey && at != fields.end()) fields.erase(at);
    View.UpdateKey = JoinUpdateKey(fields);
}

void TTableDestController::FillLists() { View.Fill(DestDictionary(), model_->GetSchema()); }

void TTableDestController::ChooseSchema(const std::string& schema) {
    View.ChooseSchema(DestDictionary(), schema);
    // A new schema drops the table choice: ChooseTable("") clears the key and rebuilds the map
    // with no destination fields.
    ChooseTable("");
}

void TTableDestController::ReadTable() {
    formats_->Read(View.Schema, View.Table);
    fieldMap_->DestFields = formats_->FieldNames();
    View.KeyCandidates.clear();
    // Key candidates come from the table's unique indexes; a blank table name leaves none.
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
    // With exactly one unique index its key is taken; with none or several, the user has to
    // choose.
    if (View.KeyCandidates.size() == 1) View.UpdateKey = View.KeyCandidates.front();
    // Without destination fields, the rows are built from the source columns alone, with an empty
    // target list.
    if (!fieldMap_->DestFields.empty()) fieldMap_->AutoMap();
    else fieldMap_->Rows = AutoMapFields(source_().OriginColumns, {}, nullptr);
    // Recording the source key marks the map as made for this source, which SourceChanged compares
    // against later.
    mappedSource_ = SourceKey();
}

void TTableDestController::ChooseLoadType(const std::string& loadType) { View.LoadType = loadType; }

std::string TTableDestController::SourceKey() const {
    std::string key = source_().GetItemName();
    // The key joins the item name and each column with newlines, so a renamed, added or reordered
    // column changes it.
    for (const auto& column : source_().OriginColumns) key += "\n" + column;
    return key;
}

void TTableDestController::SourceChanged() {
    // Going back and forth over the same source keeps the map the user made.
    if (SourceKey() == mappedSource_ && !fieldMap_->Rows.empty()) return;
    // The lists are read only when empty, so later source changes do not repeat the catalogue
    // read.
    if (View.Tables.empty()) FillLists();
    const std::string same = ListedName(View.Tables, source_().GetItemName());
    // A destination table named like the source item is preferred; otherwise the current table is
    // kept and only remapped.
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
        // Any blank or repeated name makes the whole result empty; for example, two columns both
        // called ID give no types at all rather than a partial list.
        if (Trim(name).empty() || types.Contains(name)) return {};
        types.Add(name, FieldTypeName(query.Field(i).DataType()));
    }
    query.Close();
    return types;
}

}  // namespace

TNewTableProposal TTableDestController::ProposeNewTable(const TTableCreator& creator) const {
    const TConvertContext& context = CurrentConvertContext();
    // Both connections are needed: the source to read its structure or run its query, and the
    // destination for its database type.
    if (!context.SourceDB || !context.DestDB) throw EKalverinError("Cannot create a table: not logged on.");
    const auto* dbf = dynamic_cast<const TDBFTableCreator*>(&creator);
    TNewTableProposal proposal;
    // A table source with a table name gets its whole structure mapped to the destination's
    // database type and chosen schema, keeping the source table's name; the DBF format is set only
    // when `creator` is a DBF table creator.
    if (auto* table = dynamic_cast<TTableSourceOptions*>(&source_()); table && !Trim(table->GetTableName()).empty()) {
        TTableInfoMapper mapper;
        if (dbf) mapper.SetDBFFormat(dbf->DBFFormat());
        proposal.Table = MapSourceTable(mapper, *context.SourceDB, table->GetSchema(), table->GetTableName(),
                                        context.DestDB->GetDBType(), View.Schema, table->GetTableName());
        return proposal;
    }
    // Any other source, such as a query or a table source without a name, is proposed from
    // OriginColumns, which must not be empty.
    if (source_().OriginColumns.empty()) {
        throw EKalverinError(
            "A new destination table is made from the source's columns; please choose the source first.");
    }
    TTableCreateHelper helper;
    helper.TableName = source_().GetItemName();
    helper.SetSourceColumns(source_().OriginColumns);
    // Only a query source going into a DBF creator gets field types, by running its SQL; otherwise
    // the helper has the source columns only.
    if (auto* query = dynamic_cast<TQuerySourceOptions*>(&source_()); query && dbf) {
        helper.SetQueryFieldTypesForDBF(QueryFieldTypes(*context.SourceDB, query->Sql), dbf->DBFFormat());
    }
    proposal.TableName = helper.TableName;
    proposal.Columns = helper.PrefillList(creator);
    return proposal;
}

void TTableDestController::TableCreated(const std::string& table) {
    // The tables are re-read so the new one appears; the listed spelling is used when found, and
    // the given name otherwise.
    View.Tables = DestDictionary().GetTableNames(View.Schema);
    const std::string listed = ListedName(View.Tables, table);
    ChooseTable(listed.empty() ? table : listed);
}

void TTableDestController::Validate() {
    if (Trim(View.Table).empty()) throw EWizardCheck("select table name", "cbbDestTable");
    if (Trim(View.LoadType).empty()) throw EWizardCheck("select load type", "cbbLoadType");
    // A key is required only for Update and Upsert; for any other load type the field map is given
    // an empty key.
    const bool keyed = View.KeyVisible();
    if (keyed && Trim(View.UpdateKey).empty()) throw EWizardCheck("select update key", "cbbUpdateKey");
    fieldMap_->UpdateKey = keyed ? View.UpdateKey : std::string();
    fieldMap_->Validate();
    // The watermark is checked only when it is set and choices are offered. With choices {ID,
    // MODIFIED}, "MODIFIED" passes and "STAMP" fails.
    if (!Trim(View.Watermark).empty() && !View.WatermarkChoices.empty() &&
        ListedName(View.WatermarkChoices, Trim(View.Watermark)).empty())
        throw EWizardCheck("Watermark: " + View.Watermark + " is not a column of the source.", "cbbWatermark");
}

void TTableDestController::DoLoad() {
    View = {};
    View.Schema = model_->GetSchema();
    FillLists();
    View.Table = model_->GetTableName();
    // An empty stored load type shows as "Append".
    View.LoadType = model_->TableOptions.LoadType.empty() ? "Append" : model_->TableOptions.LoadType;
    // ReadTable is called directly, not ChooseTable, so the stored key and stored column map are
    // restored rather than replaced by a picked key and a fresh automatic map.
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
    // The key is saved only while it is shown, so switching to a load type without a key drops it
    // from the session.
    model_->TableOptions.UpdateKey = View.KeyVisible() ? View.UpdateKey : std::string();
    if (rows_) rows_->Watermark = Trim(View.Watermark);
    fieldMap_->SaveSessionOptions();
}

}  // namespace kalverin
