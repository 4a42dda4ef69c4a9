/*
 * Creates the per-kind database objects. The constructor makes the logon first, because the
 * catalogue reader and the executor are bound to the connection that the logon owns. The
 * class-level creators build a class name from a kind or provider name with MakeKindClassName and
 * create that class through TRttiUtil. A kind without a registered class therefore fails there,
 * not in later calls.
 */
#include "db/DBObjectFactory.h"

#include "base/DBKind.h"
#include "base/RttiUtil.h"
#include "db/catalogue/DBDictionary.h"
#include "db/DBHelper.h"
#include "db/SqlExecutor.h"
#include "db/UniConnection.h"
#include "db/logon/DBLogon.h"
#include "db/logon/LogonOption.h"
#include "values/DateFormatParser.h"

namespace kalverin {

// The order is required: logon_ must exist before its connection can be handed to the other two
// objects.
TDBObjectFactory::TDBObjectFactory(const std::string& kind) : kind_(kind) {
    logon_ = CreateDBLogon(kind);
    dictionary_ = CreateDBDictionary(logon_->GetConnection());
    executor_ = CreateSqlExecutor(logon_->GetConnection());
}

// Release runs in reverse order of creation, so the logon's connection outlives the objects that
// hold a pointer to it.
TDBObjectFactory::~TDBObjectFactory() {
    executor_.reset();
    dictionary_.reset();
    logon_.reset();
}

// Returns null only when there is no logon.
TUniConnection* TDBObjectFactory::GetConnection() const { return logon_ ? logon_->GetConnection() : nullptr; }

std::unique_ptr<TUniConnection> TDBObjectFactory::CreateConnection(const std::string& kind) {
    auto connection = std::make_unique<TUniConnection>();
    connection->LoginPrompt = false;
    connection->SetProviderName(DBTypeToProviderName(NormalizeDBType(kind)));
    return connection;
}

// The class is chosen by the connection's provider name, so `connection` must be non-null and
// already have its provider set.
std::unique_ptr<TDBDictionary> TDBObjectFactory::CreateDBDictionary(TUniConnection* connection) {
    auto dictionary =
        TRttiUtil::CreateObjectAs<TDBDictionary>(MakeKindClassName(connection->ProviderName(), "DBDictionary"));
    dictionary->SetConnection(connection);
    return dictionary;
}

std::unique_ptr<TSqlExecutor> TDBObjectFactory::CreateSqlExecutor(TUniConnection* connection) {
    auto executor = std::make_unique<TUniSqlExecutor>();
    executor->SetConnection(connection);
    return executor;
}

std::unique_ptr<TDBHelper> TDBObjectFactory::CreateDBHelper(const std::string& kindOrProvider) {
    return TRttiUtil::CreateObjectAs<TDBHelper>(MakeKindClassName(kindOrProvider, "DBHelper"));
}

std::unique_ptr<TDBLogonOption> TDBObjectFactory::CreateDBLogonOption(const std::string& kindOrProvider) {
    return TRttiUtil::CreateObjectAs<TDBLogonOption>(MakeKindClassName(kindOrProvider, "DBLogonOption"));
}

std::unique_ptr<TDBLogon> TDBObjectFactory::CreateDBLogon(const std::string& kind) {
    return std::make_unique<TDBLogon>(kind);
}

// Gives empty text while no connection is set.
std::string TDBConvertObjectFactory::GetDBType() const {
    return connection_ ? NormalizeDBType(connection_->ProviderName()) : std::string();
}

std::unique_ptr<TDateFormatParser> TDBConvertObjectFactory::CreateDateFormatParser(const std::string& kind) {
    return TRttiUtil::CreateObjectAs<TDateFormatParser>(MakeKindClassName(kind, "DateFormatParser"));
}

}  // namespace kalverin
