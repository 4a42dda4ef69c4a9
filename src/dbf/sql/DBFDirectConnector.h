#pragma once
// TDBFDirectConnector: connects the direct engine to a folder: checks the
// folder, opens the engine and registers every "*.dbf" file of the folder
// (letter case ignored) as a table named by the file name without extension.

#include <memory>
#include <string>

#include "dbf/sql/DBFDatabase.h"

namespace kalverin {

class TDBFDirectConnector {
public:
    TDBFDirectConnector() = default;
    ~TDBFDirectConnector();

    // Fails with "\"%s\" is not a valid path" when `folder` is no folder.
    // `format` is the connection's table format: the one new tables get,
    // and the one a table file that does not tell its own is read as.
    void Connect(const std::string& folder, int codePage, TDBFFormat format = TDBFFormat::dfdBaseVII);
    void Disconnect();
    bool Connected() const { return FDatabase != nullptr; }
    TDBFDatabase& Database() const;
    const std::string& DatabaseName() const { return FDatabaseName; }

private:
    std::unique_ptr<TDBFDatabase> FDatabase;
    std::string FDatabaseName;
};

}  // namespace kalverin
