#include "core/auth/LoopbackRedirectServer.h"

#include "core/auth/OAuthBrowserPage.h"
#include "core/base/CancellationError.h"
#include "tests/auth/BrowserStandIn.h"
#include "tests/support/ManualClock.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::BrowserStandIn;
using Redirect = LoopbackRedirectServer::Redirect;

struct Timeout : std::runtime_error {
    Timeout() : std::runtime_error("timeout") {}
};

const std::exception_ptr timeoutError = std::make_exception_ptr(Timeout());

class LoopbackRedirectServerTest : public ::testing::Test {
protected:
    // Waits with a time-out that never passes in a test: the clock only moves when told to.
    Redirect next(std::function<void()> onArmed = {}) {
        return server.nextRedirectResult(300s, timeoutError, onArmed);
    }

    // Sends a redirect and waits until the server has queued it (nobody waits yet).
    std::future<std::optional<std::string>> redirectInBackground(const std::string& target) {
        return std::async(std::launch::async, [this, target] { return BrowserStandIn::get(port, target); });
    }

    SystemClock& realClock = SystemClock::shared();
    LoopbackRedirectServer server{realClock};
    std::uint16_t port = server.start();
};

TEST_F(LoopbackRedirectServerTest, ListensOnTheIPv4LoopbackOnly) {
    std::ifstream table("/proc/net/tcp");
    std::ostringstream contents;
    contents << table.rdbuf();
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X 00000000:0000 0A", port);
    EXPECT_NE(contents.str().find(local), std::string::npos) << "no listener on 127.0.0.1:" << port;
    std::snprintf(local, sizeof local, "00000000:%04X 00000000:0000 0A", port);
    EXPECT_EQ(contents.str().find(local), std::string::npos);
}

TEST_F(LoopbackRedirectServerTest, RedirectWaitsForThePageWhichThenAnswersEveryone) {
    auto first = redirectInBackground("/?code=c1&state=s");
    EXPECT_EQ(next(), (Redirect{{"code", "c1"}, {"state", "s"}}));
    auto second = redirectInBackground("/?error=access_denied");
    EXPECT_EQ(next(), (Redirect{{"error", "access_denied"}}));

    const std::string page = OAuthBrowserPage::html(OAuthBrowserPage::Outcome::success, "Connected",
                                                    "ada@example.com", "You can close this tab.");
    server.answer(page);
    for (auto* browser : {&first, &second}) {
        const auto answer = browser->get();
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->starts_with(
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "));
        EXPECT_NE(answer->find("\r\nConnection: close\r\n\r\n"), std::string::npos);
        // Content-Length counts bytes: the "·" of the title is two.
        EXPECT_EQ(BrowserStandIn::body(*answer), page);
    }
}

TEST_F(LoopbackRedirectServerTest, RedirectsArrivingBeforeAnyWaitAreAnsweredInArrivalOrder) {
    server.answer("page");
    // With the page set each browser is answered at once, so each redirect is queued before the next.
    EXPECT_EQ(BrowserStandIn::body(*BrowserStandIn::get(port, "/?code=one")), "page");
    EXPECT_EQ(BrowserStandIn::body(*BrowserStandIn::get(port, "/?code=two")), "page");
    EXPECT_EQ(next(), (Redirect{{"code", "one"}}));
    EXPECT_EQ(next(), (Redirect{{"code", "two"}}));
}

TEST_F(LoopbackRedirectServerTest, QueuedRedirectIsAnsweredAtOnceWithoutATimeout) {
    testing::ManualClock clock;
    LoopbackRedirectServer queued(clock);
    const auto queuedPort = queued.start();
    queued.answer("page");
    BrowserStandIn::get(queuedPort, "/?code=a");
    int armed = 0;
    EXPECT_EQ(queued.nextRedirectResult(1s, timeoutError, [&] { ++armed; }), (Redirect{{"code", "a"}}));
    EXPECT_EQ(armed, 1);
    // A time-out armed on this clock would have been recorded (and fired at once).
    EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(LoopbackRedirectServerTest, WaitTimesOutWithTheCallersErrorAndLaterWaitsArmAnew) {
    testing::ManualClock clock;
    LoopbackRedirectServer idle(clock);
    idle.start();
    for (int round = 0; round < 2; ++round) {
        try {
            idle.nextRedirectResult(1500ms, timeoutError);
            FAIL();
        } catch (const Timeout&) {
        }
    }
    EXPECT_EQ(clock.sleeps(), (std::vector<Clock::Duration>{1500ms, 1500ms}));
}

TEST_F(LoopbackRedirectServerTest, OnArmedRunsOnceTheWaitIsInPlace) {
    // The browser is sent off from onArmed and answers at once: the redirect is still received.
    std::future<std::optional<std::string>> browser;
    const auto items = next([&] { browser = redirectInBackground("/?code=fast"); });
    EXPECT_EQ(items, (Redirect{{"code", "fast"}}));
    server.answer("done");
    EXPECT_EQ(BrowserStandIn::body(*browser.get()), "done");
}

TEST_F(LoopbackRedirectServerTest, RequestsThatAreNoRedirectAreClosedWithoutAnswer) {
    server.answer("page");
    std::string oversized = "GET /?code=x HTTP/1.1\r\nX-Filler: " + std::string(70'000, 'a');
    const std::vector<std::vector<std::string>> requests = {
        {"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"GET /?state=only HTTP/1.1\r\n\r\n"},
        {"GET /?code=\xff HTTP/1.1\r\n\r\n"},
        {"GET /?code=cut HTTP/1.1\r\nHost: 127.0.0.1\r\n"}, // the browser gave up before the blank line
        {oversized},
    };
    for (const auto& pieces : requests) {
        EXPECT_EQ(BrowserStandIn::send(port, pieces), "") << pieces[0].substr(0, 40);
    }
    // None of them reached the sign-in.
    EXPECT_THROW(server.nextRedirectResult(0ms, timeoutError), Timeout);
}

TEST_F(LoopbackRedirectServerTest, RequestHeadInSmallPiecesIsAssembled) {
    server.answer("page");
    const auto answer =
        BrowserStandIn::send(port, {"GE", "T /?co", "de=4%2F0", "&state=s HTTP/1.1\r", "\n", "\r\n"});
    EXPECT_EQ(BrowserStandIn::body(*answer), "page");
    EXPECT_EQ(next(), (Redirect{{"code", "4/0"}, {"state", "s"}}));
}

TEST_F(LoopbackRedirectServerTest, FirstPageWinsAndStopKeepsIt) {
    auto waiting = redirectInBackground("/?code=a");
    next();
    server.answer("success page");
    server.answer("second page");
    server.stop();
    server.stop();
    EXPECT_EQ(BrowserStandIn::body(*waiting.get()), "success page");
}

TEST_F(LoopbackRedirectServerTest, StopFailsAWaitInProgress) {
    auto waiting = std::async(std::launch::async, [this] { return next(); });
    server.stop();
    EXPECT_THROW(waiting.get(), CancellationError);
}

TEST(LoopbackRedirectServerStopTest, StoppedServerAnswersStoppedAndRefusesNewBrowsers) {
    LoopbackRedirectServer server;
    const auto port = server.start();
    auto browser = std::async(std::launch::async, [port] { return BrowserStandIn::get(port, "/?code=a"); });
    // The redirect is queued, so a wait after stop still answers it; the next one fails at once.
    server.nextRedirectResult(300s, timeoutError);
    server.stop();
    EXPECT_EQ(BrowserStandIn::body(*browser.get()), OAuthBrowserPage::stoppedPage());
    EXPECT_THROW(server.nextRedirectResult(300s, timeoutError), CancellationError);
    EXPECT_EQ(BrowserStandIn::get(port, "/?code=b"), std::nullopt);
    EXPECT_TRUE(server.isStopped());

    LoopbackRedirectServer neverStarted;
    neverStarted.stop();
    EXPECT_THROW(neverStarted.start(), CancellationError);
}

} // namespace
} // namespace corvane
