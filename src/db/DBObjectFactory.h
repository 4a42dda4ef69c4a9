#pragma once
// TDBObjectFactory: everything one connected database side needs, made for its
// kind: the logon (which owns the connection), the catalogue reader and the
// SQL executor. Its class-level creators build per-kind objects by class name.
// TDBConvertObjectFactory makes the per-kind conversion objects of one connection.

#include <memory>
#include <string>

#include "db/catalogue/DBDictionary.h"
#include "db/DBHelper.h"
#include "db/SqlExecutor.h"
#include "db/UniConnection.h"
#include "db/logon/DBLogon.h"
#include "db/logon/LogonOption.h"
#include "values/DateFormatParser.h"

namespace kalverin {

class TDBObjectFactory {
public:
    explicit TDBObjectFactory(const std::string& kind);
    ~TDBObjectFactory();
    TDBObjectFactory(const TDBObjectFactory&) = delete;
    TDBObjectFactory& operator=(const TDBObjectFactory&) = delete;

    const std::string& GetDBType() const { return kind_; }
    TDBLogon* GetDBLogon() const { return logon_.get(); }
    TDBDictionary* GetDBDictionary() const { return dictionary_.get(); }
    TSqlExecutor* GetSqlExecutor() const { return executor_.get(); }
    TUniConnection* GetConnection() const;

    // A connection with its login prompt off and the provider name of the kind.
    static std::unique_ptr<TUniConnection> CreateConnection(const std::string& kind);
    // The "DBDictionary" class of the connection's provider, bound to it.
    static std::unique_ptr<TDBDictionary> CreateDBDictionary(TUniConnection* connection);
    // Always a TUniSqlExecutor bound to the connection.
    static std::unique_ptr<TSqlExecutor> CreateSqlExecutor(TUniConnection* connection);
    static std::unique_ptr<TDBHelper> CreateDBHelper(const std::string& kindOrProvider);
    static std::unique_ptr<TDBLogonOption> CreateDBLogonOption(const std::string& kindOrProvider);
    static std::unique_ptr<TDBLogon> CreateDBLogon(const std::string& kind);

private:
    std::string kind_;
    std::unique_ptr<TDBLogon> logon_;
    std::unique_ptr<TDBDictionary> dictionary_;
    std::unique_ptr<TSqlExecutor> executor_;
};

class TDBConvertObjectFactory {
public:
    void SetConnection(TUniConnection* connection) { connection_ = connection; }
    TUniConnection* GetConnection() const { return connection_; }
    // The normalised provider name of the connection.
    std::string GetDBType() const;
    // The "DateFormatParser" class of a kind.
    static std::unique_ptr<TDateFormatParser> CreateDateFormatParser(const std::string& kind);

private:
    TUniConnection* connection_ = nullptr;
};

}  // namespace kalverin
