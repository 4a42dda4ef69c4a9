#pragma once
// The names a new table gives its fields: each column name in the table's
// code page, cut to the width the format allows, with repeats made unique.
// CREATE TABLE uses this rule, and so does whoever has to find again the
// field a column became (a conversion into a table made earlier).

#include <cstddef>
#include <string>
#include <vector>

#include "dbf/formats/DBFFormat.h"

namespace kalverin {

// The most bytes a created field name holds: 10 (the descriptor's 11th byte
// stays the zero that ends the name), 32 in dBASE VII. Names of 11 bytes
// that other programs wrote are still read.
size_t DBFFieldNameWidth(TDBFFormat format);
// The field names a table of `format` with code page `codePage` gets for
// columns named `names` (UTF-8), in column order, as UTF-8. A name is cut to
// DBFFieldNameWidth bytes; a name equal (letter case ignored) to one given
// before gets the first free "_1", "_2", ... in place of its last
// characters, skipping names that a later column will take. Visual FoxPro
// keeps "_NullFlags" for the table's null flags.
std::vector<std::string> MakeDBFFieldNames(const std::vector<std::string>& names, TDBFFormat format,
                                           int codePage = 1252);
// The same over names already in the code page (bytes in, bytes out). A name
// whose `kept` entry is true is an existing field's (a table rebuilt by
// ALTER): it stays as it is, up to the descriptor's full width.
std::vector<std::string> MakeDBFFieldNameBytes(const std::vector<std::string>& names, TDBFFormat format,
                                               const std::vector<bool>& kept = {});

}  // namespace kalverin
