#pragma once
// Runs a SQL window's statements away from the main thread. The runner lives
// in the window's worker thread and is driven by queued calls: Run opens a
// query (its first rows come back at once, more on FetchMore) or executes a
// script statement by statement; Stop may be called from any thread and
// cancels the statement that runs. While the runner uses its connection it
// holds the connection's mutex, and it keeps holding it while a result set
// is open on a connection it shares with the main window (the DBF store
// allows one open cursor per connection). Results and errors come back as
// signals.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

#include "session/EditableQuery.h"
#include "ui/ResultRows.h"

namespace kalverin {

class TUniConnection;
class TUniQuery;

class TSqlRunner : public QObject {
    Q_OBJECT
public:
    // `connection` is where the statements run; not owned.
    explicit TSqlRunner(TUniConnection* connection);
    ~TSqlRunner() override;

    // Any thread: ends the running statement or script early.
    void Stop();
    // Runs the updates of the edited rows in one transaction; each must
    // change exactly one row, or nothing is written. Called in the worker
    // thread, as the slots are.
    void WriteRows(const std::vector<TRowUpdate>& updates);

    static constexpr int FirstBlockRows = 200;

public slots:
    // Opens `text` as a query (counting its rows first where asked) or runs
    // it as a script, as ChooseSqlRun decided.
    void Run(const QString& text, bool asQuery, bool countRecords);
    void FetchMore(int rows);
    void CloseResult();

signals:
    void columnsReady(kalverin::TColumnList columns);
    void rowsReady(kalverin::TRowBlock rows, bool atEnd);
    void progress(qlonglong total);
    void messageLine(const QString& text, bool error);
    // A run ended: hasResult when a result set is open; recordCount -1 when
    // not counted.
    void runFinished(bool hasResult, qlonglong affected, qlonglong recordCount, double seconds, bool stopped);
    void rowsWritten(bool ok);

private:
    void RunScript(const std::string& text);
    void RunQuery(const std::string& text, bool countRecords);
    // Reads up to `rows` rows of the open result set.
    TRowBlock ReadBlock(int rows, bool& atEnd);
    void ReadRows(int rows);
    // Reads the next block while the window shows the last one.
    void ReadAhead(int rows);
    void ReleaseConnection();

    TUniConnection* connection_;
    std::unique_ptr<TUniQuery> query_;
    std::unique_lock<std::mutex> lock_;
    TRowBlock ahead_;
    bool aheadAtEnd_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> busy_{false};
    QElapsedTimer timer_;
};

}  // namespace kalverin
