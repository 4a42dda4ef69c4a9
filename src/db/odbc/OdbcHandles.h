#pragma once
// Small helpers over the ODBC C interface: diagnostics turned into errors, and
// owning wrappers of environment, connection and statement handles.

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace kalverin {

// The diagnostic messages of a handle, without the driver's "[vendor][component]"
// prefixes, joined by CR LF.
std::string OdbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);
// The SQLSTATE of the first diagnostic record, or an empty text.
std::string OdbcSqlState(SQLSMALLINT handleType, SQLHANDLE handle);

// Raises an EKalverinError with the handle's messages when `rc` is an error.
void OdbcCheck(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* what);

inline bool OdbcOk(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// A statement handle that frees itself.
class TOdbcStatement {
public:
    explicit TOdbcStatement(SQLHDBC connection);
    ~TOdbcStatement();
    TOdbcStatement(const TOdbcStatement&) = delete;
    TOdbcStatement& operator=(const TOdbcStatement&) = delete;
    SQLHSTMT Handle() const { return handle_; }
    void Check(SQLRETURN rc, const char* what) const { OdbcCheck(rc, SQL_HANDLE_STMT, handle_, what); }

private:
    SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

}  // namespace kalverin
