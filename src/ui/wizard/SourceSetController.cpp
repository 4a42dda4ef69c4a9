/*
 * Keeps the table picks of a many-to-many session's source. View holds the schema list, the chosen
 * schema and one row per table. RefreshRows writes the schema and the views flag into the model's
 * schema options, reloads the table names and rebuilds the rows, keeping checks by name. DoLoad
 * restores the stored schema and items, and DoSave writes them and the template's schema back.
 * Attach must run first, since every other method goes through model_.
 */
#include "ui/wizard/SourceSetController.h"

#include "db/catalogue/DBDictionary.h"
#include "session/ConvertSession.h"
#include "session/NToNItemMapOptions.h"
#include "session/SourceSetOptions.h"
#include "ui/wizard/ControllerLists.h"
#include "ui/wizard/WizardCheck.h"

namespace kalverin {

void TSourceSetController::Attach(TConvertSession& session) {
    // A dynamic_cast to a reference throws std::bad_cast when the session's source set is not a
    // TNItemSourceSetOptions.
    model_ = &dynamic_cast<TNItemSourceSetOptions&>(session.SourceSet());
}

void TSourceSetController::FillSchemas() {
    TDBDictionary& dictionary = SourceDictionary();
    View.HasSchemas = dictionary.HasSchemas();
    View.Schemas = SchemasOf(dictionary);
    // The schema is chosen in this order: the one already in View, then the stored one, then the
    // dictionary's default when the database has schemas.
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
    // A rebuilt row is checked only when its table name is in `checked`, so names that are no
    // longer listed drop out.
    for (const auto& table : schema.TableNames) View.Rows.push_back({ListHasName(checked, table), table});
}

void TSourceSetController::ChooseSchema(const std::string& schema) {
    View.Schema = schema;
    // A new schema starts with nothing checked, because the old names belong to another schema.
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
    // FillSchemas has already built rows from the reset view, all unchecked; this second refresh
    // checks the stored items instead.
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

}  // namespace kalverin
