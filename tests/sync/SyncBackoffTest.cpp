#include "core/sync/FailureStreaks.h"
#include "core/sync/SyncBackoffPolicy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

using Seconds = std::chrono::duration<double>;
using TimePoint = std::chrono::system_clock::time_point;

TEST(SyncBackoffPolicy, DelaysDoubleUpToTheCeilingWithClampedJitter) {
    const auto policy = SyncBackoffPolicy::standard();
    struct Case {
        int failures;
        double jitter;
        double expected;
    };
    const Case cases[] = {
        {0, 0.0, 30},
        {0, 1.0, 36},
        {0, -1.0, 24},
        {0, 5.0, 36}, // jitter clamped, base not capped
        {1, 0.0, 60},
        {2, 0.0, 120},
        {6, 0.0, 1920},
        {7, 0.0, 3600},
        {40, 0.0, 3600},
        {1, -1.0, 48},
        {1, 1.0, 72},
        {-3, 0.0, 30},
        {0, std::numeric_limits<double>::quiet_NaN(), 36}, // not a number counts as 1
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(policy.delay(c.failures, c.jitter).count(), c.expected)
            << c.failures << " failures, jitter " << c.jitter;
    }
}

TEST(FailureStreaks, ReportsFromTheThirdFailureOnceHalfAnHourHasPassed) {
    auto streaks = FailureStreaks::standard();
    const TimePoint start{std::chrono::seconds{1'000'000}};
    EXPECT_FALSE(streaks.recordFailure("account:a", start));
    EXPECT_FALSE(streaks.recordFailure("account:a", start + std::chrono::minutes{10}));
    EXPECT_FALSE(streaks.recordFailure("account:a", start + std::chrono::minutes{29}));
    EXPECT_FALSE(streaks.isPersistent("account:a", start + std::chrono::minutes{29}));
    EXPECT_TRUE(streaks.isPersistent("account:a", start + std::chrono::minutes{30}));
    EXPECT_TRUE(streaks.recordFailure("account:a", start + std::chrono::minutes{30}));
    EXPECT_FALSE(streaks.isFailing("account:b"));

    streaks.recordSuccess("account:a");
    EXPECT_FALSE(streaks.isFailing("account:a"));
    EXPECT_FALSE(streaks.isPersistent("account:a", start + std::chrono::hours{5}));
}

TEST(FailureStreaks, RetriesAFailingKeyWithoutJitter) {
    auto streaks = FailureStreaks::standard();
    const TimePoint start{std::chrono::seconds{1'000'000}};
    EXPECT_TRUE(streaks.isDue("files:x", start));
    streaks.recordFailure("files:x", start);
    EXPECT_FALSE(streaks.isDue("files:x", start + std::chrono::seconds{59}));
    EXPECT_TRUE(streaks.isDue("files:x", start + std::chrono::seconds{60}));
    streaks.recordFailure("files:x", start + std::chrono::seconds{60});
    EXPECT_FALSE(streaks.isDue("files:x", start + std::chrono::seconds{179}));
    EXPECT_TRUE(streaks.isDue("files:x", start + std::chrono::seconds{180}));
}

} // namespace
} // namespace corvane
