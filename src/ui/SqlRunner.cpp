/*
 * Runs a SQL window's work in the worker thread. Run takes the connection's mutex into lock_, then
 * either executes a script statement by statement or opens a query and reads its first block.
 * While a result set stays open, lock_ and query_ are kept. FetchMore then hands out rows block by
 * block and reads the next block ahead into ahead_. ReleaseConnection drops both once the rows
 * end, the run fails or no result set came back. Stop sets stop_, which every loop checks, and
 * sends a cancel only while busy_ marks a call in progress.
 */
#include "ui/SqlRunner.h"

#include "base/TextUtil.h"
#include "db/SqlText.h"
#include "db/UniConnection.h"
#include "db/UniQuery.h"
#include "ui/ConnectionGuard.h"

namespace kalverin {

namespace {

// Marks the runner busy for the length of one call.
class TBusy {
public:
    // busy_ tells Stop whether a call is in progress, so the connection's Cancel is sent only
    // then; the destructor clears the flag however the call ends, exceptions included.
    explicit TBusy(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
    ~TBusy() { flag_ = false; }

private:
    std::atomic<bool>& flag_;
};

}  // namespace

TSqlRunner::TSqlRunner(TUniConnection* connection) : connection_(connection) {
    qRegisterMetaType<TRowBlock>("kalverin::TRowBlock");
    qRegisterMetaType<TColumnList>("kalverin::TColumnList");
}

TSqlRunner::~TSqlRunner() { CloseResult(); }

void TSqlRunner::Stop() {
    stop_ = true;
    if (busy_) connection_->Cancel();
}

void TSqlRunner::ReleaseConnection() {
    if (query_) {
        try {
            query_->Close();
        } catch (...) {
            // Closing after a cancel may report the cancel once more.
        }
        query_.reset();
    }
    // Safe to call more than once: the query is reset and the lock given up only while they are
    // still held, which the several end paths rely on.
    if (lock_.owns_lock()) lock_.unlock();
}

void TSqlRunner::CloseResult() {
    ahead_.reset();
    ReleaseConnection();
}

void TSqlRunner::Run(const QString& text, bool asQuery, bool countRecords) {
    TBusy busy(busy_);
    // The previous result and its lock go first, so that taking the connection's mutex again below
    // does not wait on a lock this thread still holds.
    CloseResult();
    stop_ = false;
    timer_.start();
    lock_ = std::unique_lock<std::mutex>(ConnectionMutex(connection_));
    const std::string sql = text.toStdString();
    if (asQuery) RunQuery(sql, countRecords);
    else RunScript(sql);
}

void TSqlRunner::RunScript(const std::string& text) {
    long long total = 0;
    for (const auto& statement : SplitSqlStatements(text)) {
        if (stop_) break;
        try {
            const long long affected = connection_->ExecSQL(statement);
            if (affected > 0) {
                const long long before = total;
                total += affected;
                // Progress is reported each time the running total crosses a multiple of 1000:
                // from 950, 100 rows give 1050 and one report; from 1050, 2000 rows give 3050 and
                // still only one report.
                if (total / 1000 != before / 1000) emit progress(total);
            }
        } catch (const std::exception& e) {
            // After a stop the cancel error is not shown; either way the first failing statement
            // ends the script.
            if (!stop_) {
                emit messageLine(QString::fromStdString(e.what()), true);
                emit messageLine(QString(), true);
            }
            break;
        }
    }
    ReleaseConnection();
    emit runFinished(false, total, -1, timer_.elapsed() / 1000.0, stop_);
}

void TSqlRunner::RunQuery(const std::string& text, bool countRecords) {
    query_ = std::make_unique<TUniQuery>(connection_);
    query_->FetchRows = FirstBlockRows;
    query_->SQL = text;
    query_->QueryRecCount = countRecords;
    try {
        try {
            query_->ExecuteOrOpen();
        } catch (const std::exception& e) {
            // Some statements cannot be counted; open them once more without.
            if (!query_->QueryRecCount || stop_ || Trim(e.what()).rfind("23", 0) != 0) throw;
            query_->QueryRecCount = false;
            query_->ExecuteOrOpen();
        }
    } catch (const std::exception& e) {
        if (!stop_) emit messageLine(QString::fromStdString(e.what()), true);
        ReleaseConnection();
        emit runFinished(false, 0, -1, timer_.elapsed() / 1000.0, stop_);
        return;
    }
    // No result set: the statement's affected rows are reported, a negative count as 0, and the
    // connection is given up at once.
    if (!query_->Active()) {
        const long long affected = query_->RowsAffected();
        ReleaseConnection();
        emit runFinished(false, affected > 0 ? affected : 0, -1, timer_.elapsed() / 1000.0, stop_);
        return;
    }
    auto columns = std::make_shared<std::vector<TResultColumn>>();
    for (size_t i = 0; i < query_->FieldCount(); ++i)
        columns->push_back({query_->Field(i).FieldName(), query_->Field(i).DataType()});
    emit columnsReady(columns);
    long long count = -1;
    if (query_->QueryRecCount) {
        try {
            count = query_->RecordCount();
        } catch (...) {
            count = -1;
        }
    }
    // The first block's rowsReady is emitted before runFinished; a result shorter than the block
    // releases the connection there.
    ReadRows(FirstBlockRows);
    emit runFinished(true, 0, count, timer_.elapsed() / 1000.0, stop_);
}

TRowBlock TSqlRunner::ReadBlock(int rows, bool& atEnd) {
    auto block = std::make_shared<std::vector<TResultRow>>();
    block->reserve(rows);
    atEnd = true;
    try {
        std::string text;
        // Eof is checked before the row budget is spent, so with 200 rows asked and exactly 200
        // left the loop ends with Eof true and atEnd set.
        while (!query_->Eof() && rows-- > 0 && !stop_) {
            block->push_back(CurrentRowOf(*query_, text));
            query_->Next();
        }
        atEnd = query_->Eof() || stop_;
    } catch (const std::exception& e) {
        if (!stop_) emit messageLine(QString::fromStdString(e.what()), true);
        atEnd = true;
    }
    return block;
}

void TSqlRunner::ReadRows(int rows) {
    bool atEnd = true;
    const TRowBlock block = ReadBlock(rows, atEnd);
    emit rowsReady(block, atEnd);
    if (atEnd) ReleaseConnection();
}

void TSqlRunner::ReadAhead(int rows) {
    ahead_ = ReadBlock(rows, aheadAtEnd_);
    if (aheadAtEnd_) ReleaseConnection();
}

void TSqlRunner::FetchMore(int rows) {
    TBusy busy(busy_);
    if (ahead_) {
        // The block read while the window was busy with the last one.
        TRowBlock block = std::move(ahead_);
        ahead_.reset();
        emit rowsReady(block, aheadAtEnd_);
        // The next block is read at once, so a later FetchMore can answer from ahead_ without
        // touching the connection.
        if (!aheadAtEnd_ && query_ && !stop_) ReadAhead(rows);
        return;
    }
    if (!query_) {
        emit rowsReady(std::make_shared<std::vector<TResultRow>>(), true);
        return;
    }
    stop_ = false;
    bool atEnd = true;
    const TRowBlock block = ReadBlock(rows, atEnd);
    emit rowsReady(block, atEnd);
    if (atEnd) ReleaseConnection();
    else ReadAhead(rows);
}

void TSqlRunner::WriteRows(const std::vector<TRowUpdate>& updates) {
    TBusy busy(busy_);
    // The open result set must go first: the connection runs one statement at a time.
    CloseResult();
    std::unique_lock<std::mutex> lock(ConnectionMutex(connection_));
    bool ok = true;
    try {
        connection_->StartTransaction();
        try {
            for (size_t i = 0; i < updates.size(); ++i) {
                TUniQuery update(connection_);
                update.SQL = updates[i].Sql;
                for (size_t p = 0; p < updates[i].Params.size(); ++p)
                    update.SetParam("p" + std::to_string(p), updates[i].Params[p]);
                update.Execute();
                // An update matching 0 or several rows throws, which rolls back every update made
                // so far: row 3 matching nothing gives "The edited row 3 matched 0 rows of the
                // table; nothing was written."
                if (update.RowsAffected() != 1)
                    throw std::runtime_error("The edited row " + std::to_string(i + 1) + " matched " +
                                             std::to_string(update.RowsAffected()) +
                                             " rows of the table; nothing was written.");
            }
            connection_->Commit();
        } catch (...) {
            connection_->Rollback();
            throw;
        }
    } catch (const std::exception& e) {
        emit messageLine(QString::fromStdString(e.what()), true);
        emit messageLine(QString(), true);
        ok = false;
    }
    emit rowsWritten(ok);
}

}  // namespace kalverin
