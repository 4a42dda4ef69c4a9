#pragma once
// The run page of the wizard ("TOutputDlg", or "TOutputAllDlg" for sessions
// of several items): the progress bar, message, notification and percentage
// labels and the "Output" memo of the running item, and for several items a
// grid of the items ("grdTables") and a progress bar over them ("pbBatch").
// Run starts the session executor on a worker thread with outputers whose
// drawing is queued to these widgets; Stop asks the executor to stop and
// cancels the statement the source connection runs, so that a stop does not
// wait for a slow server to deliver the block of rows being fetched.
// The page owns the executor and the outputers and never frees them while
// the worker runs (the destructor stops and waits). Finished is emitted on
// the main thread after the run.

#include <QWidget>
#include <memory>
#include <thread>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QTableWidget;

namespace kalverin {

class TConvertSession;
class TConvertSessionExecutor;
class TDBObjectFactory;
class TProgressConvertOutputer;
class TBatchOutputer;
class TProgressDisplay;
class TLogBox;
class TItemGrid;

class TRunPage : public QWidget {
    Q_OBJECT
public:
    TRunPage(bool severalItems, QWidget* parent = nullptr);
    ~TRunPage() override;

    // Starts converting `session` (not owned; it must outlive the run).
    void Run(TConvertSession& session);
    void Stop();
    bool Running() const { return running_; }
    // Whether the last run ran to its end (it may have failed items).
    bool LastRunFinished() const { return lastRunFinished_; }
    QPlainTextEdit* Memo() const { return memOutput_; }
    // The item grid of several items (null for one), and its selected row (-1 for none).
    QTableWidget* ItemGrid() const { return grdTables_; }
    int SelectedItem() const;

signals:
    void Finished();
    void SelectionChanged();

private:
    void FillItemGrid(TConvertSession& session);
    void RunEnded(bool finished, const std::string& error);

    QProgressBar* pbConvert_;
    QLabel* lblMessage_;
    QLabel* lblNotify_;
    QLabel* lblPercent_;
    QPlainTextEdit* memOutput_;
    QTableWidget* grdTables_ = nullptr;
    QProgressBar* pbBatch_ = nullptr;
    QLabel* lblBatchMessage_ = nullptr;
    QLabel* lblBatchNotify_ = nullptr;
    QLabel* lblBatchPercent_ = nullptr;

    std::unique_ptr<TProgressDisplay> display_;
    std::unique_ptr<TLogBox> logBox_;
    std::unique_ptr<TProgressDisplay> batchDisplay_;
    std::unique_ptr<TItemGrid> itemGrid_;
    std::unique_ptr<TProgressConvertOutputer> outputer_;
    std::unique_ptr<TBatchOutputer> batchOutputer_;
    std::unique_ptr<TConvertSessionExecutor> executor_;
    TDBObjectFactory* source_ = nullptr;  // the run's source side, whose statement Stop cancels
    std::thread worker_;
    bool running_ = false;
    unsigned runNumber_ = 0;  // counts runs, so that a late cancel never reaches a newer run
    bool lastRunFinished_ = false;
};

}  // namespace kalverin
