// The worker pool's two lanes and its drain at quit.
#include "app/state/WorkerPool.h"

#include "tests/app/support/StateTestFixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace corvane::testing {
namespace {

// A wait that ends when let go or when quitting is requested, like a listener or a Gmail call.
struct Gate {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool open = false;
    int waiting = 0;

    bool wait(std::stop_token stop) {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        const bool opened = changed.wait(lock, stop, [&] { return open; });
        --waiting;
        return opened;
    }
    int waitingNow() {
        std::lock_guard lock(mutex);
        return waiting;
    }
    void letGo() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(WorkerPool, LongWaitsNeverHoldTheThreadsUserActionsNeed) {
    // One thread, as a one-core machine has: two waits on their lane, and a user action still runs.
    WorkerPool workers(1, 4);
    auto gate = std::make_shared<Gate>();
    auto first = workers.runWaiting([gate, stop = workers.quitting()] { return gate->wait(stop); });
    auto second = workers.runWaiting([gate, stop = workers.quitting()] { return gate->wait(stop); });
    ASSERT_TRUE(waitUntil([&] { return gate->waitingNow() == 2; }));
    EXPECT_EQ(await(workers.run([] { return 42; })), 42);
    gate->letGo();
    EXPECT_TRUE(await(std::move(first)));
    EXPECT_TRUE(await(std::move(second)));
}

TEST(WorkerPool, DrainingRequestsTheStopAndWaitsForEveryJob) {
    auto gate = std::make_shared<Gate>();
    bool ended = false;
    {
        WorkerPool workers(2, 2);
        auto waiting = workers.runWaiting([gate, stop = workers.quitting()] { return gate->wait(stop); });
        ASSERT_TRUE(waitUntil([&] { return gate->waitingNow() == 1; }));
        workers.drain();
        EXPECT_TRUE(workers.quitting().stop_requested());
        EXPECT_EQ(gate->waitingNow(), 0) << "the stop ended the wait before drain returned";
        EXPECT_FALSE(await(std::move(waiting))) << "ended by the stop, not let go";
        ended = true;
    }
    EXPECT_TRUE(ended);
}

// A copy of a result left in the job's future would be freed wherever the future goes last: on
// the GUI thread, for a snapshot or a list let go there.
TEST(WorkerPool, AResultComesBackMovedAndNeverCopied) {
    struct Counted {
        Counted() = default;
        explicit Counted(int* copies) : copies(copies) {}
        Counted(const Counted& other) : copies(other.copies) { ++*copies; }
        Counted(Counted&&) = default;
        Counted& operator=(const Counted&) = delete;
        Counted& operator=(Counted&&) = default;
        ~Counted() = default;
        int* copies = nullptr;
    };
    int copies = 0;
    WorkerPool workers(1, 1);
    const Counted result = await(workers.run([&copies] { return Counted(&copies); }));
    EXPECT_EQ(result.copies, &copies);
    EXPECT_EQ(copies, 0);
}

} // namespace
} // namespace corvane::testing
