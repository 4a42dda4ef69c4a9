#pragma once
// TOdbcSession: the SQL Server driver session, one ODBC connection through
// unixODBC (the FreeTDS driver unless another driver or a DSN is named).

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/UniDriver.h"
#include "db/odbc/OdbcHandles.h"
#include "db/odbc/OdbcSockets.h"

namespace kalverin {

// The statements a session has running at the moment (an open cursor and
// a statement run beside it, such as a row count while the rows are read),
// so that another thread can cancel them all. Shared by the session and its
// cursors.
class TOdbcCancelPoint {
public:
    // Also gives the statement the session's read timeout.
    void Enter(SQLHSTMT statement);
    void Leave(SQLHSTMT statement);
    void Cancel();
    // Seconds a statement waits for the server without a byte; 0: no limit.
    void SetQueryTimeout(int seconds) { queryTimeout_ = seconds; }

private:
    int queryTimeout_ = 0;
    std::mutex mutex_;
    std::vector<SQLHSTMT> active_;
};

class TOdbcSession : public TUniDriverSession {
public:
    // How long a login may take before the driver gives it up.
    static constexpr int kLoginTimeoutSeconds = 15;

    TOdbcSession();
    ~TOdbcSession() override;

    void Connect(const TUniConnection& connection) override;
    void Disconnect() override;
    bool Connected() const override { return connected_; }
    std::string ServerVersion() const override;
    long long Execute(const std::string& sql, const TUniParams& params) override;
    std::unique_ptr<TUniDriverCursor> Open(const std::string& sql, const TUniParams& params, int fetchRows) override;
    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;
    bool InTransaction() const override { return inTransaction_; }
    void Cancel() override { cancelPoint_->Cancel(); }
    // Shuts the connection's sockets down, for a driver that does not return
    // from a cancel: the blocked call then fails and the connection is lost.
    void Abort() override { sockets_.Shutdown(); }

    SQLHDBC Handle() const { return dbc_; }

private:
    void EndTransaction(SQLSMALLINT completion);

    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
    bool inTransaction_ = false;
    // The driver gives text as UTF-8, so Unicode columns may be read as UTF-16
    // and converted here (cheaper than the driver's own conversion).
    bool utf8Text_ = false;
    // The driver is FreeTDS, whose raw forms of fixed-size values the cursor
    // decodes itself (cheaper than the driver's conversion of every cell).
    bool rawForms_ = false;
    std::shared_ptr<TOdbcCancelPoint> cancelPoint_ = std::make_shared<TOdbcCancelPoint>();
    TOdbcSockets sockets_;
};

// Values of the parameters as the driver reads them during execution.
class TOdbcBoundParams {
public:
    struct Slot {
        std::string text;
        long long integer = 0;
        double number = 0;
        SQLLEN indicator = 0;
    };
    std::vector<Slot> slots;
};

// Prepares the statement's text (named parameters become "?"), binds the
// parameters and runs it. The parameter buffers must outlive the execution,
// so they are kept by the returned holder.
std::unique_ptr<TOdbcBoundParams> OdbcExecute(SQLHSTMT statement, const std::string& sql, const TUniParams& params);

}  // namespace kalverin
