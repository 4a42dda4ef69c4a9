/*
 * Builds and drives the wizard's run page. Run wires a fresh executor, outputers and, for several
 * items, a queued item grid and a fan-out batch outputer, then runs Execute on a worker thread.
 * The worker writes only into the sampled displays and queued grid posts, and a timer draws them
 * on the main thread. The worker's end is posted back to RunEnded, which joins the thread, draws a
 * last time and emits Finished. Stop asks the executor to stop and cancels statements only if the
 * same run is still going after a delay. The destructor stops and joins any worker before the
 * owned objects go.
 */
#include "ui/wizard/RunPage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <mutex>

#include "app/App.h"
#include "base/UserFolders.h"
#include "db/DBObjectFactory.h"
#include "db/UniConnection.h"
#include "db/logon/DBLogon.h"
#include "engine/BatchOutputer.h"
#include "engine/ProgressConvertOutputer.h"
#include "session/ConvertContext.h"
#include "session/ConvertSession.h"
#include "session/NToNItemMapOptions.h"
#include "session/SessionExecutor.h"
#include "ui/ElidedLabel.h"
#include "ui/wizard/SampledRunDisplay.h"
#include "ui/UiMessages.h"

namespace kalverin {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Runs `work` on the main thread, after the current event, unless `target` is gone.
void Post(QObject* target, std::function<void()> work) {
    QMetaObject::invokeMethod(target, std::move(work), Qt::QueuedConnection);
}

// Values follow the header labels set in the constructor: 0 Item, 1 Status, 2 Records, 3
// Destination.
enum ItemColumn { NameColumn, StatusColumn, CountColumn, DestColumn };

// The item grid for the grid batch outputer: the names are kept here when
// the run starts, so the worker reads no widget; writes are queued.
class TQueuedItemGrid : public TItemGrid {
public:
    // Names are copied here so RowCount and Name can answer from the worker thread without
    // touching the table widget.
    TQueuedItemGrid(QTableWidget* grid, std::vector<std::string> names) : grid_(grid), names_(std::move(names)) {}
    int RowCount() const override { return static_cast<int>(names_.size()); }
    // at throws std::out_of_range for a row outside the copied names.
    std::string Name(int row) const override { return names_.at(row); }
    void SetStatus(int row, const std::string& text) override {
        // The grid pointer and the text are captured by value because the lambda runs later on the
        // main thread, after the worker's argument may be gone.
        Post(grid_, [grid = grid_, row, text] {
            auto* item = new QTableWidgetItem(Q(text));
            // A function-local static is initialized once, on its first call; colours.at throws
            // for a status colour not in this map.
            static const std::map<TStatusColour, QColor> colours = {{TStatusColour::Red, Qt::red},
                                                                    {TStatusColour::Purple, QColor(128, 0, 128)},
                                                                    {TStatusColour::Green, QColor(0, 128, 0)},
                                                                    {TStatusColour::Olive, QColor(128, 128, 0)}};
            item->setForeground(colours.at(StatusColour(text)));
            // setItem takes ownership of the new item and deletes the one it replaces.
            grid->setItem(row, StatusColumn, item);
        });
    }
    void SetCount(int row, const std::string& text) override {
        Post(grid_, [grid = grid_, row, text] { grid->setItem(row, CountColumn, new QTableWidgetItem(Q(text))); });
    }
    TDestColumnKind DestColumnKind() const override { return TDestColumnKind::Text; }
    void SetDestination(int row, const std::string& name) override {
        Post(grid_, [grid = grid_, row, name] { grid->setItem(row, DestColumn, new QTableWidgetItem(Q(name))); });
    }

private:
    QTableWidget* grid_;
    std::vector<std::string> names_;
};

// Reports each item to the item grid and to the progress over the items.
class TFanOutBatchOutputer : public TBatchOutputer {
public:
    // Holds exactly the two outputers given, in order, so every call reaches the grid outputer
    // before the progress one.
    TFanOutBatchOutputer(std::unique_ptr<TBatchOutputer> a, std::unique_ptr<TBatchOutputer> b) {
        all_.push_back(std::move(a));
        all_.push_back(std::move(b));
    }
    void SelectItem(const std::string& name) override {
        Each([&](TBatchOutputer& o) { o.SelectItem(name); });
    }
    void SetStatus(const std::string& result) override {
        Each([&](TBatchOutputer& o) { o.SetStatus(result); });
    }
    void SetCount(long long n) override {
        Each([&](TBatchOutputer& o) { o.SetCount(n); });
    }
    void SetDestination(const std::string& name) override {
        Each([&](TBatchOutputer& o) { o.SetDestination(name); });
    }
    void Reset() override {
        Each([](TBatchOutputer& o) { o.Reset(); });
    }
    void SetItemCount(long long n) override {
        Each([&](TBatchOutputer& o) { o.SetItemCount(n); });
    }
    void SetTotalRecords(long long n) override {
        Each([&](TBatchOutputer& o) { o.SetTotalRecords(n); });
    }
    void ShowError(const std::string& text) override {
        Each([&](TBatchOutputer& o) { o.ShowError(text); });
    }

private:
    // Calls run in insertion order, so an exception from the first outputer keeps the call from
    // reaching the second.
    void Each(const std::function<void(TBatchOutputer&)>& call) {
        for (auto& o : all_) call(*o);
    }
    std::vector<std::unique_ptr<TBatchOutputer>> all_;
};

QLabel* NamedLabel(QWidget* parent, const char* name) {
    auto* label = new TElidedLabel(parent);
    label->setObjectName(name);
    return label;
}

}  // namespace

// severalItems picks the object name and whether the item grid and batch widgets exist. Otherwise
// those pointers stay null, and later code tests grdTables_ or batchDisplay_ before using them.
TRunPage::TRunPage(bool severalItems, QWidget* parent) : QWidget(parent) {
    setObjectName(severalItems ? "TOutputAllDlg" : "TOutputDlg");
    auto* layout = new QVBoxLayout(this);
    if (severalItems) {
        grdTables_ = new QTableWidget(this);
        grdTables_->setObjectName("grdTables");
        grdTables_->setColumnCount(4);
        grdTables_->setHorizontalHeaderLabels({"Item", "Status", "Records", "Destination"});
        grdTables_->verticalHeader()->setVisible(false);
        grdTables_->horizontalHeader()->setStretchLastSection(true);
        grdTables_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grdTables_->setColumnWidth(NameColumn, 180);
        grdTables_->setSelectionBehavior(QAbstractItemView::SelectRows);
        grdTables_->setSelectionMode(QAbstractItemView::SingleSelection);
        // Connecting to a signal re-emits it, so outside listeners see the grid's selection
        // changes as this page's SelectionChanged.
        connect(grdTables_, &QTableWidget::itemSelectionChanged, this, &TRunPage::SelectionChanged);
        layout->addWidget(grdTables_, 1);
        pbBatch_ = new QProgressBar(this);
        pbBatch_->setObjectName("pbBatch");
        layout->addWidget(pbBatch_);
        auto* batchLine = new QHBoxLayout;
        lblBatchMessage_ = NamedLabel(this, "lblBatchMessage");
        lblBatchPercent_ = NamedLabel(this, "lblBatchPercent");
        batchLine->addWidget(lblBatchMessage_, 1);
        batchLine->addWidget(lblBatchPercent_);
        layout->addLayout(batchLine);
        lblBatchNotify_ = NamedLabel(this, "lblBatchNotify");
        layout->addWidget(lblBatchNotify_);
    }
    pbConvert_ = new QProgressBar(this);
    pbConvert_->setObjectName("pbConvert");
    layout->addWidget(pbConvert_);
    auto* line = new QHBoxLayout;
    lblMessage_ = NamedLabel(this, "lblMessage");
    lblPercent_ = NamedLabel(this, "lblPercent");
    line->addWidget(lblMessage_, 1);
    line->addWidget(lblPercent_);
    layout->addLayout(line);
    lblNotify_ = NamedLabel(this, "lblNotify");
    QPalette blue = lblNotify_->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    lblNotify_->setPalette(blue);
    layout->addWidget(lblNotify_);
    layout->addWidget(new QLabel("Output", this));
    memOutput_ = new QPlainTextEdit(this);
    memOutput_->setObjectName("memOutput");
    memOutput_->setReadOnly(true);
    layout->addWidget(memOutput_, 2);

    // The sampled displays keep raw pointers to child widgets of this page, which Qt deletes only
    // after the page's own members are destroyed.
    display_ = std::make_unique<TSampledProgressDisplay>(pbConvert_, lblMessage_, lblPercent_, lblNotify_);
    logBox_ = std::make_unique<TSampledLogBox>(memOutput_);
    if (pbBatch_) {
        batchDisplay_ =
            std::make_unique<TSampledProgressDisplay>(pbBatch_, lblBatchMessage_, lblBatchPercent_, lblBatchNotify_);
    }
    // Created stopped; Run starts it and RunEnded stops it, so drawing happens only during a run.
    drawTimer_ = new QTimer(this);
    drawTimer_->setInterval(DrawIntervalMs);
    connect(drawTimer_, &QTimer::timeout, this, [this] { Draw(); });
}

// Each Draw drains what was noted since the last one, so calling it twice in a row shows nothing
// new the second time.
void TRunPage::Draw() {
    display_->Draw();
    logBox_->Draw();
    if (batchDisplay_) batchDisplay_->Draw();
}

// Stop and CancelStatements come first so Execute can return even while a server sends nothing.
// The join is needed because destroying a joinable std::thread calls std::terminate, and the
// worker uses executor_ and the outputers.
TRunPage::~TRunPage() {
    if (worker_.joinable()) {
        if (executor_) {
            executor_->Stop();
            executor_->CancelStatements();
        }
        worker_.join();
    }
}

// An N-to-N item map gives only its checked items, by source name; an item source set gives all
// items of its choice; any other session leaves the grid empty. For example, 3 map items with 2
// checked give 2 rows.
void TRunPage::FillItemGrid(TConvertSession& session) {
    std::vector<std::string> names;
    if (auto* map = dynamic_cast<TNToNItemMapOptions*>(&session.ItemMap())) {
        for (const auto& item : map->Items()) {
            if (item.Checked) names.push_back(item.SourceName);
        }
    } else if (auto* sources = dynamic_cast<TNItemSourceSetOptions*>(&session.SourceSet())) {
        names = sources->Choice().ItemsOptions.Items;
    }
    // clearContents keeps the header labels; setRowCount then sizes the grid to the names.
    grdTables_->clearContents();
    grdTables_->setRowCount(static_cast<int>(names.size()));
    for (int i = 0; i < grdTables_->rowCount(); ++i)
        grdTables_->setItem(i, NameColumn, new QTableWidgetItem(Q(names[i])));
    // The queued grid gets its own copy, so row i in the widget and names[i] in the grid stay the
    // same item for the whole run.
    itemGrid_ = std::make_unique<TQueuedItemGrid>(grdTables_, names);
    auto progress = std::make_unique<TProgressBatchOutputer>();
    progress->BindControls(batchDisplay_.get(), session.UnitWord());
    batchOutputer_ = std::make_unique<TFanOutBatchOutputer>(std::make_unique<TGridBatchOutputer>(itemGrid_.get()),
                                                            std::move(progress));
}

void TRunPage::Run(TConvertSession& session) {
    // A second Run during a run is ignored.
    if (running_) return;
    // Assigning to a still-joinable std::thread terminates the program, and the old worker may
    // still use the executor replaced below.
    if (worker_.joinable()) worker_.join();
    // Outputers and executor are rebuilt for each run; the old ones are freed only here, after
    // their worker has been joined.
    outputer_ = std::make_unique<TProgressConvertOutputer>();
    outputer_->BindControls(display_.get(), logBox_.get());
    outputer_->SetFileName(session.Misc().LogFile);
    executor_ = std::make_unique<TConvertSessionExecutor>();
    executor_->SetSession(&session);
    executor_->SetOutputer(outputer_.get());
    if (grdTables_) {
        FillItemGrid(session);
        executor_->SetBatchOutputer(batchOutputer_.get());
    }
    // For example, a DefaultExt of "cfg" gives the file "recent.cfg" in the user application
    // folder.
    executor_->DumpFile = UserAppFolder() + "recent." + session.FileSetting.DefaultExt;
    const TConvertContext& context = CurrentConvertContext();
    source_ = context.SourceDB;
    // One connection check is added for each side that exists; a null side is skipped.
    for (TDBObjectFactory* side : {context.SourceDB, context.DestDB}) {
        if (side) executor_->ConnectionChecks.push_back([side] { return side->GetDBLogon()->EnsureConnected(); });
    }
    // The run number goes up before anything can fail, so a cancel timer from an earlier Stop no
    // longer matches.
    running_ = true;
    ++runNumber_;
    // If the first output throws, the run ends on the main thread at once and no worker is
    // started; RunEnded then finds nothing to join.
    try {
        outputer_->Clear();
        outputer_->Output("Converting...");
    } catch (const std::exception& e) {
        RunEnded(e.what());
        return;
    }
    Draw();
    drawTimer_->start();
    // The executor pointer stays valid in the worker because the page owns it and joins the worker
    // before replacing or freeing it.
    QPointer<TRunPage> self(this);
    TConvertSessionExecutor* executor = executor_.get();
    // All exceptions are caught inside the thread, because one escaping a std::thread's function
    // calls std::terminate.
    worker_ = std::thread([self, executor] {
        std::string error;
        try {
            executor->Execute();
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "unknown error";
        }
        // The page outlives the worker (its destructor joins), so it is still there.
        QMetaObject::invokeMethod(
            self.data(),
            [self, error] {
                if (self) self->RunEnded(error);
            },
            Qt::QueuedConnection);
    });
}

// Reached from the worker's last queued call, so the join waits only for the thread to return.
void TRunPage::RunEnded(const std::string& error) {
    if (worker_.joinable()) worker_.join();
    drawTimer_->stop();
    Draw();
    running_ = false;
    // An empty error means Execute returned normally.
    if (!error.empty()) {
        memOutput_->appendPlainText(Q(error));
        ShowError(this, "Convert Has Exception.\n" + error);
    }
    // Errors logged during the run are announced once, on the main thread.
    ShowPendingErrors("Convert Has Exception.");
    // running_ is already false here, so a Finished handler may start the next Run.
    emit Finished();
}

// The grid allows one selected row only, so the first selected row is the only one.
int TRunPage::SelectedItem() const {
    if (!grdTables_) return -1;
    const auto rows = grdTables_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

// Ignored when no run is going or no executor was ever made.
void TRunPage::Stop() {
    if (!running_ || !executor_) return;
    // The executor notes "Stopped" in the memo.
    executor_->Stop();
    Draw();
    // While rows flow, the run sees the stop at its next row and ends on its
    // own; a cancel handed to the source meanwhile from this thread can leave
    // the driver waiting for an answer nobody reads. So the statements (the
    // item's source, items side by side, a verification) are cancelled only
    // when the run is still going a moment later: a server that sends
    // nothing. (The executor reports such a cancel as stopped.)
    const unsigned run = runNumber_;
    // The timer has this page as context, so it is dropped if the page is destroyed first. With
    // run 3 stopped, ended, and run 4 started before the timeout, runNumber_ is 4, not 3, and
    // nothing is cancelled.
    QTimer::singleShot(TConvertSessionExecutor::kCancelAfterStop, this, [this, run] {
        if (!running_ || runNumber_ != run) return;
        executor_->CancelStatements();
        // The source connection is cancelled as well as the executor's statements, when a source
        // side and connection exist.
        if (source_ && source_->GetConnection()) source_->GetConnection()->Cancel();
    });
}

}  // namespace kalverin
