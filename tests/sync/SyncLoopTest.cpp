#include "core/sync/SyncLoop.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// A pump whose passes can be held open and counted.
class ControlledPump {
public:
    explicit ControlledPump(SyncLoop::Delay delay) : delay_(delay) {}

    SyncLoop::Pump pump() {
        return [this](std::stop_token) {
            std::unique_lock lock(mutex_);
            ++passes_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !holding_; });
            return delay_;
        };
    }

    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    void waitForPasses(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return passes_ >= count; });
    }
    int passes() {
        std::lock_guard lock(mutex_);
        return passes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    SyncLoop::Delay delay_;
    bool holding_ = false;
    int passes_ = 0;
};

TEST(SyncLoop, TenWakeUpsDuringAPassGiveExactlyOneMorePass) {
    ControlledPump pump(1h);
    pump.hold();
    SyncLoop loop;
    loop.start(pump.pump());
    pump.waitForPasses(1);
    for (int i = 0; i < 10; ++i) {
        loop.wake();
    }
    pump.release();
    pump.waitForPasses(2);
    // The second pass drained the one pending wake-up; a third one would need another wake.
    loop.wake();
    pump.waitForPasses(3);
    loop.stop();
    EXPECT_EQ(pump.passes(), 3);
}

TEST(SyncLoop, ANonPositiveDelayRunsTheNextPassAtOnce) {
    ControlledPump pump(-5s);
    SyncLoop loop;
    loop.start(pump.pump());
    pump.waitForPasses(5);
    loop.stop();
    EXPECT_FALSE(loop.isRunning());
}

TEST(SyncLoop, StartTwiceKeepsTheFirstPumpAndWakeBeforeStartIsIgnored) {
    ControlledPump first(1h);
    ControlledPump second(1h);
    SyncLoop loop;
    loop.wake();
    loop.start(first.pump());
    loop.start(second.pump());
    first.waitForPasses(1);
    loop.stop();
    EXPECT_EQ(first.passes(), 1) << "the early wake-up left nothing pending";
    EXPECT_EQ(second.passes(), 0);
}

TEST(SyncLoop, StopEndsAWaitAtOnceAndTheLoopCanStartAgain) {
    ControlledPump pump(24h);
    SyncLoop loop;
    loop.start(pump.pump());
    pump.waitForPasses(1);
    loop.stop(); // the loop is waiting a day; this must not
    EXPECT_FALSE(loop.isRunning());
    loop.wake();
    loop.start(pump.pump());
    pump.waitForPasses(2);
    loop.stop();
    EXPECT_EQ(pump.passes(), 2);
}

TEST(SyncLoop, StopDuringAPassReachesThePumpThroughItsStopToken) {
    std::promise<void> passStarted;
    bool sawStop = false;
    SyncLoop loop;
    loop.start([&](std::stop_token stop) {
        passStarted.set_value();
        // A pass that only a stop request ends, as a sync blocked in Gmail would.
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait(lock, stop, [] { return false; });
        sawStop = stop.stop_requested();
        return SyncLoop::Delay{0};
    });
    passStarted.get_future().wait();
    loop.stop();
    EXPECT_TRUE(sawStop);
    EXPECT_FALSE(loop.isRunning());
}

TEST(SyncLoop, StopFromInsideThePumpLeavesNothingThatTouchesTheLoopAfterwards) {
    // Either the owner releases the loop as soon as the pump has stopped it, or the pump releases
    // it itself; the loop thread must not reach the released object on its way out.
    for (const bool pumpReleasesTheLoop : {false, true}) {
        auto loop = std::make_unique<SyncLoop>();
        std::promise<void> stoppedInside;
        std::promise<void> pumpReleased;
        // Dropped with the pump, by the loop thread as it ends.
        std::shared_ptr<void> releaseProbe(nullptr, [&](void*) { pumpReleased.set_value(); });
        loop->start([&, releaseProbe = std::move(releaseProbe)](std::stop_token stop) {
            if (pumpReleasesTheLoop) {
                loop.reset();
            } else {
                loop->stop();
            }
            EXPECT_TRUE(stop.stop_requested());
            stoppedInside.set_value();
            return SyncLoop::Delay{0};
        });
        stoppedInside.get_future().wait();
        if (loop) {
            EXPECT_FALSE(loop->isRunning());
            loop.reset();
        }
        // A thread that reached the released loop may never get here; fail instead of hanging.
        EXPECT_EQ(pumpReleased.get_future().wait_for(std::chrono::seconds{30}), std::future_status::ready)
            << (pumpReleasesTheLoop ? "released by the pump" : "released by the owner");
    }
}

} // namespace
} // namespace corvane
