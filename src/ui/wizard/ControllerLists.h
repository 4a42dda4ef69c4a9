#pragma once
// Small helpers the wizard's controllers share to fill their lists: names
// found without regard to letter case, a catalogue's schemas, a source's
// sample rows as a grid. Raise what the catalogue raises.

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

}  // namespace kalverin
