#pragma once
// TDBFConnectionOptions: the options of a DBF connection with their
// defaults, read and written by name or by property number.

#include <string>
#include <vector>

#include "dbf/formats/DBFFormat.h"

namespace kalverin {

struct TDBFConnectionOptions {
    std::string Database;                           // "Database" (24): the folder of the tables
    TDBFFormat DBFFormat = TDBFFormat::dfdBaseVII;  // "DBFFormat" (2003): format of new tables
    bool Direct = false;                            // "Direct" (2002): the direct engine
    std::string CollatingSequence;                  // "CollatingSequence" (2001): unused by the direct engine
    bool UseUnicode = false;                        // "UseUnicode" (90): accepted, tables hold ANSI text
    int ConnectionTimeout = 15;                     // "ConnectionTimeout" (4): unused by the direct engine
    bool ColumnWiseBinding = false;                 // "ColumnWiseBinding" (1009): unused by the direct engine
    // "CodePage": code page of the text in the tables; 0 (set as "" or "0"):
    // each table's own mark, 1252 for tables without one and for new tables.
    // Set refuses a code page tables cannot hold (see ParseDBFCodePage).
    int CodePage = 0;
    // "IndexFiles": the single-key index files of new indexes of dBASE III
    // and HiPerSix tables, "NTX" (itNTX, the default) or "NDX" (itNDX).
    TIndexFileType IndexFiles = TIndexFileType::itNTX;
    // "LowerCaseFileNames": new tables get lower-case file names
    // ("customers.dbf", "customers.fpt", "customers.cdx") instead of the
    // table name as given with upper-case extensions.
    bool LowerCaseFileNames = false;

    // Sets an option from its text ("dfVisualFoxPro", "True", "1252", ...).
    // Fails for an unknown name or a value that does not fit the option.
    void Set(const std::string& name, const std::string& value);
    void Set(int propertyNumber, const std::string& value);
    // The option's value as text ("dfdBaseVII", "False", "15", ...).
    std::string Get(const std::string& name) const;
    std::string Get(int propertyNumber) const;
    // The option names, in table order.
    static std::vector<std::string> Names();
    // The name of a property number, or empty.
    static std::string NameOf(int propertyNumber);
};

}  // namespace kalverin
