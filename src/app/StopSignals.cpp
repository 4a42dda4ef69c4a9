#include "app/StopSignals.h"

#include <pthread.h>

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

void TStopSignals::Watch() {
    const sigset_t set = WatchedSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        if (signal == WakeSignal) return;
        stopRequested_ = true;
        std::lock_guard<std::mutex> lock(actionLock_);
        if (action_) action_();
    }
}

}  // namespace kalverin
