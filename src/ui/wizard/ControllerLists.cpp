/*
 * Helpers for the wizard's name lists: matching names with SameText, reading schema and table
 * names from a TDBDictionary, and picking the sample columns and rows of a source.
 */
#include "ui/wizard/ControllerLists.h"

#include <algorithm>

#include "base/TextUtil.h"
#include "db/catalogue/DBDictionary.h"
#include "session/SourceOptions.h"

namespace kalverin {

bool ListHasName(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, name); });
}

// Returns the list's own spelling of the first SameText match, or empty when nothing matches.
std::string ListedName(const std::vector<std::string>& names, const std::string& name) {
    for (const auto& n : names) {
        if (SameText(n, name)) return n;
    }
    return {};
}

std::vector<std::string> SchemasOf(TDBDictionary& dictionary) {
    // A dictionary without schemas gives an empty list without calling GetSchemaNames.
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

// A schema already chosen is kept and the preset applies only while Schema is empty; tables are
// then read for whatever Schema holds.
void TSchemaTableLists::Fill(TDBDictionary& dictionary, const std::string& preset) {
    HasSchemas = dictionary.HasSchemas();
    Schemas = SchemasOf(dictionary);
    if (Schema.empty()) Schema = preset;
    Tables = dictionary.GetTableNames(Schema);
}

void TSchemaTableLists::ChooseSchema(TDBDictionary& dictionary, const std::string& schema) {
    Schema = schema;
    Tables = dictionary.GetTableNames(schema);
}

}  // namespace kalverin
