#pragma once
// Printing result sets of the DBF shell: an aligned table with a header, or CSV.

#include <iosfwd>

namespace kalverin {

class TDBFCursor;

// Prints every row of `cursor`; returns the number of rows printed.
long long PrintTable(TDBFCursor& cursor, std::ostream& out);
long long PrintCsv(TDBFCursor& cursor, std::ostream& out);

}  // namespace kalverin
