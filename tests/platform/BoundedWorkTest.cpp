/*
 * Exercises a runner that works through numbered items on a limited number of threads and hands
 * each result back to the calling thread. The work callback runs concurrently, so the counters it
 * shares are atomic, while the consume callback can use plain containers and counters. The tests
 * cover the limit, a failure in either callback, and a stop from outside, both before and after
 * the last result.
 */
#include "core/platform/BoundedWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>

namespace corvane {
namespace {

TEST(BoundedWork, KeepsAtMostTheLimitInFlightAndConsumesEveryResultOnTheCaller) {
    std::atomic<int> inFlight{0};
    std::atomic<int> peak{0};
    std::set<std::size_t> consumed;
    const auto caller = std::this_thread::get_id();
    runBounded<std::size_t>(
        200, 12, {},
        [&](std::size_t index, std::stop_token) {
            const int now = ++inFlight;
            int seen = peak.load();
            // Raises the peak without losing a higher one: a failed exchange reloads seen, and the
            // loop ends once the peak is at least now.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            // Yielding while still counted gives other items a chance to overlap.
            std::this_thread::yield();
            --inFlight;
            return index * 2;
        },
        [&](std::size_t index, std::size_t&& result) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            EXPECT_EQ(result, index * 2);
            consumed.insert(index);
        });
    EXPECT_EQ(consumed.size(), 200u);
    EXPECT_LE(peak.load(), 12);
}

TEST(BoundedWork, TheFirstFailureStopsTheRestAndIsRethrown) {
    std::atomic<int> started{0};
    // Every item but the first waits until the run is stopped, so only the failure can end them.
    EXPECT_THROW(runBounded<int>(
                     1000, 4, {},
                     [&](std::size_t index, std::stop_token stop) {
                         ++started;
                         if (index == 0) {
                             throw std::runtime_error("thread vanished");
                         }
                         std::mutex mutex;
                         std::condition_variable_any stopped;
                         std::unique_lock lock(mutex);
                         // The predicate never holds, so only the stop token can end this wait; a
                         // run that did not stop its items would hang here.
                         stopped.wait(lock, stop, [] { return false; });
                         return 0;
                     },
                     [](std::size_t, int&&) {}),
                 std::runtime_error);
    // At most three waiting items fit beside item 0, so a fifth start would mean its slot was
    // refilled after the failure.
    EXPECT_LE(started.load(), 4);

    // An exception from the consume callback ends the run too and reaches the caller with its own
    // type.
    EXPECT_THROW(runBounded<int>(
                     10, 2, {}, [](std::size_t, std::stop_token) { return 1; },
                     [](std::size_t, int&&) { throw std::logic_error("disk full"); }),
                 std::logic_error);
}

TEST(BoundedWork, AStopBeforeEveryResultWasConsumedIsACancellation) {
    // However the cut-short items end (returning early, failing as the transport would), the
    // run must not look complete to its caller.
    for (const bool itemsThrow : {false, true}) {
        std::stop_source stop;
        std::size_t consumedCount = 0;
        // The runtime_error an item throws after the stop must not replace the CancellationError.
        EXPECT_THROW(runBounded<int>(
                         100, 1, stop.get_token(),
                         [&](std::size_t index, std::stop_token itemStop) {
                             if (index == 5) {
                                 stop.request_stop();
                             }
                             if (itemStop.stop_requested() && itemsThrow) {
                                 throw std::runtime_error("the request was cut");
                             }
                             return 0;
                         },
                         [&](std::size_t, int&&) { ++consumedCount; }),
                     CancellationError)
            << (itemsThrow ? "items failing" : "items returning");
        EXPECT_LT(consumedCount, 100u);
    }

    // A stop that comes once every result was consumed ends nothing.
    std::stop_source late;
    std::size_t consumedCount = 0;
    runBounded<int>(
        3, 2, late.get_token(), [](std::size_t, std::stop_token) { return 0; },
        [&](std::size_t, int&&) {
            // The third result is the last, so the stop finds nothing left to cancel and the call
            // returns normally.
            if (++consumedCount == 3) {
                late.request_stop();
            }
        });
    EXPECT_EQ(consumedCount, 3u);
}

} // namespace
} // namespace corvane
