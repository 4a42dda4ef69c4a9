#pragma once
// A thin client over the ODBC API (unixODBC with FreeTDS's driver) for the
// test server's tests: connect, run or prepare statements with bound
// parameters, and fetch results in row arrays as text.

#include <sql.h>
#include <sqlext.h>

#include <optional>
#include <string>
#include <vector>

namespace kalverin::test {

// One fetched value as text; empty optional for NULL.
using TOdbcRow = std::vector<std::optional<std::string>>;

struct TOdbcColumn {
    std::string name;
    SQLSMALLINT sqlType = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
};

// An ODBC failure: the SQLSTATE and the driver's message.
struct TOdbcError {
    std::string state;
    std::string message;
};

class TOdbcClient {
public:
    TOdbcClient(int port, const std::string& user, const std::string& password, const std::string& database);
    ~TOdbcClient();
    TOdbcClient(const TOdbcClient&) = delete;
    TOdbcClient& operator=(const TOdbcClient&) = delete;

    // Values to bind before running: text (SQL_WVARCHAR), integer, double,
    // binary, a timestamp "YYYY-MM-DD hh:mm:ss.fff", NULL, or text that the
    // driver converts to a given SQL type (column size and digits as for
    // SQLBindParameter).
    struct TParam {
        enum class EKind { Text, Integer, Double, Binary, Timestamp, Null, Typed } kind = EKind::Null;
        std::string text;
        long long integer = 0;
        double real = 0;
        SQLSMALLINT sqlType = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
    };
    static TParam Text(std::string v) {
        TParam p;
        p.kind = TParam::EKind::Text;
        p.text = std::move(v);
        return p;
    }
    static TParam Int(long long v) {
        TParam p;
        p.kind = TParam::EKind::Integer;
        p.integer = v;
        return p;
    }
    static TParam Double(double v) {
        TParam p;
        p.kind = TParam::EKind::Double;
        p.real = v;
        return p;
    }
    static TParam Binary(std::string v) {
        TParam p;
        p.kind = TParam::EKind::Binary;
        p.text = std::move(v);
        return p;
    }
    static TParam Timestamp(std::string v) {
        TParam p;
        p.kind = TParam::EKind::Timestamp;
        p.text = std::move(v);
        return p;
    }
    static TParam Null() { return {}; }
    static TParam Typed(SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits, std::string text) {
        TParam p;
        p.kind = TParam::EKind::Typed;
        p.sqlType = sqlType;
        p.size = size;
        p.digits = digits;
        p.text = std::move(text);
        return p;
    }

    // SQLExecDirect with parameters; throws TOdbcError.
    void ExecDirect(const std::string& sql, const std::vector<TParam>& params = {});
    // SQLPrepare once, then Execute as often as needed.
    void Prepare(const std::string& sql);
    void Execute(const std::vector<TParam>& params = {});
    // The current result's columns (SQLNumResultCols, SQLDescribeCol).
    std::vector<TOdbcColumn> Columns();
    // Fetches the rest of the current result `arraySize` rows at a time with
    // column-wise bound text buffers; `batches` receives the row count of
    // each fetch.
    std::vector<TOdbcRow> FetchAll(size_t arraySize, std::vector<size_t>* batches = nullptr);
    // Runs `sql` and fetches its result: each row as its cells joined by
    // blanks, NULL as "NULL".
    std::vector<std::string> Lines(const std::string& sql);
    long long RowCount();
    // The driver's catalogue functions on one table (SQLTables, SQLColumns,
    // SQLPrimaryKeys, SQLStatistics, SQLSpecialColumns) and SQLGetTypeInfo
    // (`table` unused, `type` the SQL type asked for); read the result with
    // FetchAll.
    enum class ECatalog { Tables, Columns, PrimaryKeys, Statistics, SpecialColumns, TypeInfo };
    void Catalog(ECatalog call, const std::string& table, SQLSMALLINT type = SQL_ALL_TYPES);
    bool MoreResults();
    void CloseCursor();
    void SetAutoCommit(bool on);
    void EndTransaction(bool commit);

private:
    void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle);
    void Bind(const std::vector<TParam>& params);

    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
    // Parameter buffers stay alive until the statement ran.
    std::vector<TParam> bound_;
    std::vector<SQL_TIMESTAMP_STRUCT> stamps_;
    std::vector<SQLLEN> indicators_;
};

}  // namespace kalverin::test
