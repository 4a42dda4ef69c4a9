#pragma once
// TDBFSession: the DBF driver session, the DBF store's own connection over a
// folder of tables, with its cursors and catalogue seen through the
// data-access contract.

#include <memory>

#include "db/UniDriver.h"
#include "db/catalogue/UniMetaData.h"

namespace kalverin {

class TDBFConnection;
class TDBFTableStore;

class TDBFSession : public TUniDriverSession {
public:
    TDBFSession();
    ~TDBFSession() override;

    void Connect(const TUniConnection& connection) override;
    void Disconnect() override;
    bool Connected() const override;
    std::string ServerVersion() const override;
    long long Execute(const std::string& sql, const TUniParams& params) override;
    std::unique_ptr<TUniDriverCursor> Open(const std::string& sql, const TUniParams& params, int fetchRows) override;
    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;
    bool InTransaction() const override;
    // Interrupts the SQL engine's running statement (table statements such
    // as CREATE TABLE or PACK run to their end).
    void Cancel() override;
    TTableStore* TableStore() override;

    TMetaTable MetaData(const std::string& kind, const TNameValueList& restrictions);
    TDBFConnection& Store() const { return *store_; }

private:
    std::unique_ptr<TDBFConnection> store_;
    std::unique_ptr<TDBFTableStore> tableStore_;  // over store_
};

// The field type of a column type the DBF store declares ("CHAR(50)",
// "NUMERIC(12, 2)", "DATE", ...); `size` gets the declared length.
TFieldType DBFColumnFieldType(const std::string& declared, int& size, int& precision, int& scale);

}  // namespace kalverin
