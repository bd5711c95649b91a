#include "core/sync/SyncLoop.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// A pump whose passes can be held open and counted.
class ControlledPump {
public:
    explicit ControlledPump(SyncLoop::Delay delay) : delay_(delay) {}

    SyncLoop::Pump pump() {
        return [this] {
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

} // namespace
} // namespace corvane
