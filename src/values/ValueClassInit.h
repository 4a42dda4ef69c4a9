#pragma once
// Registers the classes of the value layer in the class registry under their
// qualified names: the generic date format parser and those of the DBF and
// SQL Server kinds (role "DateFormatParser"). Safe to call more than once.

namespace kalverin {

void RegisterValueClasses();

}  // namespace kalverin
