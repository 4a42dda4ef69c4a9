/*
 * Runs SQL on DBF tables through a direct connector that Connect makes once and keeps; Database
 * throws until the connector exists. Execute catches BEGIN, COMMIT and ROLLBACK texts and runs
 * them as the connection's own transaction calls. Any other text gets the new-table options and
 * goes to a direct command. Open sends table statements through Execute, tries a whole-table scan
 * for parameterless queries and otherwise wraps a prepared statement in a record set. A scoped
 * guard asks the database to release idle tables when each statement ends.
 */
#include "dbf/sql/DBFConnection.h"

#include <sqlite3.h>

#include <algorithm>
#include <exception>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/formats/DBFWarnings.h"
#include "dbf/sql/DBFDirectCommand.h"
#include "dbf/sql/DBFDirectConnector.h"
#include "dbf/sql/DBFDirectRecordSet.h"
#include "dbf/sql/DBFTableScan.h"
#include "dbf/sql/DBFMetaData.h"
#include "dbf/sql/DBFPreparedStatement.h"
#include "dbf/sql/DBFSQLLexer.h"

namespace kalverin {

namespace {

// None sends the statement on to the command parser; the other three run as the connection's own
// transaction calls.
enum class TTransactionWord { None, Begin, Commit, Rollback };

// BEGIN [TRANSACTION], COMMIT / END [TRANSACTION], ROLLBACK [TRANSACTION]:
// statements that drive the connection's own transaction.
TTransactionWord TransactionStatement(const std::string& sql) {
    // Only the first token decides: anything but a word, or a word other than BEGIN, COMMIT, END
    // or ROLLBACK, makes an ordinary statement.
    TDBFSQLLexer lexer(sql);
    const TDBFToken first = lexer.Next();
    if (first.Kind != TDBFTokenKind::Word) return TTransactionWord::None;
    TTransactionWord word = TTransactionWord::None;
    if (SameText(first.Text, "BEGIN")) word = TTransactionWord::Begin;
    else if (SameText(first.Text, "COMMIT") || SameText(first.Text, "END")) word = TTransactionWord::Commit;
    else if (SameText(first.Text, "ROLLBACK")) word = TTransactionWord::Rollback;
    else return TTransactionWord::None;
    // An optional TRANSACTION or WORK and trailing semicolons may follow, and anything else makes
    // it ordinary: "COMMIT WORK;;" is Commit, while "END IF" or "BEGIN x" go to the engine.
    TDBFToken next = lexer.Next();
    if (next.Kind == TDBFTokenKind::Word && (SameText(next.Text, "TRANSACTION") || SameText(next.Text, "WORK")))
        next = lexer.Next();
    while (next.IsSymbol(';')) next = lexer.Next();
    return next.IsEnd() ? word : TTransactionWord::None;
}

}  // namespace

TDBFConnection::TDBFConnection() = default;

TDBFConnection::~TDBFConnection() {
    try {
        Disconnect();
    } catch (...) {
        // Closing flushes the tables; a destructor cannot report it.
    }
}

void TDBFConnection::Connect() {
    // Fails before making a connector when Direct is off; the connector is made once and reused by
    // later Connect calls.
    if (!options_.Direct)
        throw EKalverinError("DBF connections need the option Direct=True: the direct engine is the only one");
    CheckDBFFormat(options_.DBFFormat);
    if (!connector_) connector_ = std::make_unique<TDBFDirectConnector>();
    connector_->Connect(options_.Database, options_.CodePage, options_.DBFFormat);
}

void TDBFConnection::Disconnect() {
    if (connector_) connector_->Disconnect();
}

bool TDBFConnection::Connected() const { return connector_ && connector_->Connected(); }

std::string TDBFConnection::ServerVersion() const { return "direct access"; }

TDBFValueChanges TDBFConnection::ValueChanges() const {
    // Gives an empty set when not connected instead of the error Database would throw.
    return Connected() ? Database().ValueChanges() : TDBFValueChanges{};
}

TDBFDatabase& TDBFConnection::Database() const {
    if (!connector_) throw EKalverinError("Connection is not open");
    return connector_->Database();
}

namespace {

// Closes the tables after a statement when nothing else holds them.
class TReleaseAfterStatement {
public:
    explicit TReleaseAfterStatement(TDBFDatabase& database) : database_(database) {}
    // noexcept(false) lets a release failure after a successful statement reach the caller. During
    // unwinding that failure is only warned, since a second exception leaving a destructor would
    // end the program.
    ~TReleaseAfterStatement() noexcept(false) {
        // After a failed statement its own error is the one to report.
        if (std::uncaught_exceptions() > exceptions_) {
            try {
                database_.ReleaseIdleTables();
            } catch (...) {
                DBFWarningOfCaught("Tables could not be closed after a failed statement");
            }
            return;
        }
        database_.ReleaseIdleTables();
    }

private:
    TDBFDatabase& database_;
    int exceptions_ = std::uncaught_exceptions();
};

}  // namespace

long long TDBFConnection::Execute(const std::string& sql, const TDBFParams& params) {
    rowsAffected_ = 0;
    TDBFDatabase& database = Database();
    // Made before the transaction check, so BEGIN, COMMIT and ROLLBACK statements also release
    // tables on the way out.
    TReleaseAfterStatement release(database);
    database.ResetValueChanges();
    switch (TransactionStatement(sql)) {
        case TTransactionWord::Begin: StartTransaction(); return 0;
        case TTransactionWord::Commit: Commit(); return 0;
        case TTransactionWord::Rollback: Rollback(); return 0;
        case TTransactionWord::None: break;
    }
    // Applied on every statement, so changed options reach the next new table without
    // reconnecting.
    database.SetNewTableFormat(options_.DBFFormat);
    database.SetNewIndexType(options_.IndexFiles);
    database.SetLowerCaseFileNames(options_.LowerCaseFileNames);
    TDBFDirectCommand command(&database);
    command.ParseSQL(sql);
    rowsAffected_ = command.Execute(params);
    return rowsAffected_;
}

std::unique_ptr<TDBFCursor> TDBFConnection::Open(const std::string& sql, const TDBFParams& params) {
    TDBFDatabase& database = Database();
    // The cursor made here holds the tables until it is freed.
    TReleaseAfterStatement release(database);
    TDBFDirectCommand command(&database);
    command.ParseSQL(sql);
    // Table statements run through Execute, which parses them again under its own guard, and yield
    // an empty cursor with no columns.
    if (command.IsTableAction()) {
        Execute(sql, params);
        return std::make_unique<TDBFMemoryCursor>(std::vector<TDBFColumn>{}, std::vector<std::vector<TVirtualValue>>{});
    }
    // A whole table's fields, read straight from the file.
    if (params.empty())
        if (auto scan = TDBFTableScan::TryOpen(database, sql)) return scan;
    // When there are parameters, or TryOpen gives null, a record set over a prepared statement is
    // used.
    return std::make_unique<TDBFDirectRecordSet>(database, database.Prepare(sql, params));
}

std::unique_ptr<TDBFPreparedStatement> TDBFConnection::Prepare(const std::string& sql) {
    TDBFDatabase& database = Database();
    TDBFDirectCommand command(&database);
    command.ParseSQL(sql);
    // Parsing here only rejects table statements; the prepared statement is made from the text and
    // holds no release guard.
    if (command.IsTableAction()) throw EKalverinError("Table statements cannot be prepared; run them with Execute");
    return std::make_unique<TDBFPreparedStatement>(database, sql);
}

int64_t TDBFConnection::LastAutoIncValue() const {
    return connector_ && connector_->Connected() ? Database().LastAutoIncValue() : 0;
}

void TDBFConnection::StartTransaction() { Database().StartTransaction(); }
void TDBFConnection::Commit() {
    // Idle tables are released only after a successful commit, while Rollback's guard releases
    // them also when the rollback throws.
    Database().Commit();
    Database().ReleaseIdleTables();
}

void TDBFConnection::Rollback() {
    TReleaseAfterStatement release(Database());
    Database().Rollback();
}
bool TDBFConnection::InTransaction() const { return Connected() && Database().InTransaction(); }

std::unique_ptr<TDBFCursor> TDBFConnection::GetMetaData(const std::string& kind, const TNameValueList& restrictions) {
    return TDBFMetaData(Database()).Get(kind, restrictions);
}

std::vector<std::string> TDBFConnection::TableNames() const {
    std::vector<std::string> names = Database().TableNames();
    // Sorted by ASCII upper case, so "b", "A" give "A", "b"; std::sort is not stable, so names
    // equal in upper case may come in either order.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return UpperAscii(a) < UpperAscii(b); });
    return names;
}

}  // namespace kalverin
