// The run of a many-to-many session with several items at once: each item
// thread (a TParallelWorker) logs on with connections of its own, loads its
// own copy of the session and takes the next group of items that write one
// file (a destination table, a bad file); what the items report is handed to the thread that
// runs the session, which alone calls the outputers, as a serial run does.

#include <algorithm>
#include <thread>

#include "base/Error.h"
#include "engine/BatchOutputer.h"
#include "engine/IterativeConverter.h"
#include "engine/Outputer.h"
#include "log/Log.h"
#include "session/ConvertItem.h"
#include "session/ConvertSession.h"
#include "session/NToNItemMapOptions.h"
#include "session/ItemVerifier.h"
#include "session/ParallelItems.h"
#include "session/SessionExecutor.h"

namespace kalverin {

namespace {

// An item thread's outputer: its lines and progress go to the session's
// thread through `line` and `progress` (at most ten progress reports a second).
class TRelayOutputer : public TLogConvertOutputer {
public:
    std::function<void(const std::string&)> line;
    std::function<void(long long rows, long long total, double startTime)> progress;

    void Output(const std::string& text) override { line(text); }
    void OnStart() override {
        lastReport_ = NowMilliseconds();
        progress(0, status_->TotalRows, status_->StartTime);
    }
    void OnProgress() override {
        const double now = NowMilliseconds();
        if (now - lastReport_ < 100) return;
        lastReport_ = now;
        progress(status_->ConvertedRows, status_->TotalRows, status_->StartTime);
    }

private:
    double lastReport_ = 0;
};

}  // namespace

class TConvertSessionExecutor::TParallelWorker {
public:
    explicit TParallelWorker(const TConvertContext& from) : connections(from) {}
    void Stop() { converter.Stop(); }

    TWorkerConnections connections;
    std::unique_ptr<TConvertSession> session;
    TGridDataConverter converter;
    TRelayOutputer relay;
};

void TConvertSessionExecutor::StopWorkers() {
    std::lock_guard lock(workersMutex_);
    for (TParallelWorker* worker : workers_) worker->Stop();
}

void TConvertSessionExecutor::CancelStatements() {
    std::lock_guard lock(workersMutex_);
    for (TParallelWorker* worker : workers_) worker->connections.Cancel();
    if (verifier_) verifier_->CancelSource();
}

void TConvertSessionExecutor::AbortWorkers() {
    std::lock_guard lock(workersMutex_);
    for (TParallelWorker* worker : workers_) worker->connections.Abort();
}

void TConvertSessionExecutor::ExecuteItemsInParallel(int jobs) {
    auto& map = dynamic_cast<TNToNItemMapOptions&>(session_->ItemMap());
    const auto* sourceSet = dynamic_cast<TNItemSourceSetOptions*>(&session_->SourceSet());
    const std::vector<std::vector<size_t>> groups =
        GroupItemsSharingFiles(map, sourceSet ? sourceSet->Choice().SchemaOptions.Schema : "");
    // All items write one file: one after another, as without jobs.
    if (groups.size() < 2) return ExecuteItemsOneByOne(nullptr);

    std::vector<std::string> tags(itemCount_), sources(itemCount_);
    for (size_t i = 0; i < itemCount_; ++i) {
        sources[i] = map.Items()[map.GetOriginIndex(i)].SourceName;
        tags[i] = "[#" + std::to_string(i + 1) + " " + sources[i] + "] ";
    }
    std::unique_ptr<TSessionCopyFile> copyFile;
    try {
        copyFile = std::make_unique<TSessionCopyFile>(*session_);
    } catch (const std::exception& e) {
        // Without a copy for the item threads, the items run one after another.
        TLog::GetLogger()->Error("The items run one after another: " + std::string(e.what()));
        return ExecuteItemsOneByOne(nullptr);
    }
    const TSessionCopyFile& copy = *copyFile;
    const TConvertContext context = CurrentConvertContext();
    const size_t threads = std::min(static_cast<size_t>(jobs), groups.size());

    TWorkQueue queue;
    std::mutex mutex;  // guards nextGroup, running
    size_t nextGroup = 0;
    size_t running = threads;
    // Written by the item threads, each item by one; read after they ended.
    std::vector<TItemOutcome> outcomes(itemCount_);
    std::vector<char> started(itemCount_, 0);
    std::vector<TItemMapItem> entries(itemCount_);
    std::vector<std::string> fieldMaps(itemCount_);
    // The first outputer failure ends the run, as it does one item after another.
    std::string outputError;

    auto post = [&](std::function<void()> work) {
        queue.Post([&, work = std::move(work)] {
            if (!outputError.empty()) return;
            try {
                work();
            } catch (const std::exception& e) {
                outputError = e.what();
                stopped_ = true;
                StopWorkers();
            }
        });
    };

    // Keeps a worker in workers_ (for Stop) while it lives.
    struct TRegistration {
        TConvertSessionExecutor& executor;
        TParallelWorker* worker;
        TRegistration(TConvertSessionExecutor& e, TParallelWorker* w) : executor(e), worker(w) {
            std::lock_guard lock(executor.workersMutex_);
            executor.workers_.push_back(worker);
        }
        ~TRegistration() {
            std::lock_guard lock(executor.workersMutex_);
            std::erase(executor.workers_, worker);
        }
    };

    auto runWorker = [&] {
        TParallelWorker worker(context);
        const TRegistration registration(*this, &worker);
        if (stopped_) worker.Stop();
        std::string tag;
        {
            const TThreadConvertContext threadContext(worker.connections.Context());
            std::string setupError;
            try {
                worker.connections.Connect();
                worker.session = copy.Load();
                worker.converter.SetConvertItem(&worker.session->Item());
            } catch (const std::exception& e) {
                setupError = FailureText(e);
            }
            worker.relay.line = [&](const std::string& text) {
                post([this, line = tag + text] { outputer_->Output(line); });
            };
            worker.relay.progress = [&](long long rows, long long total, double startTime) {
                post([this, t = tag, rows, total, startTime] {
                    convertOutputer_->ItemProgress(t, rows, total, startTime);
                });
            };
            worker.relay.SetStatus(&worker.converter.Status());
            worker.relay.Bind();

            TItemRun run;
            run.session = worker.session.get();
            run.converter = &worker.converter;
            run.status = [&](const std::string& text) {
                post([this, line = tag + text] { outputer_->Output(line); });
                TLog::GetLogger()->Debug(text);
            };
            if (batchOutputer_) {
                run.report = [&](const std::string& result, const std::string& source, long long count,
                                 const std::string& dest) {
                    post([this, result, source, count, dest] {
                        batchOutputer_->SelectItem(source);
                        batchOutputer_->SetStatus(result);
                        if (result != "Failed") batchOutputer_->SetCount(count);
                        batchOutputer_->SetDestination(dest);
                    });
                };
            }
            run.checks = &worker.connections.Checks();

            for (;;) {
                size_t group = 0;
                {
                    std::lock_guard lock(mutex);
                    if (stopped_ || nextGroup >= groups.size()) break;
                    group = nextGroup++;
                }
                for (size_t i : groups[group]) {
                    if (stopped_) break;
                    tag = tags[i];
                    const TLogItemTag logTag(tag);
                    started[i] = 1;
                    if (!worker.session) {
                        // No connection or no session copy: the item cannot start.
                        run.sourceName = sources[i];
                        outcomes[i].entry = "Item on index: " + std::to_string(i);
                        outcomes[i].failed = true;
                        ItemFailure(run, "ConvertSession.ConfigOne(" + std::to_string(i) + ")", setupError);
                        continue;
                    }
                    outcomes[i] = RunItem(i, run);
                    auto& copyMap = dynamic_cast<TNToNItemMapOptions&>(worker.session->ItemMap());
                    entries[i] = copyMap.Items()[copyMap.GetOriginIndex(i)];
                    fieldMaps[i] = copyMap.DestColumns().FieldMapOf(entries[i].SourceName);
                    post([this, t = tag] { convertOutputer_->ItemDone(t); });
                }
            }
            // The item's session and converter go while the thread's context stands.
            worker.converter.SetConvertItem(nullptr);
            worker.session.reset();
        }
        std::lock_guard lock(mutex);
        if (--running == 0) queue.Close();
    };

    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            try {
                runWorker();
            } catch (const std::exception& e) {
                // Nothing above lets an error out; should one, the run still ends.
                TLog::GetLogger()->Error("In TConvertSessionExecutor.ExecuteItemsInParallel, " + std::string(e.what()));
                std::lock_guard lock(mutex);
                if (--running == 0) queue.Close();
            }
        });
    }
    queue.RunUntilClosed();
    for (auto& thread : pool) thread.join();

    // What the items found out about their tables, for whoever shows the map
    // after the run (a table "To Be Created" now has its name), and the totals
    // in session order.
    for (size_t i = 0; i < itemCount_; ++i) {
        if (!started[i]) continue;
        ++startedItems_;
        const TItemOutcome& outcome = outcomes[i];
        totalRecords_ += outcome.converted;
        for (int kind = 0; kind < vcKindCount; ++kind) totalChanges_.Counts[kind] += outcome.changes.Counts[kind];
        if (outcome.failed) failedItems_.push_back(outcome.entry);
        if (entries[i].SourceName.empty()) continue;
        TItemMapItem& entry = map.Items()[map.GetOriginIndex(i)];
        entry.DestName = entries[i].DestName;
        entry.Created = entries[i].Created;
        if (entry.Created && !fieldMaps[i].empty()) map.DestColumns().SetFieldMap(entry.SourceName, fieldMaps[i]);
    }
    if (!outputError.empty()) throw EKalverinError(outputError);
}

}  // namespace kalverin
