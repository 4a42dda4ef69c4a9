#pragma once
// The DBF destination map: the DBF column type that stands for a SQL Server
// column type (or a query field type) in a given table format. Every result
// is a type the format accepts, and wide enough for every value of the
// source type as the reader hands it on (numbers, dates, or text such as
// hexadecimal bytes); what cannot be held in a field of at most 254
// characters becomes Memo.

#include <string>

#include "dbf/DBFFormat.h"

namespace kalverin {

// `msSqlType` as the catalogue describes it: "nvarchar(50)", "decimal(18,2)",
// "varchar(MAX)", "int", "datetime2", ...
std::string MsSqlTypeToDBFType(const std::string& msSqlType, TDBFFormat format);
// The type of a column whose type is unknown: a text field of 254 characters
// of the format, "Varchar(254)" where the format has variable-length text
// (Visual FoxPro), "Char(254)" elsewhere.
std::string DBFDefaultFieldType(TDBFFormat format);
// `fieldTypeName` is a field type enumeration name such as "ftString".
std::string FieldTypeNameToDBFType(const std::string& fieldTypeName, TDBFFormat format);

}  // namespace kalverin
