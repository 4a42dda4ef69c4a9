/*
 * Keeps the pairs of source and destination tables of a many-to-many session, proposes
 * destinations and field maps for them, checks them and writes them back to the session. Attach
 * must run first: it points the model, source set and destination set pointers at the session's
 * parts, and every other method reads through them. DoLoad copies the stored items into Rows and
 * calls Enter, which rebuilds Rows from the chosen source tables and stores automatic field maps.
 * FieldsOf and StoreFields move one pair's field map between dialog rows and the model's stored
 * text, and FieldsOf must come first because it sets FieldChoices. DoSave writes Rows back as the
 * session's items.
 */
#include "ui/wizard/ItemMapController.h"

#include <algorithm>

#include "base/TextUtil.h"
#include "db/catalogue/DBDictionary.h"
#include "db/creators/DestTableCreator.h"
#include "db/creators/TableCreateHelper.h"
#include "db/UniQuery.h"
#include "session/ConvertContext.h"
#include "session/ConvertSession.h"
#include "session/DestSetOptions.h"
#include "session/NToNItemMapOptions.h"
#include "session/SessionValues.h"
#include "session/SourceSetOptions.h"
#include "ui/wizard/ControllerLists.h"
#include "ui/wizard/DestFieldFormats.h"
#include "ui/wizard/WizardCheck.h"

namespace kalverin {

void TItemMapController::Attach(TConvertSession& session) {
    // A dynamic_cast on a reference throws std::bad_cast when a part is not of the many-to-many
    // type, so attaching to another kind of session fails here and not later.
    model_ = &dynamic_cast<TNToNItemMapOptions&>(session.ItemMap());
    sources_ = &dynamic_cast<TNItemSourceSetOptions&>(session.SourceSet());
    dests_ = &dynamic_cast<TNItemDestSetOptions&>(session.DestSet());
}

bool TItemMapController::DestExists(const std::string& name) const {
    // The placeholder that Enter appends to DestChoices is excluded first, so only names read from
    // the destination schema count as existing.
    return !SameText(name, ToBeCreated) && ListHasName(DestChoices, name);
}

std::vector<std::string> TItemMapController::SourceColumns(const std::string& table) const {
    // The schema comes from the source set's choice, and `table` is passed as stored, with or
    // without a dot.
    return SourceDictionary().GetFieldNames(sources_->Choice().SchemaOptions.Schema, table);
}

void TItemMapController::Enter() {
    const std::string schema = dests_->Contain().SchemaOptions.Schema;
    // The table names are copied before the placeholder is appended, so the automatic match below
    // can never pick "To Be Created" itself.
    DestChoices = DestDictionary().GetTableNames(schema);
    const std::vector<std::string> tables = DestChoices;
    DestChoices.push_back(ToBeCreated);
    std::unique_ptr<TTableCreator> creator;
    // Without a destination connection there is no creator, and only the match on the bare name is
    // tried.
    if (CurrentConvertContext().DestDB) creator = CreateDestTableCreator(*CurrentConvertContext().DestDB);
    std::vector<TRow> rows;
    for (const auto& source : sources_->Choice().ItemsOptions.Items) {
        // A source already in Rows keeps its stored destination, include flag and watermark, and
        // only new sources are matched. Rows no longer among the chosen sources are dropped
        // because Rows is rebuilt from the chosen items, in their order.
        auto stored = std::find_if(Rows.begin(), Rows.end(), [&](const TRow& r) { return SameText(r.Source, source); });
        if (stored != Rows.end()) {
            rows.push_back(*stored);
            continue;
        }
        // For example, "sales.orders" is matched as "orders", and a name without a dot is used
        // whole.
        const auto dot = source.rfind('.');
        const std::string bare = dot == std::string::npos ? source : source.substr(dot + 1);
        std::string dest = ListedName(tables, bare);
        // A table made for this source earlier carries the name the table creator gives it.
        if (dest.empty() && creator) dest = ListedName(tables, creator->CleanTableName(source));
        // A new row starts included and has an empty watermark.
        rows.push_back({true, source, dest.empty() ? std::string(ToBeCreated) : dest, ""});
    }
    Rows = std::move(rows);
    // A pair with an existing table and no field map gets one by name now.
    for (size_t i = 0; i < Rows.size(); ++i) {
        // Excluded rows are skipped, and so are rows whose destination is the placeholder or not
        // in the schema, because FieldsOf would refuse the placeholder.
        if (!Rows[i].Include || !DestExists(Rows[i].Dest)) continue;
        // A stored field map is never overwritten here.
        if (!model_->DestColumns().FieldMapOf(Rows[i].Source).empty()) continue;
        // The stored text is empty, so FieldsOf maps the fields automatically and sets
        // FieldChoices for this same row, which StoreFields then uses.
        StoreFields(i, FieldsOf(i));
    }
}

void TItemMapController::SelectAll(bool include) {
    for (auto& row : Rows) row.Include = include;
}

TFieldMapRows TItemMapController::FieldsOf(size_t row, std::vector<std::string>* destFields) {
    // An out-of-range row, the placeholder and a blank destination are refused with a check error
    // that points at grid row `row`.
    if (row >= Rows.size() || SameText(Rows[row].Dest, ToBeCreated) || Trim(Rows[row].Dest).empty()) {
        throw EWizardCheck("You need choice a destination item before config fields.", "grdTables",
                           static_cast<int>(row));
    }
    const std::vector<std::string> columns = SourceColumns(Rows[row].Source);
    // The shared_ptr captured by value keeps the formats alive for as long as any copy of the
    // choices function exists, including after this call and inside dialogs.
    auto formats = std::make_shared<TDestFieldFormats>();
    formats->Read(dests_->Contain().SchemaOptions.Schema, Rows[row].Dest);
    TFormatChoicesOf choices = [formats](const std::string& field) { return formats->ChoicesOf(field); };
    if (destFields) *destFields = formats->FieldNames();
    // StoreFields reads FieldChoices, so the last FieldsOf call must have been for the row being
    // stored.
    FieldChoices = choices;
    const std::string stored = model_->DestColumns().FieldMapOf(Rows[row].Source);
    // A stored map is matched against the current source columns; without one, the columns are
    // paired with the destination fields by AutoMapFields.
    if (!stored.empty()) return FieldMapFromText(columns, stored, choices);
    return AutoMapFields(columns, formats->FieldNames(), choices);
}

void TItemMapController::StoreFields(size_t row, const TFieldMapRows& rows) {
    if (row < Rows.size()) {
        // Out-of-range rows are ignored. The rows pass through WithAllowedFormats with
        // FieldChoices before FieldMapText makes the text stored under the source name.
        model_->DestColumns().SetFieldMap(Rows[row].Source, FieldMapText(WithAllowedFormats(rows, FieldChoices)));
    }
}

// Checks, in order, that some row is included, that each included row has a destination, that each
// watermark is a column of its source, and that each pair with an existing destination has a field
// map whose included fields are complete. The first failure throws with its grid row.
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
        if (ListedName(SourceColumns(row.Source), Trim(row.Watermark)).empty()) {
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
        // Fields are separated by '|' and their parts by ';'; text with no ';' is read with '#' as
        // the part separator instead. For example, "1#ID#ORDER_ID|0#X#" becomes
        // "1;ID;ORDER_ID|0;X;".
        const auto groups = Split(text.find(';') == std::string::npos ? ReplaceAll(text, "#", ";") : text, '|');
        for (size_t g = 0; g < groups.size(); ++g) {
            const auto parts = Split(groups[g], ';');
            // Only fields whose first part parses as true are checked. Such a field needs a
            // non-blank second part and a non-blank third part.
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
    // Stored items become rows in their stored order. Enter then reorders them by the chosen
    // sources, keeping the stored pairs of sources that are still chosen.
    for (const auto& item : model_->Items())
        Rows.push_back({item.Checked, item.SourceName, item.DestName, item.Watermark});
    Enter();
}

void TItemMapController::DoSave() {
    TItemMapList& items = model_->Items();
    // Rows replace the stored items whole, and each watermark is trimmed. Field maps live in the
    // model's DestColumns and are not written here.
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

}  // namespace kalverin
