#include "core/gmail/GmailQuotaPacer.h"

#include "core/base/CancellationError.h"
#include "tests/support/ManualClock.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;

TEST(GmailQuotaPacer, SpendsTheBurstThenWaitsForEachAccountsOwnBudget) {
    testing::ManualClock clock;
    GmailQuotaPacer pacer({250.0, 250.0}, clock);
    for (int i = 0; i < 25; ++i) {
        pacer.acquire("a", 10, {}); // a whole burst of thread fetches
    }
    EXPECT_TRUE(clock.sleeps().empty());

    pacer.acquire("a", 10, {});
    ASSERT_EQ(clock.sleeps().size(), 1u);
    EXPECT_EQ(clock.sleeps().back(), 40ms);

    pacer.acquire("b", 10, {}); // another account has its own bucket
    EXPECT_EQ(clock.sleeps().size(), 1u);

    clock.advance(1s); // refills, but never beyond the burst
    for (int i = 0; i < 26; ++i) {
        pacer.acquire("a", 10, {});
    }
    EXPECT_EQ(clock.sleeps().size(), 2u);
}

TEST(GmailQuotaPacer, AStoppedWaitIsACancellation) {
    testing::ManualClock clock;
    GmailQuotaPacer pacer({1.0, 1.0}, clock);
    std::stop_source stop;
    pacer.acquire("a", 1, stop.get_token());
    stop.request_stop();
    EXPECT_THROW(pacer.acquire("a", 1, stop.get_token()), CancellationError);
}

TEST(GmailQuotaPacer, CostsFollowGmailsUnits) {
    EXPECT_EQ(GmailQuotaPacer::unitsFor({"users", "me", "threads", "t1"}), 10);
    EXPECT_EQ(GmailQuotaPacer::unitsFor({"users", "me", "profile"}), 1);
    EXPECT_EQ(GmailQuotaPacer::unitsFor({"messages"}), 5);
    EXPECT_EQ(GmailQuotaPacer::unitsFor({"messages", "m1", "attachments", "a"}), 5);
    EXPECT_EQ(GmailQuotaPacer::unitsFor({"history"}), 2);
    EXPECT_EQ(GmailQuotaPacer::unitsFor({"labels"}), 1);
    EXPECT_EQ(GmailQuotaPacer::unitsFor({"profile"}), 1);
}

} // namespace
} // namespace corvane
