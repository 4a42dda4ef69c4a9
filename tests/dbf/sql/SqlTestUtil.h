#pragma once
// Helpers of the DBF SQL tests: a connection on a temporary folder and
// quick ways to read query results as text.

#include <memory>
#include <string>
#include <vector>

#include "dbf/sql/DBFConnection.h"
#include "TestSupport.h"

namespace kalverin::test {

inline std::unique_ptr<TDBFConnection> ConnectTo(const std::string& folder,
                                                 TDBFFormat format = TDBFFormat::dfdBaseVII) {
    auto connection = std::make_unique<TDBFConnection>();
    connection->Options().Database = folder;
    connection->Options().Direct = true;
    connection->Options().DBFFormat = format;
    connection->Connect();
    return connection;
}

// Every row of a query, each row's values as text joined by "|" (NULL as "~").
inline std::vector<std::string> Rows(TDBFConnection& connection, const std::string& sql,
                                     const TDBFParams& params = {}) {
    std::vector<std::string> rows;
    auto cursor = connection.Open(sql, params);
    while (cursor->Next()) {
        std::string row;
        for (size_t i = 0; i < cursor->Columns().size(); ++i) {
            if (i) row += "|";
            const TVirtualValue value = cursor->Value(i);
            row += value.ContainsValue() ? value.AsText() : "~";
        }
        rows.push_back(row);
    }
    return rows;
}

inline std::string Error(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace kalverin::test
