/*
 * Backs the single-table source page. View holds the schema list, table list, chosen table and a
 * sample grid, and the model is the session's current source cast to a table source. RefreshTables
 * pushes the schema and the views flag into the model's schema options and reloads the names.
 * ChooseTable writes the choice to the model, prepares it and reads sample rows. DoLoad restores
 * the stored choice and adds a LoadNote, not an error, when the stored schema or table is no
 * longer listed.
 */
#include "ui/wizard/TableSourceController.h"

#include "base/TextUtil.h"
#include "db/catalogue/DBDictionary.h"
#include "session/ConvertSession.h"
#include "session/SourceOptions.h"
#include "ui/wizard/ControllerLists.h"
#include "ui/wizard/WizardCheck.h"

namespace kalverin {

void TTableSourceController::Attach(TConvertSession& session) {
    // dynamic_cast throws std::bad_cast when the current source is not a TTableSourceOptions.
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
    // changed is worked out before the model is updated, comparing with SameText. Choosing the
    // same table again keeps its column selection; only a different table or schema clears it.
    const bool changed = !SameText(table, model_->GetTableName()) || !SameText(View.Schema, model_->GetSchema());
    View.Table = table;
    View.Data = {};
    // A blank name clears the grid and leaves the model untouched.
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
    // A schema is required only when the database lists schemas.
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
    // An unlisted name is noted but kept in View, so the page still shows what was stored.
    if (View.HasSchemas && !View.Schema.empty() && !ListHasName(View.Schemas, View.Schema)) {
        LoadNotes.push_back("Source DB Schema: \"" + View.Schema + "\" not exists.");
    }
    View.Table = model_->GetTableName();
    if (View.Table.empty()) return;
    // For a table that is not listed, no structure or sample rows are read.
    if (!ListHasName(View.Tables, View.Table)) {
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

}  // namespace kalverin
