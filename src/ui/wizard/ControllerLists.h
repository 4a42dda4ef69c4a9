#pragma once
// Small helpers the wizard's controllers share to fill their lists: names
// found without regard to letter case, a catalogue's schemas, a source's
// sample rows as a grid, a destination's schema and table lists. Raise what
// the catalogue raises.

#include <string>
#include <vector>

#include "ui/wizard/DataConvertController.h"

namespace kalverin {

class TDBDictionary;
class TSourceOptions;

// Whether the list holds the name, letter case ignored.
bool ListHasName(const std::vector<std::string>& names, const std::string& name);
// The name as the list spells it, or empty.
std::string ListedName(const std::vector<std::string>& names, const std::string& name);
// The catalogue's schemas; none where it has no schemas.
std::vector<std::string> SchemasOf(TDBDictionary& dictionary);
// The source's sample rows: of the selected columns only, or of all.
TSampleGrid SampleGridOf(const TSourceOptions& source, bool selectedOnly);

// The schema and table lists of a page that picks a destination table: the
// catalogue's schemas, the chosen one and its tables.
struct TSchemaTableLists {
    bool HasSchemas = false;
    std::vector<std::string> Schemas;
    std::string Schema;
    std::vector<std::string> Tables;
    // Lists the schemas, takes `preset` where no schema is chosen yet, and
    // lists the chosen schema's tables.
    void Fill(TDBDictionary& dictionary, const std::string& preset);
    // Chooses `schema` and lists its tables.
    void ChooseSchema(TDBDictionary& dictionary, const std::string& schema);
};

}  // namespace kalverin
