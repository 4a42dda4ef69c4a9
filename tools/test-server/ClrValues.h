#pragma once
// The values of the CLR types the server serves (hierarchyid, geography,
// geometry and types made with CREATE TYPE ... EXTERNAL NAME). The store keeps
// each value as its text; these functions check that text when a value is
// written, give the text the type's ToString()/STAsText() return, and
// serialise the value into the bytes SQL Server sends for it. Failures raise
// ESqlServerError with SQL Server's message for a value the type rejects.

#include "SqlType.h"

#include <string>
#include <string_view>

namespace kalverin::tds {

// Checks a value written to a column of the CLR type `kind`; returns the text
// the store keeps (the path of a hierarchyid with its slashes, the well-known
// text of a spatial value as written).
std::string ParseClrValue(EUdtKind kind, std::string_view text);

// The text of a stored value as the type's ToString() (and, for spatial
// values, STAsText()) gives it: "/1/2/", "POINT (13.4 52.5)".
std::string ClrValueText(EUdtKind kind, std::string_view stored);

// The bytes of a stored value on the wire: hierarchyid's compact bit form,
// the spatial serialisation with SRID 4326 (geography) or 0 (geometry), and
// for other CLR types the UTF-8 bytes of their text (the server runs no .NET
// code, so it has no serialisation of its own for them).
std::string ClrValueBytes(EUdtKind kind, std::string_view stored);

}  // namespace kalverin::tds
