/*
 * Runs SQL Server work over one ODBC connection. Connect allocates the environment and connection
 * handles and logs in while TOdbcSockets watches for the driver's new sockets, so Abort can end a
 * stalled login. It then records the text and raw-form settings and the read timeout. Execute and
 * the cursors from Open register their statements with the shared TOdbcCancelPoint, so Cancel from
 * another thread reaches all of them. OdbcExecute binds parameters, and its returned holder keeps
 * the buffers alive while the driver reads them; inTransaction_ lets Disconnect roll back an open
 * transaction before freeing the handles.
 */
#include "db/odbc/OdbcSession.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "db/SqlText.h"
#include "db/UniConnection.h"
#include "db/odbc/OdbcConnectionString.h"
#include "db/odbc/FreeTdsConfig.h"
#include "db/odbc/OdbcCursor.h"
#include "log/Log.h"

namespace kalverin {

namespace {

// The connection runs through the FreeTDS driver (whatever name or DSN chose it).
bool DriverIsFreeTds(SQLHDBC dbc) {
    // A driver name that cannot be read counts as not FreeTDS, so raw value forms stay off.
    char name[256] = {};
    SQLSMALLINT length = 0;
    if (!OdbcOk(SQLGetInfo(dbc, SQL_DRIVER_NAME, name, sizeof name, &length))) return false;
    return LowerAscii(name).find("tdsodbc") != std::string::npos;
}

const TVirtualValue* FindParam(const TUniParams& params, const std::string& name) {
    // The first parameter whose name matches wins. No match returns null, which BindParam binds as
    // NULL.
    for (const auto& p : params)
        if (SameText(p.Name, name)) return &p.Value;
    return nullptr;
}

void BindParam(SQLHSTMT statement, SQLUSMALLINT number, const TVirtualValue* value, TOdbcBoundParams::Slot& slot) {
    SQLRETURN rc;
    // A missing or empty value binds as a NULL varchar of size 1, and the indicator tells the
    // driver to send no data.
    if (!value || !value->ContainsValue()) {
        slot.indicator = SQL_NULL_DATA;
        rc = SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0,
                              &slot.indicator);
    } else if (std::holds_alternative<int64_t>(value->Value) || std::holds_alternative<bool>(value->Value)) {
        // Booleans share the integer path through TryAsInt64. The value is kept in the slot
        // because the driver reads it only at execution.
        int64_t v = 0;
        value->TryAsInt64(v);
        slot.integer = v;
        rc = SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &slot.integer, 0,
                              nullptr);
    } else if (std::holds_alternative<double>(value->Value)) {
        slot.number = std::get<double>(value->Value);
        rc = SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &slot.number, 0,
                              nullptr);
    } else if (value->Kind == vkBinary) {
        const auto& bytes = std::get<TBytes>(value->Value);
        // The bytes are copied into the slot's string, so the pointer given to the driver stays
        // valid as long as the slot lives.
        slot.text.assign(bytes.begin(), bytes.end());
        slot.indicator = static_cast<SQLLEN>(slot.text.size());
        // The column size is at least 1, so an empty value still declares a nonzero size while its
        // indicator says 0 bytes.
        rc = SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY,
                              std::max<SQLULEN>(1, slot.text.size()), 0, slot.text.data(),
                              static_cast<SQLLEN>(slot.text.size()), &slot.indicator);
    } else {
        slot.text = value->AsText();
        slot.indicator = static_cast<SQLLEN>(slot.text.size());
        // The text is sent as narrow characters but declared as a Unicode varchar, so the driver
        // does the conversion.
        rc = SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_WVARCHAR,
                              std::max<SQLULEN>(1, slot.text.size()), 0, slot.text.data(),
                              static_cast<SQLLEN>(slot.text.size()), &slot.indicator);
    }
    OdbcCheck(rc, SQL_HANDLE_STMT, statement, "Binding a parameter");
}

}  // namespace

std::unique_ptr<TOdbcBoundParams> OdbcExecute(SQLHSTMT statement, const std::string& sql, const TUniParams& params) {
    auto bound = std::make_unique<TOdbcBoundParams>();
    // A copy is made because SQLExecDirect takes a non-const pointer and the text may be rewritten
    // below.
    std::string text = sql;
    if (!params.empty()) {
        std::vector<std::string> names;
        text = ReplaceNamedParams(sql, "?", names);
        // Slots are sized before any binding so the vector never reallocates. A reallocation would
        // leave the driver holding pointers to freed buffers.
        bound->slots.resize(names.size());
        for (size_t i = 0; i < names.size(); ++i)
            BindParam(statement, static_cast<SQLUSMALLINT>(i + 1), FindParam(params, names[i]), bound->slots[i]);
    }
    const SQLRETURN rc =
        SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    OdbcCheck(rc, SQL_HANDLE_STMT, statement, "Running a statement");
    return bound;
}

void TOdbcCancelPoint::Enter(SQLHSTMT statement) {
    // A timeout of 0 leaves the statement at the driver's default.
    if (queryTimeout_ > 0)
        SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(queryTimeout_)), 0);
    // The lock guards only the list, since Cancel may run at the same time from another thread.
    std::lock_guard<std::mutex> lock(mutex_);
    active_.push_back(statement);
}

void TOdbcCancelPoint::Leave(SQLHSTMT statement) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = std::find(active_.begin(), active_.end(), statement);
    // A statement not in the list is ignored, so a Leave without a matching Enter does no harm.
    if (at != active_.end()) active_.erase(at);
}

void TOdbcCancelPoint::Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cancelling under the lock means no statement is removed and freed while SQLCancel is called
    // on it.
    for (SQLHSTMT statement : active_) SQLCancel(statement);
}

TOdbcSession::TOdbcSession() = default;

TOdbcSession::~TOdbcSession() { Disconnect(); }

void TOdbcSession::Connect(const TUniConnection& connection) {
    // Reconnecting frees the previous handles first.
    Disconnect();
    // The logged string is built separately from the one given to the driver, with the second
    // argument set to true.
    TLog::GetLogger()->Debug("TOdbcSession.Connect: " + BuildOdbcConnectionString(connection, true));
    const std::string connectionString = BuildOdbcConnectionString(connection, false);
    if (!OdbcOk(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)))
        throw EKalverinError("Cannot allocate the ODBC environment");
    // The result is not checked. ODBC 3 behaviour is requested before any connection handle is
    // allocated from the environment.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    OdbcCheck(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_HANDLE_ENV, env_, "Allocating a connection");
    SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kLoginTimeoutSeconds)), 0);
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    // The snapshot is taken before the login, so the sockets the driver opens during
    // SQLDriverConnect can be told apart.
    const std::vector<TOdbcSockets::TSocket> socketsBefore = TOdbcSockets::Snapshot();
    const TOdbcSecurity security = OdbcSecurity(connection);
    SQLRETURN rc;
    {
        // The scope lives only across the connect call and ends with the block, before EndLogin
        // runs.
        std::optional<TFreeTdsConfigScope> freeTdsChecks;
        if (security.verify && OdbcUsesFreeTds(connection)) freeTdsChecks.emplace(connection, security);
        sockets_.BeginLogin(socketsBefore);
        rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())),
                              static_cast<SQLSMALLINT>(connectionString.size()), out, sizeof out, &outLength,
                              SQL_DRIVER_NOPROMPT);
    }
    // True when Abort shut the login's sockets down while SQLDriverConnect ran.
    const bool stopped = sockets_.EndLogin();
    if (!OdbcOk(rc)) {
        // Diagnostics and SQLSTATE are read before Disconnect, because Disconnect frees the handle
        // that holds them.
        std::string message = OdbcDiagnostics(SQL_HANDLE_DBC, dbc_);
        const bool timedOut = OdbcSqlState(SQL_HANDLE_DBC, dbc_) == "HYT00" ||
                              LowerAscii(message).find("timeout expired") != std::string::npos;
        Disconnect();
        if (message.empty()) message = "Cannot connect to SQL Server " + connection.Server;
        // A server that accepts the connection and then says nothing holds
        // the login until its timeout, or until a stop ends it.
        const std::string where =
            connection.Server + (connection.Port > 0 ? ":" + std::to_string(connection.Port) : "");
        // A stop outranks a timeout: when Abort ended the login, the message says so even if the
        // driver also reported HYT00.
        if (stopped)
            throw EKalverinError("The login to SQL Server " + where +
                                 " stalled: the server stopped answering during the login, and the stop ended it (" +
                                 message + ")");
        if (timedOut)
            message = "The login to SQL Server " + where + " stalled: the server did not finish the login within " +
                      std::to_string(kLoginTimeoutSeconds) + " seconds. Check that " + where +
                      " is a SQL Server that answers (" + message + ")";
        // The drivers seldom say that the TLS handshake was what failed.
        if (security.verify)
            message += " (the server certificate was checked against " +
                       (security.caFile.empty() ? std::string("the system's certificates") : security.caFile) +
                       " and the host name " + (security.hostName.empty() ? connection.Server : security.hostName) +
                       "; a certificate that does not pass is refused)";
        else if (security.encryption == TOdbcSecurity::eRequired)
            message += " (encryption was required; a server that does not offer it is refused)";
        throw EKalverinError(message);
    }
    connected_ = true;
    inTransaction_ = false;
    utf8Text_ = OdbcClientTextIsUtf8(connection);
    rawForms_ = DriverIsFreeTds(dbc_);
    // A server that stops answering fails the statement after the read
    // timeout; TCP keepalive notices a link that died without a word.
    long long timeout = 0;
    // A missing, unreadable or negative ReadTimeout gives 0, meaning no limit. "30" gives 30
    // seconds, and values above INT32_MAX are clamped.
    if (!TryParseInt64(connection.SpecificOptions().Value("ReadTimeout"), timeout) || timeout < 0) timeout = 0;
    cancelPoint_->SetQueryTimeout(static_cast<int>(std::min<long long>(timeout, INT32_MAX)));
    // The sockets are taken after the login, against the same snapshot, so keepalive and Abort
    // find the connection's sockets.
    sockets_.TakeNew(socketsBefore);
    sockets_.KeepAlive();
}

void TOdbcSession::Disconnect() {
    if (dbc_ != SQL_NULL_HDBC) {
        if (connected_) {
            // The rollback is guarded by @@TRANCOUNT, so a transaction the server already ended
            // raises nothing. Its result is not checked.
            if (inTransaction_) {
                TOdbcStatement rollback(dbc_);
                SQLExecDirect(rollback.Handle(),
                              reinterpret_cast<SQLCHAR*>(const_cast<char*>("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION")),
                              SQL_NTS);
            }
            SQLDisconnect(dbc_);
        }
        // The connection handle is freed even when connected_ is false, as after a failed login.
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        dbc_ = SQL_NULL_HDBC;
    }
    if (env_ != SQL_NULL_HENV) {
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        env_ = SQL_NULL_HENV;
    }
    connected_ = false;
    inTransaction_ = false;
    // Clearing the list leaves a later Abort with nothing to shut down.
    sockets_.Clear();
}

std::string TOdbcSession::ServerVersion() const {
    char version[256] = {};
    SQLSMALLINT length = 0;
    OdbcCheck(SQLGetInfo(dbc_, SQL_DBMS_VER, version, sizeof version, &length), SQL_HANDLE_DBC, dbc_,
              "Reading the server version");
    // The version text is built from the NUL-terminated buffer that SQLGetInfo filled.
    return version;
}

long long TOdbcSession::Execute(const std::string& sql, const TUniParams& params) {
    TOdbcStatement statement(dbc_);
    // The guard is declared after statement, so it is destroyed first. Leave therefore removes the
    // handle from the cancel list before TOdbcStatement frees it, even when a call below throws.
    struct TActive {
        TOdbcCancelPoint& point;
        SQLHSTMT handle;
        ~TActive() { point.Leave(handle); }
    } active{*cancelPoint_, statement.Handle()};
    cancelPoint_->Enter(statement.Handle());
    // bound stays alive until the function returns, which covers the reads of the results below.
    auto bound = OdbcExecute(statement.Handle(), sql, params);
    long long affected = -1;
    // A batch reports one count per statement; drain them all so that an
    // error in a later statement is raised too.
    for (;;) {
        SQLLEN rows = -1;
        // The last non-negative count wins: counts 3 then 5 give 5, while 3 then -1 (as for a
        // SELECT) keep 3.
        if (OdbcOk(SQLRowCount(statement.Handle(), &rows)) && rows >= 0) affected = rows;
        const SQLRETURN rc = SQLMoreResults(statement.Handle());
        if (rc == SQL_NO_DATA) break;
        // Throws on the first failing result; SQL_NO_DATA ends the loop.
        statement.Check(rc, "Reading the results");
    }
    return affected;
}

std::unique_ptr<TUniDriverCursor> TOdbcSession::Open(const std::string& sql, const TUniParams& params, int fetchRows) {
    // The cursor gets the shared cancel point, so its statements join the same list that Cancel
    // walks.
    return std::make_unique<TOdbcCursor>(dbc_, sql, params, fetchRows, cancelPoint_, utf8Text_, rawForms_);
}

// Transactions are explicit statements: every SQL Server speaks them, while
// the driver's implicit-transaction mode depends on the server honouring
// SET IMPLICIT_TRANSACTIONS.
void TOdbcSession::StartTransaction() {
    // Nested transactions are refused. The flag is set only after BEGIN TRANSACTION has run
    // without throwing.
    if (inTransaction_) throw EKalverinError("A transaction is already active");
    Execute("BEGIN TRANSACTION", {});
    inTransaction_ = true;
}

void TOdbcSession::EndTransaction(SQLSMALLINT completion) {
    if (!inTransaction_) throw EKalverinError("No transaction is active");
    // The flag is cleared before the statement runs, so a failing COMMIT or ROLLBACK still leaves
    // the session outside a transaction and Disconnect sends no rollback.
    inTransaction_ = false;
    // Any completion other than SQL_COMMIT rolls back.
    Execute(completion == SQL_COMMIT ? "COMMIT TRANSACTION" : "ROLLBACK TRANSACTION", {});
}

void TOdbcSession::Commit() { EndTransaction(SQL_COMMIT); }
void TOdbcSession::Rollback() { EndTransaction(SQL_ROLLBACK); }

}  // namespace kalverin
