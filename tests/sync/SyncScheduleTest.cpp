#include "core/sync/SyncSchedule.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::system_clock::time_point;

const TimePoint start{std::chrono::seconds{1'700'000'000}};

SyncSchedule scheduleWithJitter(double jitter) {
    return SyncSchedule(SyncBackoffPolicy::standard(), [jitter] { return jitter; });
}

TEST(SyncSchedule, NewAccountsAreDueAndSuccessWaitsThirtySecondsWithJitter) {
    auto schedule = scheduleWithJitter(1.0);
    EXPECT_TRUE(schedule.isDue("a", start));
    EXPECT_DOUBLE_EQ(schedule.nextDueDelay(start).count(), 30.0); // nothing scheduled

    schedule.recordSuccess("a", start);
    EXPECT_EQ(schedule.nextAttempt("a"), start + 36s);
    EXPECT_FALSE(schedule.isDue("a", start + 35s));
    EXPECT_TRUE(schedule.isDue("a", start + 36s));
    EXPECT_DOUBLE_EQ(schedule.nextDueDelay(start + 6s).count(), 30.0);
    EXPECT_DOUBLE_EQ(schedule.nextDueDelay(start + 1h).count(), 1.0); // overdue: at least a second
}

TEST(SyncSchedule, FailuresBackOffAndSuccessResetsTheCount) {
    auto schedule = scheduleWithJitter(-1.0);
    const std::runtime_error offline("offline");
    EXPECT_FALSE(schedule.recordFailure("a", offline, start));
    EXPECT_EQ(schedule.failureCount("a"), 1);
    EXPECT_EQ(schedule.nextAttempt("a"), start + 48s);
    EXPECT_FALSE(schedule.recordFailure("a", offline, start));
    EXPECT_EQ(schedule.nextAttempt("a"), start + 96s);

    schedule.recordSuccess("a", start);
    EXPECT_EQ(schedule.failureCount("a"), 0);
    EXPECT_EQ(schedule.nextAttempt("a"), start + 24s);
}

TEST(SyncSchedule, ParkedAccountsWaitForReconnection) {
    auto schedule = scheduleWithJitter(0.0);
    schedule.recordSuccess("a", start);
    schedule.recordSignedOut("a");
    EXPECT_FALSE(schedule.isDue("a", start + 1h));
    EXPECT_FALSE(schedule.nextAttempt("a").has_value());

    schedule.recordSuccess("a", start);
    EXPECT_FALSE(schedule.isDue("a", start + 1h)) << "a success does not unpark";
    EXPECT_TRUE(schedule.recordSystemTrigger(start + 1h));
    EXPECT_FALSE(schedule.isDue("a", start + 1h)) << "a trigger does not unpark";

    schedule.recordReconnected("a", start + 2h);
    EXPECT_TRUE(schedule.isDue("a", start + 2h));
    EXPECT_EQ(schedule.failureCount("a"), 0);
    EXPECT_TRUE(schedule.accountsNeedingReconnect().empty());
}

TEST(SyncSchedule, SystemTriggersAreDebouncedToThreeSeconds) {
    auto schedule = scheduleWithJitter(0.0);
    schedule.recordSuccess("a", start);
    schedule.recordFailure("b", std::runtime_error("down"), start);

    EXPECT_TRUE(schedule.recordSystemTrigger(start + 5s)); // the first is always honoured
    EXPECT_EQ(schedule.nextAttempt("a"), start + 5s);
    EXPECT_EQ(schedule.nextAttempt("b"), start + 5s);
    EXPECT_EQ(schedule.failureCount("b"), 1);

    schedule.recordSuccess("a", start + 6s);
    EXPECT_FALSE(schedule.recordSystemTrigger(start + 7900ms)); // 2.9 s later
    EXPECT_EQ(schedule.nextAttempt("a"), start + 36s);
    EXPECT_TRUE(schedule.recordSystemTrigger(start + 8s)); // 3.0 s later
    EXPECT_EQ(schedule.nextAttempt("a"), start + 8s);
}

TEST(SyncSchedule, SystemJitterStaysWithinOne) {
    const auto jitter = SyncSchedule::systemJitter();
    for (int i = 0; i < 1000; ++i) {
        const double r = jitter();
        ASSERT_GE(r, -1.0);
        ASSERT_LE(r, 1.0);
    }
}

} // namespace
} // namespace corvane
