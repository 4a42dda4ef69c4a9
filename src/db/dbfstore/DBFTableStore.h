#pragma once
// TDBFTableStore: the DBF store's side of TTableStore, over one store
// connection (that of a TDBFSession, which owns it). Each piece it hands out
// wraps the store's own class one to one: prepared statements, the table
// appender, the keyed rows, a registered table and the replacement copy of a table.

#include "db/TableStore.h"

namespace kalverin {

class TDBFConnection;

class TDBFTableStore : public TTableStore {
public:
    explicit TDBFTableStore(TDBFConnection& store) : store_(store) {}

    std::string Folder() const override;
    std::unique_ptr<TStoreTable> FindTable(const std::string& name) override;
    std::unique_ptr<TStoreStatement> Prepare(const std::string& sql,
                                             const std::vector<std::string>& paramNames) override;
    std::unique_ptr<TStoreAppender> OpenAppender(const std::string& table,
                                                 const std::vector<std::string>& columns) override;
    std::unique_ptr<TStoreKeyedRows> OpenKeyedRows(const std::string& table, const std::vector<std::string>& columns,
                                                   const std::vector<size_t>& keyColumns) override;
    std::unique_ptr<TStoreReplacement> BeginReplace(const std::string& table) override;

private:
    TDBFConnection& store_;
};

}  // namespace kalverin
