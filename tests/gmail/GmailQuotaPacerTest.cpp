#include "core/gmail/GmailQuotaPacer.h"

#include "core/base/CancellationError.h"
#include "tests/support/ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

TEST(GmailQuotaPacer, SpendsTheBurstThenWaitsForEachAccountsOwnBudget) {
    testing::ManualClock clock;
    GmailQuotaPacer pacer({250.0, 250.0}, clock);
    // The burst less its headroom: 200 units of the 250, twenty thread fetches.
    for (int i = 0; i < 20; ++i) {
        pacer.acquire("a", 10, {});
    }
    EXPECT_TRUE(clock.sleeps().empty());

    pacer.acquire("a", 10, {});
    ASSERT_EQ(clock.sleeps().size(), 1u);
    EXPECT_NEAR(std::chrono::duration<double>(clock.sleeps().back()).count(), 10.0 / (250.0 * 0.995), 1e-6);

    pacer.acquire("b", 10, {}); // another account has its own bucket
    EXPECT_EQ(clock.sleeps().size(), 1u);

    clock.advance(1s); // refills, but never beyond the burst
    for (int i = 0; i < 21; ++i) {
        pacer.acquire("a", 10, {});
    }
    EXPECT_EQ(clock.sleeps().size(), 2u);
}

// Gmail counts a request when it arrives, and the network and the sending threads delay each
// differently: the first requests of a sync, on new connections, take longer than the ones after
// them, so the burst lands on Gmail together with what the pacer let go meanwhile. A full sync's
// stream of requests must stay within a Gmail-side bucket of the whole quota from the first
// request on.
TEST(GmailQuotaPacer, RequestsArrivingBunchedStayWithinTheQuota) {
    struct Case {
        const char* name;
        std::function<std::chrono::milliseconds(int request)> delay;
    };
    const std::vector<Case> cases{
        {"even", [](int) { return 20ms; }},
        {"slow first connections", [](int i) { return i < 30 ? 150ms : 20ms; }},
        {"slow first, then uneven", [](int i) { return i < 30  ? 150ms
                                                       : i % 2 ? 40ms
                                                               : 0ms; }},
        {"a little slow first", [](int i) { return i < 30 ? 120ms : 20ms; }},
    };
    const GmailQuotaPacer::Quota quota{250.0, 250.0};
    for (const Case& c : cases) {
        testing::ManualClock clock;
        const auto start = clock.now();
        GmailQuotaPacer pacer(quota, clock);
        std::vector<std::pair<Clock::TimePoint, double>> arrivals;
        // A profile, four listing pages, then thread fetches: what a full sync sends.
        for (int i = 0; i < 3000; ++i) {
            const double units = i == 0 ? 1 : i < 5 ? 5 : 10;
            pacer.acquire("a", units, {});
            arrivals.emplace_back(clock.now() + c.delay(i), units);
        }
        std::stable_sort(arrivals.begin(), arrivals.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });

        double available = quota.burst;
        Clock::TimePoint refilledAt = arrivals.front().first;
        int refused = 0;
        for (const auto& [at, units] : arrivals) {
            available =
                std::min(quota.burst, available + std::chrono::duration<double>(at - refilledAt).count() *
                                                      quota.unitsPerSecond);
            refilledAt = at;
            if (available + 1e-9 < units) {
                ++refused;
            } else {
                available -= units;
            }
        }
        EXPECT_EQ(refused, 0) << c.name;

        // Still close to the ceiling: the 3,000 requests take at most 1 % longer than the quota allows.
        double total = 0;
        for (const auto& arrival : arrivals) {
            total += arrival.second;
        }
        const double quotaSeconds = (total - quota.burst) / quota.unitsPerSecond;
        const double paced = std::chrono::duration<double>(clock.now() - start).count();
        EXPECT_LE(paced, quotaSeconds * 1.01) << c.name;
    }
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
