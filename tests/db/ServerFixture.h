#pragma once
// The data-access tests' fixture scripts and metadata reading; the test
// server's suites and connections come from tests/support.

#include <string>
#include <utility>
#include <vector>

#include "TestConnections.h"
#include "TestServerSuite.h"
#include "TestSupport.h"
#include "db/DBClassInit.h"
#include "db/catalogue/UniMetaData.h"

namespace kalverin::test {

inline std::string DBFixture(const std::string& name) { return SourceDir() + "/tests/db/fixtures/" + name; }

// Metadata restrictions as name and value pairs ("TABLE_SCHEMA", "dbo").
using TRestrictions = std::vector<std::pair<std::string, std::string>>;

// Every row of the metadata `kind` ("Tables", "Columns", "Indexes") under
// `restrictions`, each row the texts of `columns` in that order.
inline std::vector<std::vector<std::string>> MetaDataRows(TUniConnection& c, const std::string& kind,
                                                          const TRestrictions& restrictions,
                                                          const std::vector<std::string>& columns) {
    TUniMetaData meta(&c);
    meta.MetaDataKind = kind;
    for (const auto& [name, value] : restrictions) meta.Restrictions.SetValue(name, value);
    meta.Open();
    std::vector<std::vector<std::string>> rows;
    for (; !meta.Eof(); meta.Next()) {
        std::vector<std::string>& row = rows.emplace_back();
        for (const std::string& column : columns) row.push_back(meta.FieldByName(column));
    }
    return rows;
}

}  // namespace kalverin::test
