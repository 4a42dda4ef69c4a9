// A stop signal takes its steps in order: the stop action at once, the
// cancel action when the run is still going a moment later, the abort action
// after that; a run that ends first (its actions cleared) takes no later step.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/StopSignals.h"

namespace kalverin {
namespace {

using TClock = std::chrono::steady_clock;

// The actions taken, each with the time since the signal.
class TakenSteps {
public:
    std::function<void()> Record(std::string name) {
        return [this, name] {
            std::lock_guard lock(mutex_);
            steps_.push_back({name, TClock::now() - sent_});
        };
    }
    void Sent() { sent_ = TClock::now(); }
    std::vector<std::pair<std::string, TClock::duration>> Steps() {
        std::lock_guard lock(mutex_);
        return steps_;
    }

private:
    std::mutex mutex_;
    TClock::time_point sent_;
    std::vector<std::pair<std::string, TClock::duration>> steps_;
};

// A run's stop signals with actions that record their steps.
class StopSignals : public ::testing::Test {
protected:
    // Sets the actions, then sends `signal` to the process.
    void SendStop(int signal) {
        signals.SetStopAction(taken.Record("stop"));
        signals.SetCancelAction(taken.Record("cancel"));
        signals.SetAbortAction(taken.Record("abort"));
        taken.Sent();
        kill(getpid(), signal);
    }
    // Clears the actions, as the end of a run does.
    void RunEnds() {
        signals.SetStopAction(nullptr);
        signals.SetCancelAction(nullptr);
        signals.SetAbortAction(nullptr);
    }
    void TearDown() override { RunEnds(); }

    TakenSteps taken;
    TStopSignals signals;
};

TEST_F(StopSignals, AStopStopsAtOnceCancelsAMomentLaterAndAbortsLast) {
    SendStop(SIGTERM);
    std::this_thread::sleep_for(TStopSignals::kAbortDelay + std::chrono::milliseconds(700));
    const auto steps = taken.Steps();
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_TRUE(signals.StopRequested());
    EXPECT_EQ(steps[0].first, "stop");
    EXPECT_LT(steps[0].second, std::chrono::milliseconds(500));
    EXPECT_EQ(steps[1].first, "cancel");
    EXPECT_GE(steps[1].second, TStopSignals::kCancelDelay);
    EXPECT_EQ(steps[2].first, "abort");
    EXPECT_GE(steps[2].second, TStopSignals::kAbortDelay);
}

TEST_F(StopSignals, ARunThatEndsOnItsOwnIsNeitherCancelledNorAborted) {
    SendStop(SIGINT);
    // The run sees the stop and ends well before the cancel would come.
    while (taken.Steps().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    RunEnds();
    std::this_thread::sleep_for(TStopSignals::kAbortDelay + std::chrono::milliseconds(700));
    const auto steps = taken.Steps();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].first, "stop");
}

}  // namespace
}  // namespace kalverin
