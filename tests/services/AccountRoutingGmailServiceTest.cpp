/*
 * Checks that the router sends the demo account to a fake service and all other accounts to one
 * shared real service, built on first use. The real service talks to a loopback server, so tests
 * can count builds and requests, and hold one request open across a reload.
 */
#include "core/services/AccountRoutingGmailService.h"

#include "core/auth/InMemoryTokenStore.h"
#include "core/gmail/RealGmailService.h"
#include "tests/gmail/GmailTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <stdexcept>

namespace corvane {
namespace {

using testing::GmailPeer;
using testing::LoopbackRequest;
using testing::LoopbackResponse;

// Real services over a loopback Gmail; counts builds and can be told to fail the next one.
struct RouterPeer {
    RouterPeer()
        : gmail([this](const LoopbackRequest& request) { return answer(request); }),
          router(std::make_shared<InMemoryTokenStore>(), [this](std::shared_ptr<TokenStore> store) {
              EXPECT_TRUE(store);
              // Counted before the possible throw, so failed builds are included.
              ++builds;
              // The exchange resets the flag as it reads it, so exactly one build fails.
              if (failNextBuild.exchange(false))
                  throw std::runtime_error("bad client file");
              return std::make_shared<RealGmailService>(gmail.client);
          }) {}

    LoopbackResponse answer(const LoopbackRequest& request) {
        if (request.path.ends_with("/labels/hold")) {
            std::unique_lock lock(mutex);
            // Set before blocking, so the test knows the request has arrived. The wait then gives
            // up the mutex, which lets the test set `released`.
            held = true;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
        }
        // One body serves every endpoint: profile calls read historyId "7" and label calls read
        // threadsTotal 3.
        return LoopbackResponse::json(200, R"({"historyId":"7","id":"L","name":"n","threadsTotal":3})");
    }

    std::atomic<int> builds{0};
    std::atomic<bool> failNextBuild{false};
    // Declared before gmail so that they outlive it, because its request handler uses them.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    GmailPeer gmail;
    AccountRoutingGmailService router;
};

TEST(AccountRoutingGmailServiceTest, TheDemoAccountNeverBuildsARealService) {
    RouterPeer peer;
    const std::string demo(FakeGmailService::accountId);
    EXPECT_EQ(peer.router.labels(demo).size(), 3u);
    EXPECT_EQ(peer.router.history(demo, "fake-history-1").historyId, "fake-history-2");
    EXPECT_EQ(peer.builds, 0);
    EXPECT_EQ(peer.gmail.server.requestCount(), 0u);

    // Only the exact id is the demo account.
    EXPECT_EQ(peer.router.profileHistoryId("DEMO@corvane.example"), "7");
    EXPECT_EQ(peer.builds, 1);
}

TEST(AccountRoutingGmailServiceTest, ConcurrentFirstCallsShareOneRealService) {
    RouterPeer peer;
    std::vector<std::future<std::optional<std::string>>> calls;
    // Eight different accounts on their own threads compete for the first build, yet only one
    // service may result.
    for (int i = 0; i < 8; ++i) {
        calls.push_back(std::async(std::launch::async, [&peer, i] {
            return peer.router.profileHistoryId("user" + std::to_string(i) + "@example.com");
        }));
    }
    for (auto& call : calls)
        EXPECT_EQ(call.get(), "7");
    EXPECT_EQ(peer.builds, 1);
    EXPECT_EQ(peer.router.service("a@example.com"), peer.router.service("b@example.com"));
}

TEST(AccountRoutingGmailServiceTest, AFailedBuildIsRetriedAndAReloadBuildsAfresh) {
    RouterPeer peer;
    peer.failNextBuild = true;
    EXPECT_THROW(peer.router.labels("a@example.com"), std::runtime_error);
    EXPECT_EQ(peer.router.labelThreadCount("a@example.com", "L"), 3);
    // One failed build plus one good one: the failure went to the caller and was not remembered.
    EXPECT_EQ(peer.builds, 2);

    // A call that started before the reload finishes on the service it started with.
    auto before = peer.router.service("a@example.com");
    auto running =
        std::async(std::launch::async, [&] { return peer.router.labelThreadCount("a@example.com", "hold"); });
    {
        std::unique_lock lock(peer.mutex);
        // The reload must come after the request is in flight; otherwise the call could start on
        // the new service.
        peer.changed.wait(lock, [&] { return peer.held; });
    }
    peer.router.reloadOAuthClient();
    auto after = peer.router.service("a@example.com");
    EXPECT_NE(before, after);
    EXPECT_EQ(peer.builds, 3);
    {
        std::lock_guard lock(peer.mutex);
        // Must be set before get(), which would otherwise wait forever on the held request.
        peer.released = true;
    }
    peer.changed.notify_all();
    EXPECT_EQ(running.get(), 3);
}

} // namespace
} // namespace corvane
