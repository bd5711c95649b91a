/*
 * Holds a job at a gate so that further calls surely arrive during its first run, then checks that
 * they share one second run. Each run returns its own number, so a caller's result tells which run
 * served it.
 */
#include "core/storage/CoalescingRefresh.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane {
namespace {

// A job that numbers its runs and waits at a gate the test opens.
class GatedJob {
public:
    int operator()() {
        std::unique_lock lock(mutex_);
        const int run = ++runs_;
        started_.notify_all();
        // Waiting releases the mutex, so the test can still call the other methods while a run is
        // held here.
        changed_.wait(lock, [&] { return open_; });
        return run;
    }

    void waitUntilStarted(int run) {
        std::unique_lock lock(mutex_);
        started_.wait(lock, [&] { return runs_ >= run; });
    }

    void open() {
        std::lock_guard lock(mutex_);
        // The gate stays open, so runs two and three pass straight through.
        open_ = true;
        changed_.notify_all();
    }

    int runs() {
        std::lock_guard lock(mutex_);
        return runs_;
    }

private:
    std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable changed_;
    int runs_ = 0;
    bool open_ = false;
};

TEST(CoalescingRefresh, CallsDuringARunShareExactlyOneLaterRun) {
    GatedJob job;
    CoalescingRefresh<int> refresh([&] { return job(); });

    auto first = std::async(std::launch::async, [&] { return refresh.run(); });
    job.waitUntilStarted(1);
    std::vector<std::future<int>> during;
    for (int i = 0; i < 3; ++i) {
        during.push_back(std::async(std::launch::async, [&] { return refresh.run(); }));
    }
    // One first call plus three later ones make 4. Opening the gate earlier could let a slow
    // thread arrive after the first run and start a run of its own.
    while (refresh.requestCount() < 4) {
        std::this_thread::yield();
    }
    job.open();

    EXPECT_EQ(first.get(), 1);
    for (auto& result : during) {
        EXPECT_EQ(result.get(), 2) << "a caller that arrived mid-run never gets that run's value";
    }
    EXPECT_EQ(job.runs(), 2);

    // Idle again: the next call starts a fresh run.
    EXPECT_EQ(refresh.run(), 3);
}

} // namespace
} // namespace corvane
