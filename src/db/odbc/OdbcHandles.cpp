/*
 * Turns ODBC return codes into exceptions and owns statement handles. It reads a handle's
 * diagnostic records for the message and the first SQLSTATE to choose the exception type.
 * OdbcCheck is the centre: callers pass each SQLRETURN with the handle it came from. HYT00 and
 * HY008 become EStatementCancelled, and other failures become EKalverinError.
 */
#include "db/odbc/OdbcHandles.h"

#include "base/Error.h"
#include "base/TextUtil.h"
#include "db/UniDriver.h"

namespace kalverin {

namespace {
// "[FreeTDS][SQL Server]Login failed" -> "Login failed".
std::string StripVendorPrefixes(std::string text) {
    // Removes leading bracket groups one at a time: "[A][B]text" loses "[A]", then "[B]". An
    // opening bracket with no closing one stops the loop and leaves the text as it is.
    while (!text.empty() && text[0] == '[') {
        const size_t end = text.find(']');
        if (end == std::string::npos) break;
        text.erase(0, end + 1);
    }
    return text;
}
}  // namespace

std::string OdbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::string result;
    // Records are numbered from 1. The loop ends at the first SQLGetDiagRec call that is not a
    // success, such as SQL_NO_DATA after the last record.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER nativeError = 0;
        SQLCHAR message[4096] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc =
            SQLGetDiagRec(handleType, handle, record, state, &nativeError, message, sizeof message, &length);
        if (!OdbcOk(rc)) break;
        std::string text = StripVendorPrefixes(reinterpret_cast<char*>(message));
        if (text.empty()) continue;
        // The check is a substring search, so a record whose text already appears anywhere in the
        // joined result is dropped as well.
        if (result.find(text) != std::string::npos) continue;  // drivers repeat some records
        if (!result.empty()) result += CRLF;
        result += text;
    }
    return result;
}

std::string OdbcSqlState(SQLSMALLINT handleType, SQLHANDLE handle) {
    SQLCHAR state[6] = {};
    SQLINTEGER nativeError = 0;
    // Only the SQLSTATE is wanted, so the message buffer is small. A truncated message still
    // returns success with info.
    SQLCHAR message[16] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRec(handleType, handle, 1, state, &nativeError, message, sizeof message, &length);
    return OdbcOk(rc) || rc == SQL_SUCCESS_WITH_INFO ? std::string(reinterpret_cast<char*>(state)) : std::string();
}

void OdbcCheck(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* what) {
    // SQL_NO_DATA counts as success here, so a statement with nothing to report does not throw.
    if (OdbcOk(rc) || rc == SQL_NO_DATA) return;
    std::string message = handle ? OdbcDiagnostics(handleType, handle) : std::string();
    if (message.empty()) message = std::string(what) + " failed";
    // The SQLSTATE is read only for statement handles. For other handle types it stays empty and
    // the failure falls through to EKalverinError.
    const std::string state = handle && handleType == SQL_HANDLE_STMT ? OdbcSqlState(handleType, handle) : "";
    if (state == "HYT00") {
        // The driver cancels a statement whose server stays silent past the
        // read timeout; its own words ("Operation was cancelled") would read
        // like a stop.
        SQLULEN seconds = 0;
        // The seconds in the message are the statement's own timeout, as TOdbcCancelPoint::Enter
        // set it.
        SQLGetStmtAttr(handle, SQL_ATTR_QUERY_TIMEOUT, &seconds, 0, nullptr);
        throw EStatementCancelled("The server sent nothing for " + std::to_string(seconds) +
                                  " seconds (the read timeout, mssql_timeout): the statement was cancelled");
    }
    if (state == "HY008") throw EStatementCancelled(message);
    throw EKalverinError(message);
}

TOdbcStatement::TOdbcStatement(SQLHDBC connection) {
    // The diagnostics come from the connection handle, since no statement handle exists when the
    // allocation fails.
    OdbcCheck(SQLAllocHandle(SQL_HANDLE_STMT, connection, &handle_), SQL_HANDLE_DBC, connection,
              "Allocating a statement");
}

TOdbcStatement::~TOdbcStatement() {
    if (handle_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, handle_);
}

}  // namespace kalverin
