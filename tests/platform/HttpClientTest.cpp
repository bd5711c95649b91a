/*
 * Runs the HTTP client against a loopback server in the same process, so a test can compare the
 * answer the client returns with the request the server received. The handler given to the server
 * decides the answer, including delays, trickled bodies and dropped connections. Transport
 * failures arrive as exceptions whose kind is compared, while a status such as 302 comes back as
 * an ordinary response. Tests that depend on time limits or connection counts build their own
 * client instead of using the shared one.
 */
#include "core/platform/HttpClient.h"

#include "tests/support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace corvane {
namespace {

using testing::LoopbackHttpServer;
using testing::LoopbackRequest;
using testing::LoopbackResponse;

// Runs a GET that should fail and returns the kind of its transport error; other exception types
// pass through to the test. A request that succeeds is recorded as a test failure and yields
// other, so callers compare against a more specific kind.
HttpTransportError::Kind failureKind(const HttpClient& client, const std::string& url,
                                     std::stop_token stop = {}) {
    try {
        client.get(url, {}, stop);
    } catch (const HttpTransportError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "the request did not fail";
    return HttpTransportError::Kind::other;
}

TEST(HttpClientTest, GetSendsHeadersAndReturnsStatusHeadersAndBody) {
    LoopbackHttpServer server([](const LoopbackRequest&) {
        LoopbackResponse response = LoopbackResponse::json(201, R"({"ok":true})");
        response.headers.add("Retry-After", "7");
        return response;
    });
    // The URL is passed already encoded. %2F must stay as it is in the path, since decoding it
    // would turn one segment into two, and R%26D must arrive as the single value R&D instead of
    // splitting at the ampersand.
    HttpResponse response = HttpClient::shared().get(server.url("a/b%2Fc?q=R%26D&x=C%2B%2B"),
                                                     {{"Authorization", "Bearer secret"}});

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, R"({"ok":true})");
    EXPECT_EQ(response.headers.value("retry-after"), "7");
    EXPECT_EQ(response.headers.value("RETRY-AFTER"), "7");
    EXPECT_FALSE(response.headers.value("X-Absent").has_value());

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/a/b%2Fc");
    EXPECT_EQ(requests[0].queryValue("q"), "R&D");
    EXPECT_EQ(requests[0].queryValue("x"), "C++");
    EXPECT_EQ(requests[0].headers.value("authorization"), "Bearer secret");
}

TEST(HttpClientTest, PostFormEncodesFieldsInOrder) {
    LoopbackHttpServer server([](const LoopbackRequest&) { return LoopbackResponse::json(200, "{}"); });
    HttpClient::shared().postForm(server.url("token"),
                                  {{"grant_type", "refresh_token"}, {"refresh_token", "a/b+c=d&e"}});

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].headers.value("Content-Type"), "application/x-www-form-urlencoded");
    // The value's own /, +, = and & are escaped, so only the separators between names and fields
    // stay literal.
    EXPECT_EQ(requests[0].body, "grant_type=refresh_token&refresh_token=a%2Fb%2Bc%3Dd%26e");
    EXPECT_EQ(requests[0].formValue("refresh_token"), "a/b+c=d&e");
}

TEST(HttpClientTest, RedirectsAreReturnedNotFollowed) {
    LoopbackHttpServer server([](const LoopbackRequest& request) {
        if (request.path == "/moved") {
            LoopbackResponse response = LoopbackResponse::text(302, "");
            response.headers.add("Location", "/elsewhere");
            return response;
        }
        return LoopbackResponse::text(200, "followed");
    });
    HttpResponse response = HttpClient::shared().get(server.url("moved"));
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.headers.value("location"), "/elsewhere");
    // A single request shows that /elsewhere was never fetched.
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(HttpClientTest, IdleTimeOutEndsASilentAnswerButNotASlowSteadyOne) {
    HttpClient client(HttpClient::Options{std::chrono::seconds{5}, std::chrono::seconds{1}});
    LoopbackHttpServer server([](const LoopbackRequest& request) {
        LoopbackResponse response = LoopbackResponse::text(200, "abcdef");
        if (request.path == "/silent") {
            response.delay = std::chrono::milliseconds{3000};
        } else {
            // The whole body takes longer than the idle limit, but bytes keep coming.
            response.trickle = LoopbackResponse::Trickle{1, std::chrono::milliseconds{300}};
        }
        return response;
    });
    EXPECT_EQ(failureKind(client, server.url("silent")), HttpTransportError::Kind::timedOut);
    // Six bytes at 300 ms each take about 1.8 seconds, over the one-second idle limit, yet no
    // single gap reaches it. The silent answer waits three seconds and fails.
    EXPECT_EQ(client.get(server.url("steady")).body, "abcdef");
}

TEST(HttpClientTest, TransportFailuresAreNamed) {
    std::string closedPortURL;
    {
        // The server is destroyed at the end of this block, which leaves a URL whose port was just
        // in use and no longer has a listener.
        LoopbackHttpServer gone([](const LoopbackRequest&) { return LoopbackResponse{}; });
        closedPortURL = gone.url("x");
    }
    EXPECT_EQ(failureKind(HttpClient::shared(), closedPortURL), HttpTransportError::Kind::cannotConnect);

    LoopbackHttpServer server([](const LoopbackRequest&) { return LoopbackResponse::dropped(); });
    EXPECT_EQ(failureKind(HttpClient::shared(), server.url("x")), HttpTransportError::Kind::connectionLost);
    EXPECT_EQ(failureKind(HttpClient::shared(), "ftp://127.0.0.1/x"), HttpTransportError::Kind::badURL);
}

TEST(HttpClientTest, StopRequestInterruptsATransferInFlight) {
    LoopbackHttpServer server([](const LoopbackRequest&) {
        LoopbackResponse response = LoopbackResponse::text(200, "late");
        response.delay = std::chrono::minutes{5};
        return response;
    });
    std::stop_source stop;
    std::jthread canceller([&] {
        // Waits until the request has reached the server, so the stop hits a transfer under way
        // and not one that has yet to begin.
        while (server.requestCount() == 0) {
            std::this_thread::yield();
        }
        stop.request_stop();
    });
    EXPECT_EQ(failureKind(HttpClient::shared(), server.url("x"), stop.get_token()),
              HttpTransportError::Kind::cancelled);

    std::stop_source already;
    already.request_stop();
    EXPECT_EQ(failureKind(HttpClient::shared(), server.url("y"), already.get_token()),
              HttpTransportError::Kind::cancelled);
    // The count is still 1 because a token that is already stopped ends the second request before
    // the server sees it.
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(HttpClientTest, SequentialRequestsReuseTheOpenConnection) {
    HttpClient client;
    LoopbackHttpServer server([](const LoopbackRequest&) { return LoopbackResponse::text(200, "ok"); });
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(client.get(server.url("x")).body, "ok");
    }
    EXPECT_EQ(server.requestCount(), 3u);
    // Three requests over one accepted connection show that the client keeps it open between
    // calls.
    EXPECT_EQ(server.acceptedConnections(), 1u);
}

TEST(LoopbackHttpServerTest, ServesAtMostItsCapOfConnectionsAtOnce) {
    LoopbackHttpServer server(
        [](const LoopbackRequest&) {
            LoopbackResponse response = LoopbackResponse::text(200, "ok");
            // The delay keeps each connection busy long enough for the six callers to overlap and
            // press against the cap of 2.
            response.delay = std::chrono::milliseconds{20};
            return response;
        },
        2);
    std::vector<std::jthread> callers;
    std::atomic<int> answered{0};
    for (int i = 0; i < 6; ++i) {
        callers.emplace_back([&] {
            HttpClient client; // a client each, so no connection is shared
            if (client.get(server.url("x")).body == "ok")
                ++answered;
        });
    }
    // Destroying the jthreads joins them, so each answer has been counted before the checks below
    // read the totals.
    callers.clear();
    EXPECT_EQ(answered, 6);
    EXPECT_LE(server.peakConnections(), 2u);
}

TEST(HttpClientTest, PercentEncodingKeepsOnlyTheUnreservedSet) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // Encoding works on bytes: é is C3 A9 in UTF-8 and becomes two escapes. A space becomes %20,
    // not the plus sign of form encoding.
    for (const Case& c : std::vector<Case>{{"AZaz09-._~", "AZaz09-._~"},
                                           {"R&D", "R%26D"},
                                           {"C++", "C%2B%2B"},
                                           {"a b/c?d=e#f", "a%20b%2Fc%3Fd%3De%23f"},
                                           {"é", "%C3%A9"},
                                           {"", ""}}) {
        EXPECT_EQ(percentEncode(c.input), c.expected) << c.input;
    }
}

} // namespace
} // namespace corvane
