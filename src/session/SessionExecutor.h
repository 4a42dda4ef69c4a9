#pragma once
// The session executor runs a whole conversion session: it configures each
// item in turn, lets the row loop convert it, classifies it ("Success",
// "Partly", "Failed"), keeps the total of converted records and writes the
// progress lines and the summary through its outputer. Between items it makes
// sure both connections are alive and logs on again once when one was lost,
// so that a dropped connection fails one item, not the rest of the session.
// A many-to-many session may run several items at once (Jobs): each runs on
// its own thread with its own connections, items into one destination table
// run one after another, and every outputer call is made on the thread that
// runs Execute, as in a run of one item after another.
// Execute runs on one thread; Stop may be called from any other (it only sets
// flags the loops read and writes one line through the outputer, whose file
// writes are serialised), and so may CancelStatements. The session and the
// outputers belong to the caller.

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ValueChanges.h"

namespace kalverin {

class TConvertSession;
class TOutputer;
class TConvertOutputer;
class TBatchOutputer;
class TGridDataConverter;
class TItemVerifier;

class TSessionExecutor {
public:
    virtual ~TSessionExecutor() = default;
    virtual void SetSession(TConvertSession* session) { session_ = session; }
    // True when the session ran to its end, whatever its items' results.
    virtual bool Execute() = 0;
    virtual void Stop() = 0;
    void SetOutputer(TOutputer* outputer) { outputer_ = outputer; }

protected:
    TConvertSession* session_ = nullptr;
    TOutputer* outputer_ = nullptr;
};

class TConvertSessionExecutor : public TSessionExecutor {
public:
    TConvertSessionExecutor();
    ~TConvertSessionExecutor() override;

    void SetSession(TConvertSession* session) override;
    bool Execute() override;
    // A run whose rows flow ends at its next row.
    void Stop() override;
    // How long a stopped run may take to end on its own before its
    // statements are cancelled (a cancel handed to the driver while rows
    // arrive can leave it waiting for an answer nobody reads).
    static constexpr std::chrono::milliseconds kCancelAfterStop{1500};
    // Cancels the statements of items running side by side and of a running
    // verification, for a run still going after Stop: a server that sends
    // nothing (any thread; the item's own source statement is its caller's).
    void CancelStatements();
    // Breaks the source connections of items running side by side whose
    // statements a stop could not cancel (any thread; after Stop).
    void AbortWorkers();
    void SetBatchOutputer(TBatchOutputer* outputer) { batchOutputer_ = outputer; }

    // Set by an interactive run: the file the session is dumped into before
    // it runs (empty: no dump), and what runs after every session run (the
    // pending-errors dialog).
    std::string DumpFile;
    std::function<void()> AfterRun;
    // Checks one side's connection before an item and logs on again when it
    // was lost; returns whether it is alive. Set by whoever owns the logons.
    std::vector<std::function<bool()>> ConnectionChecks;
    // Items that may run at once; 0 takes the session's Jobs option. Only a
    // many-to-many session of several items runs them side by side.
    int Jobs = 0;
    int EffectiveJobs() const;
    // Converts nothing: each item only has its destination verified against
    // its source (the session's Verify mode, else "Count").
    bool VerifyOnly = false;

    // Every item ran and succeeded.
    bool AllSucceeded() const;

protected:
    virtual void ExecuteItems();

private:
    class TParallelWorker;
    // What one item runs with: the session and converter it is configured
    // on, where its status lines and its result go, and the connection checks.
    struct TItemRun {
        TConvertSession* session = nullptr;
        TGridDataConverter* converter = nullptr;
        std::function<void(const std::string&)> status;
        // result, source name, converted rows, destination name; empty: no report.
        std::function<void(const std::string&, const std::string&, long long, const std::string&)> report;
        const std::vector<std::function<bool()>>* checks = nullptr;
        // The item's source name for its report when there is no session.
        std::string sourceName;
        // Checks each converted item's destination; null: no check.
        TItemVerifier* verifier = nullptr;
    };
    // How one item ended.
    struct TItemOutcome {
        bool failed = false;  // failed or partly converted: the entry is in the failed list
        std::string entry;
        long long converted = 0;
        TValueChanges changes;
    };

    // Configures item `index` of the run's session and converts it.
    TItemOutcome RunItem(size_t index, const TItemRun& run);
    void ExecuteItemsOneByOne(TItemVerifier* verifier);
    // Runs the items on `jobs` threads; items writing one file on one, in order.
    void ExecuteItemsInParallel(int jobs);
    // Stops the converters of a parallel run.
    void StopWorkers();
    void WriteSummary();
    void Status(const std::string& text);
    void ItemFailure(const TItemRun& run, const std::string& place, const std::string& message);
    // The message of an item that failed: "stopped" when a stop caused it.
    std::string FailureText(const std::exception& e) const;
    void ReportResult(const TItemRun& run, const std::string& result);
    void DumpSession();
    // The run of the session's own item on this thread.
    TItemRun SerialRun();
    // The session's Verify mode ("Count", "Full"), or empty for none.
    std::string VerifyMode() const;
    // Verifies the configured item; false (the item failed, said) when its
    // destination does not hold the source's rows.
    bool VerifyItem(const TItemRun& run, TItemVerifier& verifier);

    std::atomic<bool> stopped_{false};
    bool wasStopped_ = false;
    bool executeFailed_ = false;
    size_t itemCount_ = 0;
    size_t startedItems_ = 0;
    size_t verifyFailures_ = 0;
    long long totalRecords_ = 0;
    TValueChanges totalChanges_;
    std::vector<std::string> failedItems_;
    std::unique_ptr<TGridDataConverter> converter_;
    TConvertOutputer* convertOutputer_ = nullptr;
    TBatchOutputer* batchOutputer_ = nullptr;
    // The workers of a parallel run, for Stop.
    std::mutex workersMutex_;
    std::vector<TParallelWorker*> workers_;
    // The verifier of a serial run while it exists, for Stop (guarded by workersMutex_).
    TItemVerifier* verifier_ = nullptr;
};

}  // namespace kalverin
