#include "OdbcClient.h"

#include <cstdio>
#include <cstring>

namespace kalverin::test {

TOdbcClient::TOdbcClient(int port, const std::string& user, const std::string& password, const std::string& database) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    // ODBC requires the version attribute before a connection handle can be allocated from the
    // environment.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    // The values go into the string as given. ClientCharset=UTF-8 asks FreeTDS to exchange text as
    // UTF-8.
    const std::string text = "DRIVER=FreeTDS;SERVER=127.0.0.1;PORT=" + std::to_string(port) + ";UID=" + user +
                             ";PWD=" + password + ";DATABASE=" + database + ";TDS_Version=7.4;ClientCharset=UTF-8";
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    // SQL_DRIVER_NOPROMPT with no window means a missing or bad value fails at once instead of
    // opening a dialog.
    Check(SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS, out,
                           sizeof out, &outLength, SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc_);
    // Allocated once here and reused by every method below.
    Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_HANDLE_DBC, dbc_);
}

// Each handle is freed only if it was allocated, children before parents; the connection is
// disconnected before its handle is freed.
TOdbcClient::~TOdbcClient() {
    if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    if (dbc_ != SQL_NULL_HDBC) {
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

void TOdbcClient::Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
    // SQL_NO_DATA passes as well, so callers that need to tell it apart test the return code
    // before calling Check.
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA) return;
    TOdbcError error;
    SQLCHAR state[6] = {};
    SQLCHAR message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // Reads records 1, 2, … until SQLGetDiagRec stops succeeding. The SQLSTATE (5 characters plus
    // terminator) comes from the first record, and the messages are joined line by line.
    for (SQLSMALLINT k = 1;
         SQL_SUCCEEDED(SQLGetDiagRec(type, handle, k, state, &native, message, sizeof message, &length)); ++k) {
        if (error.state.empty()) error.state = reinterpret_cast<char*>(state);
        error.message += reinterpret_cast<char*>(message);
        error.message += "\n";
    }
    // With no record at all, the message names the bare return code, for example -1 for SQL_ERROR.
    if (error.state.empty()) error.message = "ODBC call failed with " + std::to_string(rc);
    throw error;
}

void TOdbcClient::Bind(const std::vector<TParam>& params) {
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    // ODBC keeps the data and indicator addresses until the statement executes. The copies and the
    // stamps_ and indicators_ vectors are therefore sized before the loop and never resized during
    // it, so their addresses stay valid after Bind returns.
    bound_ = params;
    stamps_.assign(params.size(), SQL_TIMESTAMP_STRUCT{});
    indicators_.assign(params.size(), 0);
    for (size_t k = 0; k < bound_.size(); ++k) {
        TParam& p = bound_[k];
        SQLLEN& ind = indicators_[k];
        const auto number = static_cast<SQLUSMALLINT>(k + 1);
        SQLRETURN rc = SQL_SUCCESS;
        switch (p.kind) {
            case TParam::EKind::Text:
                // The indicator carries the byte length, so the text needs no terminator. It is
                // sent as char data to a wide varchar column, leaving the conversion to the
                // driver.
                ind = static_cast<SQLLEN>(p.text.size());
                rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_WVARCHAR, p.text.size() + 1, 0,
                                      p.text.data(), ind, &ind);
                break;
            case TParam::EKind::Binary:
                ind = static_cast<SQLLEN>(p.text.size());
                rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, p.text.size() + 1, 0,
                                      p.text.data(), ind, &ind);
                break;
            case TParam::EKind::Integer:
                rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &p.integer, 0,
                                      nullptr);
                break;
            case TParam::EKind::Double:
                rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &p.real, 0,
                                      nullptr);
                break;
            case TParam::EKind::Timestamp: {
                SQL_TIMESTAMP_STRUCT& ts = stamps_[k];
                unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
                // Reads "YYYY-MM-DD hh:mm:ss.mmm"; fields that sscanf does not reach stay 0.
                std::sscanf(p.text.c_str(), "%u-%u-%u %u:%u:%u.%u", &y, &mo, &d, &h, &mi, &s, &ms);
                ts.year = static_cast<SQLSMALLINT>(y);
                ts.month = static_cast<SQLUSMALLINT>(mo);
                ts.day = static_cast<SQLUSMALLINT>(d);
                ts.hour = static_cast<SQLUSMALLINT>(h);
                ts.minute = static_cast<SQLUSMALLINT>(mi);
                ts.second = static_cast<SQLUSMALLINT>(s);
                // The fraction is in nanoseconds: ".250" gives 250 × 1000000 = 250000000.
                ts.fraction = ms * 1000000u;
                // Size 23 with 3 digits matches the 23 characters of "YYYY-MM-DD hh:mm:ss.fff".
                rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3,
                                      &ts, 0, nullptr);
                break;
            }
            case TParam::EKind::Typed:
                ind = static_cast<SQLLEN>(p.text.size());
                // The caller picks the SQL type, size and digits; the value is sent as char data.
                rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_CHAR, p.sqlType, p.size, p.digits,
                                      p.text.data(), ind, &ind);
                break;
            case TParam::EKind::Null:
                ind = SQL_NULL_DATA;
                // Only the indicator matters here: SQL_NULL_DATA sends NULL, so there is no
                // buffer.
                rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, &ind);
                break;
        }
        // The first binding that fails throws, leaving the earlier ones bound.
        Check(rc, SQL_HANDLE_STMT, stmt_);
    }
}

void TOdbcClient::ExecDirect(const std::string& sql, const std::vector<TParam>& params) {
    // SQL_CLOSE drops any unread results of the previous statement so the handle can run again.
    SQLFreeStmt(stmt_, SQL_CLOSE);
    Bind(params);
    Check(SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS), SQL_HANDLE_STMT,
          stmt_);
}

void TOdbcClient::Prepare(const std::string& sql) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    // Binds nothing; each Execute binds its own parameters.
    Check(SQLPrepare(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS), SQL_HANDLE_STMT,
          stmt_);
}

void TOdbcClient::Execute(const std::vector<TParam>& params) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    Bind(params);
    Check(SQLExecute(stmt_), SQL_HANDLE_STMT, stmt_);
}

std::vector<TOdbcColumn> TOdbcClient::Columns() {
    SQLSMALLINT count = 0;
    Check(SQLNumResultCols(stmt_, &count), SQL_HANDLE_STMT, stmt_);
    // A statement without a result set gives a count of 0 and an empty vector. Names longer than
    // the 256-byte buffer are cut short.
    std::vector<TOdbcColumn> columns(static_cast<size_t>(count));
    for (SQLSMALLINT k = 0; k < count; ++k) {
        TOdbcColumn& c = columns[static_cast<size_t>(k)];
        SQLCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        Check(SQLDescribeCol(stmt_, static_cast<SQLUSMALLINT>(k + 1), name, sizeof name, &nameLength, &c.sqlType,
                             &c.size, &c.digits, &c.nullable),
              SQL_HANDLE_STMT, stmt_);
        c.name = reinterpret_cast<char*>(name);
    }
    return columns;
}

// Fetches in blocks of arraySize rows bound by column, each cell in a 4096-byte char slot. Longer
// values come back cut short with SQL_SUCCESS_WITH_INFO, which Check accepts. For example, 25 rows
// with arraySize 10 push 10, 10 and 5 into `batches`.
std::vector<TOdbcRow> TOdbcClient::FetchAll(size_t arraySize, std::vector<size_t>* batches) {
    const size_t columns = Columns().size();
    constexpr SQLLEN kWidth = 4096;
    std::vector<std::vector<char>> buffers(columns, std::vector<char>(arraySize * kWidth));
    std::vector<std::vector<SQLLEN>> lengths(columns, std::vector<SQLLEN>(arraySize));
    SQLULEN fetched = 0;
    Check(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0),
          SQL_HANDLE_STMT, stmt_);
    Check(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(arraySize), 0), SQL_HANDLE_STMT,
          stmt_);
    Check(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_HANDLE_STMT, stmt_);
    for (size_t c = 0; c < columns; ++c)
        Check(SQLBindCol(stmt_, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, buffers[c].data(), kWidth,
                         lengths[c].data()),
              SQL_HANDLE_STMT, stmt_);
    std::vector<TOdbcRow> rows;
    for (;;) {
        const SQLRETURN rc = SQLFetch(stmt_);
        if (rc == SQL_NO_DATA) break;
        Check(rc, SQL_HANDLE_STMT, stmt_);
        if (batches) batches->push_back(fetched);
        for (size_t r = 0; r < fetched; ++r) {
            TOdbcRow row(columns);
            for (size_t c = 0; c < columns; ++c) {
                const SQLLEN len = lengths[c][r];
                // A cell left as nullopt marks NULL; any other value is read up to its terminator.
                if (len != SQL_NULL_DATA) row[c] = std::string(&buffers[c][r * kWidth]);
            }
            rows.push_back(std::move(row));
        }
    }
    // Unbinding and resetting the array size and rows-fetched pointer keep the handle from
    // pointing at the local buffers and at `fetched` after return.
    SQLFreeStmt(stmt_, SQL_UNBIND);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    return rows;
}

// One line per row, cells joined by single spaces, with NULL written for null cells; rows are
// fetched ten at a time.
std::vector<std::string> TOdbcClient::Lines(const std::string& sql) {
    ExecDirect(sql);
    std::vector<std::string> lines;
    for (const TOdbcRow& row : FetchAll(10)) {
        std::string line;
        for (const auto& cell : row) line += (line.empty() ? "" : " ") + cell.value_or("NULL");
        lines.push_back(line);
    }
    return lines;
}

long long TOdbcClient::RowCount() {
    SQLLEN rows = -1;
    // Rows affected by the last statement; drivers report -1 where the count is not known.
    Check(SQLRowCount(stmt_, &rows), SQL_HANDLE_STMT, stmt_);
    return rows;
}

// The table name is the only filter, with catalog and schema left null; `type` is used only by
// TypeInfo. The result is read afterwards with FetchAll or Lines.
void TOdbcClient::Catalog(ECatalog call, const std::string& table, SQLSMALLINT type) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    auto* name = reinterpret_cast<SQLCHAR*>(const_cast<char*>(table.c_str()));
    SQLRETURN rc = SQL_SUCCESS;
    switch (call) {
        case ECatalog::Tables: rc = SQLTables(stmt_, nullptr, 0, nullptr, 0, name, SQL_NTS, nullptr, 0); break;
        case ECatalog::Columns: rc = SQLColumns(stmt_, nullptr, 0, nullptr, 0, name, SQL_NTS, nullptr, 0); break;
        case ECatalog::PrimaryKeys: rc = SQLPrimaryKeys(stmt_, nullptr, 0, nullptr, 0, name, SQL_NTS); break;
        case ECatalog::Statistics:
            rc = SQLStatistics(stmt_, nullptr, 0, nullptr, 0, name, SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
            break;
        case ECatalog::SpecialColumns:
            // Asks for the best row identifier valid for the session, including nullable columns.
            rc = SQLSpecialColumns(stmt_, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, name, SQL_NTS, SQL_SCOPE_SESSION,
                                   SQL_NULLABLE);
            break;
        case ECatalog::TypeInfo: rc = SQLGetTypeInfo(stmt_, type); break;
    }
    Check(rc, SQL_HANDLE_STMT, stmt_);
}

bool TOdbcClient::MoreResults() {
    const SQLRETURN rc = SQLMoreResults(stmt_);
    // False once no further result set is left; otherwise the handle is positioned on the next
    // one.
    if (rc == SQL_NO_DATA) return false;
    Check(rc, SQL_HANDLE_STMT, stmt_);
    return true;
}

// Discards unread results without checking the return code.
void TOdbcClient::CloseCursor() { SQLFreeStmt(stmt_, SQL_CLOSE); }

void TOdbcClient::SetAutoCommit(bool on) {
    // With autocommit off, changes wait for EndTransaction.
    Check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                            reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
          SQL_HANDLE_DBC, dbc_);
}

void TOdbcClient::EndTransaction(bool commit) {
    Check(SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_HANDLE_DBC, dbc_);
}

}  // namespace kalverin::test
