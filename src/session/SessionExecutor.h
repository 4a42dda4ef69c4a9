#pragma once
// The session executor runs a whole conversion session: it configures each
// item in turn, lets the row loop convert it, classifies it ("Success",
// "Partly", "Failed"), keeps the total of converted records and writes the
// progress lines and the summary through its outputer. Between items it makes
// sure both connections are alive and logs on again once when one was lost,
// so that a dropped connection fails one item, not the rest of the session.
// Execute runs on one thread; Stop may be called from any other (it only sets
// flags the loop reads and writes one line through the outputer, whose file
// writes are serialised). The session and the outputers belong to the caller.

#include <atomic>
#include <exception>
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
    void Stop() override;
    void SetBatchOutputer(TBatchOutputer* outputer) { batchOutputer_ = outputer; }

    // Set by an interactive run: the file the session is dumped into before
    // it runs (empty: no dump), and what runs after every session run (the
    // pending-errors dialog).
    std::string DumpFile;
    std::function<void()> AfterRun;
    // Checks one side's connection before an item and logs on again when it
    // was lost; returns whether it is alive. Set by whoever owns the logons.
    std::vector<std::function<bool()>> ConnectionChecks;
    // Converts nothing: each item only has its destination verified against
    // its source (the session's Verify mode, else "Count").
    bool VerifyOnly = false;

    long long TotalRecords() const { return totalRecords_; }
    // Values changed or refused by the items of the last run, per kind.
    const TValueChanges& TotalChanges() const { return totalChanges_; }
    size_t ItemCount() const { return itemCount_; }
    // Items started, and the entries of the items that failed or were partly converted.
    size_t StartedItems() const { return startedItems_; }
    const std::vector<std::string>& FailedItems() const { return failedItems_; }
    // Every item ran and succeeded.
    bool AllSucceeded() const;
    bool WasStopped() const { return wasStopped_; }

protected:
    virtual void ExecuteItems();

private:
    void Status(const std::string& text);
    void ItemFailure(const std::string& place, const std::string& message);
    // The message of an item that failed: "stopped" when a stop caused it.
    std::string FailureText(const std::exception& e) const;
    void ReportResult(const std::string& result);
    void DumpSession();
    // The session's Verify mode ("Count", "Full"), or empty for none.
    std::string VerifyMode() const;
    // Verifies the configured item; false (the item failed, said) when its
    // destination does not hold the source's rows.
    bool VerifyItem(TItemVerifier& verifier);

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
};

}  // namespace kalverin
