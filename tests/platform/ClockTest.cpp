/*
 * Checks that a clock sleep gives way to a stop token and returns false, whether the stop came
 * first or arrives from another thread.
 */
#include "core/platform/Clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace corvane {
namespace {

TEST(SystemClock, SleepEndsAtOnceWhenStopped) {
    std::stop_source source;
    source.request_stop();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(SystemClock::shared().sleepFor(std::chrono::hours{1}, source.get_token()));
    // Five seconds leaves room for a slow machine yet stays far below the requested hour.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds{5});
}

TEST(SystemClock, SleepIsInterruptedByALaterStop) {
    std::stop_source source;
    std::jthread stopper([&] { source.request_stop(); });
    EXPECT_FALSE(SystemClock::shared().sleepFor(std::chrono::hours{1}, source.get_token()));
}

} // namespace
} // namespace corvane
