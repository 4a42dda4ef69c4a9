#include "app/StopSignals.h"

#include <pthread.h>

#include <chrono>

namespace kalverin {

namespace {

TStopSignals* current = nullptr;
// Wakes the watcher when the run ends.
constexpr int WakeSignal = SIGUSR2;

sigset_t WatchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, WakeSignal);
    return set;
}

}  // namespace

TStopSignals::TStopSignals() {
    const sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, &oldMask_);
    watcher_ = std::thread([this] { Watch(); });
    current = this;
}

TStopSignals::~TStopSignals() {
    current = nullptr;
    pthread_kill(watcher_.native_handle(), WakeSignal);
    watcher_.join();
    // A stop signal still pending is the run's own: it was acted on already.
    const sigset_t set = WatchedSignals();
    timespec none{0, 0};
    while (sigtimedwait(&set, nullptr, &none) > 0) {}
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
}

TStopSignals* TStopSignals::Current() { return current; }

void TStopSignals::SetStopAction(std::function<void()> action) {
    std::lock_guard<std::mutex> lock(actionLock_);
    action_ = std::move(action);
}

void TStopSignals::SetCancelAction(std::function<void()> action) {
    std::lock_guard<std::mutex> lock(actionLock_);
    cancelAction_ = std::move(action);
}

void TStopSignals::SetAbortAction(std::function<void()> action) {
    std::lock_guard<std::mutex> lock(actionLock_);
    abortAction_ = std::move(action);
}

void TStopSignals::Watch() {
    const sigset_t set = WatchedSignals();
    using TClock = std::chrono::steady_clock;
    // The later steps of a stop, each taken when the run is still going at
    // its time (a run that ends clears the actions).
    struct TStep {
        TClock::time_point at;
        std::function<void()> TStopSignals::*action;
        bool pending;
    };
    TStep steps[] = {{{}, &TStopSignals::cancelAction_, false}, {{}, &TStopSignals::abortAction_, false}};
    for (;;) {
        int signal = 0;
        TStep* next = nullptr;
        for (TStep& step : steps)
            if (step.pending && (!next || step.at < next->at)) next = &step;
        if (next) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(next->at - TClock::now());
            timespec wait{0, 0};
            if (left.count() > 0) {
                wait.tv_sec = static_cast<time_t>(left.count() / 1000000000);
                wait.tv_nsec = static_cast<long>(left.count() % 1000000000);
            }
            signal = sigtimedwait(&set, nullptr, &wait);
            if (signal < 0) {
                next->pending = false;
                std::lock_guard<std::mutex> lock(actionLock_);
                if (this->*(next->action)) (this->*(next->action))();
                continue;
            }
        } else if (sigwait(&set, &signal) != 0) {
            continue;
        }
        if (signal == WakeSignal) return;
        stopRequested_ = true;
        std::lock_guard<std::mutex> lock(actionLock_);
        if (action_) action_();
        // A signal while steps wait does not put them off; one after them
        // (the run still going) takes them again.
        if (steps[0].pending || steps[1].pending) continue;
        steps[0] = {TClock::now() + kCancelDelay, &TStopSignals::cancelAction_, true};
        steps[1] = {TClock::now() + kAbortDelay, &TStopSignals::abortAction_, true};
    }
}

}  // namespace kalverin
