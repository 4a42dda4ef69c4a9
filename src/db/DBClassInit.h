#pragma once
// Registers the data-access classes of both database kinds in the class
// registry: providers, logon options, dialect helpers, catalogue readers and
// date format parsers. Safe to call more than once.

namespace kalverin {

void RegisterDBClasses();

}  // namespace kalverin
