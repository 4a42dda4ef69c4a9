#pragma once
// Turns SIGINT and SIGTERM into a stop request for the duration of a
// command-line run. The signals are blocked in the calling thread (and so in
// every thread it starts afterwards) and taken by one watcher thread, which
// sets the stop flag and calls the current stop action there, outside any
// signal handler. Construct it on the main thread before other threads start.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <signal.h>
#include <thread>

#include "session/SessionExecutor.h"

namespace kalverin {

class TStopSignals {
public:
    TStopSignals();
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    bool StopRequested() const { return stopRequested_; }
    // What a stop does now (for example the executor's Stop); empty for nothing.
    void SetStopAction(std::function<void()> action);
    // What a stop does when the run is still going kCancelDelay after it:
    // cancelling the statements that wait for a server. A run whose rows
    // flow ends on its own before then, and a cancel handed to a driver
    // while rows arrive can leave it waiting for an answer nobody reads.
    void SetCancelAction(std::function<void()> action);
    // What a stop does when the run is still going kAbortDelay after it (for
    // example breaking the connections a cancel did not free). Each action
    // is cleared with an empty function when the run ends.
    void SetAbortAction(std::function<void()> action);
    static constexpr std::chrono::milliseconds kCancelDelay = TConvertSessionExecutor::kCancelAfterStop;
    static constexpr std::chrono::seconds kAbortDelay{3};

    // The run's one watcher (null outside a run).
    static TStopSignals* Current();

private:
    void Watch();

    sigset_t oldMask_{};
    std::atomic<bool> stopRequested_{false};
    std::mutex actionLock_;
    std::function<void()> action_;
    std::function<void()> cancelAction_;
    std::function<void()> abortAction_;
    std::thread watcher_;
};

}  // namespace kalverin
