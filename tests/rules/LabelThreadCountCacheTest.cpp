#include "core/rules/LabelThreadCountCache.h"

#include "tests/rules/ScriptedGmailService.h"
#include "tests/support/ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using ruletest::ScriptedGmailService;

class LabelThreadCountCacheTest : public ::testing::Test {
protected:
    ScriptedGmailService gmail;
    testing::ManualClock clock;
    LabelThreadCountCache cache{gmail, 300s, clock};
};

TEST_F(LabelThreadCountCacheTest, KeepsCountsForTheirLifetime) {
    gmail.setCount("a", "INBOX", 12);
    EXPECT_EQ(cache.count("a", "INBOX"), 12);
    clock.advance(299s);
    gmail.setCount("a", "INBOX", 13);
    EXPECT_EQ(cache.count("a", "INBOX"), 12);
    EXPECT_EQ(gmail.countRequests(), 1);
    clock.advance(1s); // an age equal to the lifetime is stale
    EXPECT_EQ(cache.count("a", "INBOX"), 13);
    EXPECT_EQ(gmail.countRequests(), 2);
    EXPECT_EQ(cache.count("b", "INBOX"), std::nullopt); // another account's label is its own key
}

TEST_F(LabelThreadCountCacheTest, FailuresAreNotCached) {
    EXPECT_EQ(cache.count("a", "Label_1"), std::nullopt);
    EXPECT_EQ(cache.count("a", "Label_1"), std::nullopt);
    EXPECT_EQ(gmail.countRequests(), 2);
    gmail.setCount("a", "Label_1", 4);
    EXPECT_EQ(cache.count("a", "Label_1"), 4);

    // A stale entry whose refetch fails is never served again.
    clock.advance(300s);
    gmail.setCountFailure("a", "Label_1");
    EXPECT_EQ(cache.count("a", "Label_1"), std::nullopt);
    EXPECT_EQ(cache.count("a", "Label_1"), std::nullopt);
    EXPECT_EQ(gmail.countRequests(), 5);
}

TEST_F(LabelThreadCountCacheTest, ConcurrentAskersShareOneRequest) {
    gmail.setCount("a", "INBOX", 7);
    gmail.closeGate();
    auto first = std::async(std::launch::async, [&] { return cache.count("a", "INBOX"); });
    gmail.waitUntilWaiting(1);
    auto second = std::async(std::launch::async, [&] { return cache.count("a", "INBOX"); });
    auto third = std::async(std::launch::async, [&] { return cache.count("a", "INBOX"); });
    gmail.openGate();
    EXPECT_EQ(first.get(), 7);
    EXPECT_EQ(second.get(), 7);
    EXPECT_EQ(third.get(), 7);
    EXPECT_EQ(gmail.countRequests(), 1);
}

TEST_F(LabelThreadCountCacheTest, InvalidateDropsRunningRequests) {
    gmail.setCount("a", "INBOX", 7);
    gmail.closeGate();
    auto before = std::async(std::launch::async, [&] { return cache.count("a", "INBOX"); });
    gmail.waitUntilWaiting(1);
    cache.invalidate();
    gmail.letThrough(1);
    EXPECT_EQ(before.get(), 7); // the caller still gets its answer
    gmail.openGate();
    // ...but it was not stored, so the next ask is a new request.
    EXPECT_EQ(cache.count("a", "INBOX"), 7);
    EXPECT_EQ(gmail.countRequests(), 2);
    EXPECT_EQ(cache.count("a", "INBOX"), 7);
    EXPECT_EQ(gmail.countRequests(), 2);

    // A request made after invalidate starts afresh even while the older one still runs.
    cache.invalidate();
    gmail.closeGate();
    auto older = std::async(std::launch::async, [&] { return cache.count("a", "INBOX"); });
    gmail.waitUntilWaiting(1);
    cache.invalidate();
    auto newer = std::async(std::launch::async, [&] { return cache.count("a", "INBOX"); });
    gmail.waitUntilWaiting(2);
    gmail.openGate();
    EXPECT_EQ(older.get(), 7);
    EXPECT_EQ(newer.get(), 7);
    EXPECT_EQ(gmail.countRequests(), 4);
}

TEST_F(LabelThreadCountCacheTest, AStopEndsTheWaitingRequestsAndStoresNothing) {
    // Quitting stops what a worker waits for, so draining the workers never waits on Gmail.
    gmail.setCount("a", "INBOX", 7);
    gmail.setCount("a", "L1", 3);
    gmail.closeGate();
    std::stop_source quitting;
    auto batch = std::async(std::launch::async,
                            [&] { return cache.counts("a", {"INBOX", "L1"}, quitting.get_token()); });
    gmail.waitUntilWaiting(2);
    quitting.request_stop();
    EXPECT_TRUE(batch.get().empty());
    gmail.openGate();
    EXPECT_EQ(cache.count("a", "INBOX"), 7) << "nothing was stored for the stopped request";
    EXPECT_EQ(gmail.countRequests(), 3);
    EXPECT_TRUE(cache.counts("a", {"L1"}, quitting.get_token()).empty()) << "a stopped caller asks nothing";
    EXPECT_EQ(gmail.countRequests(), 3);
}

TEST_F(LabelThreadCountCacheTest, BatchesRunSixAtATime) {
    std::vector<std::string> ids;
    for (int i = 0; i < 10; ++i) {
        ids.push_back("L" + std::to_string(i));
        if (i != 4) {
            gmail.setCount("a", ids.back(), i * 10);
        }
    }
    ids.push_back("L1"); // asked once
    gmail.closeGate();
    auto batch = std::async(std::launch::async, [&] { return cache.counts("a", ids); });
    gmail.waitUntilWaiting(6);
    EXPECT_EQ(gmail.countRequests(), 6);
    gmail.letThrough(1);
    gmail.waitUntilStarted(7);
    EXPECT_EQ(gmail.waiting(), 6);
    EXPECT_EQ(gmail.countRequests(), 7);
    gmail.openGate();
    const auto counts = batch.get();
    EXPECT_EQ(gmail.countRequests(), 10);
    EXPECT_EQ(gmail.maxConcurrent(), 6);
    std::map<std::string, std::int64_t> expected;
    for (int i = 0; i < 10; ++i) {
        if (i != 4) {
            expected["L" + std::to_string(i)] = i * 10;
        }
    }
    EXPECT_EQ(counts, expected);
    // The first six ids are the first six asked.
    auto asked = gmail.countedLabels();
    std::sort(asked.begin(), asked.begin() + 6);
    EXPECT_EQ(std::vector<std::string>(asked.begin(), asked.begin() + 6),
              (std::vector<std::string>{"L0", "L1", "L2", "L3", "L4", "L5"}));

    // Fresh entries answer without requests; only the failed id is asked again.
    EXPECT_EQ(cache.counts("a", {"L0", "L4", "L9"}),
              (std::map<std::string, std::int64_t>{{"L0", 0}, {"L9", 90}}));
    EXPECT_EQ(gmail.countRequests(), 11);
    EXPECT_TRUE(cache.counts("a", {}).empty());
    EXPECT_EQ(gmail.countRequests(), 11);
}

} // namespace
} // namespace corvane
