#pragma once
// The run page of the wizard ("TOutputDlg", or "TOutputAllDlg" for sessions
// of several items): the progress bar, message, notification and percentage
// labels and the "Output" memo of the running item, and for several items a
// grid of the items ("grdTables") and a progress bar over them ("pbBatch").
// Run starts the session executor on a worker thread with outputers that
// note the newest progress, which a timer of the page draws; Stop asks the executor to stop and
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
class QTimer;

namespace kalverin {

class TConvertSession;
class TConvertSessionExecutor;
class TDBObjectFactory;
class TProgressConvertOutputer;
class TBatchOutputer;
class TSampledProgressDisplay;
class TSampledLogBox;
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
    QPlainTextEdit* Memo() const { return memOutput_; }
    // The item grid of several items (null for one), and its selected row (-1 for none).
    QTableWidget* ItemGrid() const { return grdTables_; }
    int SelectedItem() const;

signals:
    void Finished();
    void SelectionChanged();

private:
    // How often a run's progress is drawn.
    static constexpr int DrawIntervalMs = 100;

    void FillItemGrid(TConvertSession& session);
    // Shows what the run reported since the last drawing.
    void Draw();
    // After the run: `error` is what ended it early, empty when it ran to its end.
    void RunEnded(const std::string& error);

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

    std::unique_ptr<TSampledProgressDisplay> display_;
    std::unique_ptr<TSampledLogBox> logBox_;
    std::unique_ptr<TSampledProgressDisplay> batchDisplay_;
    QTimer* drawTimer_ = nullptr;
    std::unique_ptr<TItemGrid> itemGrid_;
    std::unique_ptr<TProgressConvertOutputer> outputer_;
    std::unique_ptr<TBatchOutputer> batchOutputer_;
    std::unique_ptr<TConvertSessionExecutor> executor_;
    TDBObjectFactory* source_ = nullptr;  // the run's source side, whose statement Stop cancels
    std::thread worker_;
    bool running_ = false;
    unsigned runNumber_ = 0;  // counts runs, so that a late cancel never reaches a newer run
};

}  // namespace kalverin
