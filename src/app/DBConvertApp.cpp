/*
 * Makes the database side of the application. It registers the value, database, logon-option and
 * engine classes, builds one database object factory for each named kind and one conversion
 * factory for each side, and publishes them as the convert context. When IsSameDB is true no
 * destination factory is made and DestDBFactory hands back the source factory, so both sides share
 * one connection. The same factories go to the command-line processor, and the version and info
 * texts read a side's connection only while it is open.
 */
#include "app/DBConvertApp.h"

#include <cstdio>

#include "base/DBKind.h"
#include "base/Error.h"
#include "base/TextUtil.h"
#include "app/CmdLineProcessor.h"
#include "db/DBClassInit.h"
#include "db/DBObjectFactory.h"
#include "db/UniConnection.h"
#include "db/logon/DBLogon.h"
#include "engine/ConvertObjectFactory.h"
#include "session/ConvertContext.h"
#include "values/ValueClassInit.h"

namespace kalverin {

TDBConvertApp& TDBConvertApp::DBInstance() {
    auto* app = TApp::Exists() ? dynamic_cast<TDBConvertApp*>(&TApp::Instance()) : nullptr;
    if (!app) throw EKalverinError("TDBConvertApp not create.");
    return *app;
}

TDBConvertApp::TDBConvertApp() = default;
TDBConvertApp::~TDBConvertApp() = default;

void TDBConvertApp::CreateDBObjects() {
    RegisterValueClasses();
    RegisterDBClasses();
    RegisterLogonOptionClasses();
    RegisterEngineClasses();
    sourceDBType_ = ExpandDBTypeAbbreviation(InitSourceDBType());
    destDBType_ = ExpandDBTypeAbbreviation(InitDestDBType());
    // An empty kind leaves that side without a factory; its conversion factory is still made but
    // gets no connection, and the logon-option and version getters then give null or empty.
    if (!sourceDBType_.empty()) sourceDB_ = std::make_unique<TDBObjectFactory>(sourceDBType_);
    // With IsSameDB the destination conversion factory below is given the source factory's
    // connection.
    if (!IsSameDB() && !destDBType_.empty()) destDB_ = std::make_unique<TDBObjectFactory>(destDBType_);
    sourceConvert_ = std::make_unique<TDBConvertObjectFactory>();
    destConvert_ = std::make_unique<TDBConvertObjectFactory>();
    if (sourceDB_) sourceConvert_->SetConnection(sourceDB_->GetConnection());
    if (DestDBFactory()) destConvert_->SetConnection(DestDBFactory()->GetConnection());
    PublishConvertContext({sourceDB_.get(), DestDBFactory(), sourceConvert_.get(), destConvert_.get()});
}

void TDBConvertApp::FreeDBObjects() {
    // The context is cleared first so it never points at factories being freed.
    PublishConvertContext({});
    sourceDB_.reset();
    destDB_.reset();
    sourceConvert_.reset();
    destConvert_.reset();
}

TDBLogonOption* TDBConvertApp::GetSourceLogonOption() const {
    return sourceDB_ ? sourceDB_->GetDBLogon()->GetLogonOption() : nullptr;
}

TDBLogonOption* TDBConvertApp::GetDestLogonOption() const {
    return DestDBFactory() ? DestDBFactory()->GetDBLogon()->GetLogonOption() : nullptr;
}

namespace {
std::string VersionOf(const TDBObjectFactory* factory) {
    // The checks short-circuit: no factory, no connection or a closed connection gives an empty
    // string without asking the server.
    if (!factory || !factory->GetConnection() || !factory->GetConnection()->Connected()) return {};
    return factory->GetConnection()->ServerVersion();
}
}  // namespace

std::string TDBConvertApp::SourceServerVersion() const { return VersionOf(sourceDB_.get()); }
std::string TDBConvertApp::DestServerVersion() const { return VersionOf(DestDBFactory()); }

bool TDBConvertApp::RunCmdLine() {
    TDBConvertCmdLineProcessor processor(Arguments());
    processor.SetSourceDBFactory(sourceDB_.get());
    processor.SetDestDBFactory(DestDBFactory());
    processor.SetSourceConvertFactory(sourceConvert_.get());
    processor.SetDestConvertFactory(destConvert_.get());
    processor.SetSessionObjectFactory(SessionObjectFactory());
    // The exit status is kept; only 0 counts as success, while 1 (a failed logon, file, script or
    // item) and 2 (a usage error) both give false.
    cmdLineStatus_ = processor.Process();
    return cmdLineStatus_ == 0;
}

std::string TDBConvertApp::GetSourceDBInfo() const {
    const std::string version = SourceServerVersion();
    // Empty when the connection is closed, so callers can test for no info. For kind MsSql and
    // version V the text is "DB Type: MsSql", CR LF, "Version: V".
    if (version.empty()) return {};
    return "DB Type: " + sourceDBType_ + CRLF + "Version: " + version;
}

std::string TDBConvertApp::GetDestDBInfo() const {
    const std::string version = DestServerVersion();
    if (version.empty()) return {};
    return "DB Type: " + destDBType_ + CRLF + "Version: " + version;
}

std::string TDBConvertApp::GetSystemInfo() const {
    std::string text = TApp::GetSystemInfo();
    // Each line is added, after a CR LF, only for a side whose connection is open.
    if (const auto v = SourceServerVersion(); !v.empty()) text += std::string(CRLF) + "Source DB Version: " + v;
    if (const auto v = DestServerVersion(); !v.empty()) text += std::string(CRLF) + "Dest DB Version: " + v;
    return text;
}

}  // namespace kalverin
