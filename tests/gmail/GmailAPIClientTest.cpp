#include "core/gmail/GmailAPIClient.h"

#include "core/base/CancellationError.h"
#include "tests/gmail/GmailTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

namespace corvane {
namespace {

using ::testing::DoubleEq;
using ::testing::ElementsAre;
using testing::gmailError;
using testing::GmailPeer;
using ::testing::IsEmpty;
using testing::LoopbackHttpServer;
using testing::LoopbackRequest;
using testing::LoopbackResponse;
using ::testing::Pair;

const std::string profileBody = R"({"emailAddress":"a@example.com","historyId":"42"})";

template <typename Call> GmailAPIError apiError(Call call) {
    try {
        call();
    } catch (const GmailAPIError& error) {
        return error;
    }
    ADD_FAILURE() << "no GmailAPIError was thrown";
    return GmailAPIError::network("none");
}

// Answers the scripted responses in turn, repeating the last one.
LoopbackHttpServer::Handler script(std::vector<LoopbackResponse> answers) {
    auto counter = std::make_shared<std::atomic<std::size_t>>(0);
    return [answers = std::move(answers), counter](const LoopbackRequest&) {
        std::size_t index = counter->fetch_add(1);
        return answers[std::min(index, answers.size() - 1)];
    };
}

GmailProfileResource profile(GmailPeer& peer) {
    return peer.client->get<GmailProfileResource>("acct", "users/me/profile", {});
}

TEST(GmailAPIClientTest, SendsAnAuthorisedGetWithEncodedPathAndQuery) {
    GmailPeer peer([](const LoopbackRequest&) { return LoopbackResponse::json(200, profileBody); });
    auto result = peer.client->getSegments<GmailProfileResource>("acct", {"users", "me", "messages", "a/b c"},
                                                                 {{"q", "label:R&D C++"}, {"empty", ""}});
    EXPECT_EQ(result.historyId, "42");
    EXPECT_EQ(result.emailAddress, "a@example.com");

    auto requests = peer.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/gmail/v1/users/me/messages/a%2Fb%20c");
    EXPECT_EQ(requests[0].rawQuery, "q=label%3AR%26D%20C%2B%2B&empty=");
    EXPECT_EQ(requests[0].headers.value("Authorization"), "Bearer token-0");
    EXPECT_THAT(peer.tokens.calls(), ElementsAre(Pair("acct", false)));

    profile(peer);
    EXPECT_EQ(peer.server.requests()[1].rawQuery, "") << "no query items leave no question mark";
}

TEST(GmailAPIClientTest, A401ForcesOneRefreshThenFailsAsNotAuthenticated) {
    GmailPeer once(script({gmailError(401, "expired"), LoopbackResponse::json(200, profileBody)}),
                   GmailAPIRetryPolicy{1, 0.5, 16});
    EXPECT_EQ(profile(once).historyId, "42");
    EXPECT_THAT(once.tokens.calls(), ElementsAre(Pair("acct", false), Pair("acct", true)));
    EXPECT_EQ(once.server.requests()[1].headers.value("Authorization"), "Bearer token-1");
    EXPECT_THAT(once.pauses(), IsEmpty());

    GmailPeer twice(script({gmailError(401, "expired")}));
    EXPECT_EQ(apiError([&] { profile(twice); }), GmailAPIError::notAuthenticated());
    EXPECT_EQ(twice.server.requestCount(), 2u);

    // The refresh is spent even when a back-off comes between the two 401s.
    GmailPeer later(
        script({gmailError(401, "expired"), gmailError(503, "busy"), gmailError(401, "expired")}));
    EXPECT_EQ(apiError([&] { profile(later); }), GmailAPIError::notAuthenticated());
    EXPECT_EQ(later.server.requestCount(), 3u);
    EXPECT_THAT(later.pauses(), ElementsAre(DoubleEq(0.25)));
}

TEST(GmailAPIClientTest, RateLimitsBackOffWithFullJitterThenFail) {
    GmailPeer peer(script({gmailError(429, "slow down")}));
    EXPECT_EQ(apiError([&] { profile(peer); }), GmailAPIError::rateLimited());
    EXPECT_EQ(peer.server.requestCount(), 5u);
    EXPECT_THAT(peer.pauses(), ElementsAre(DoubleEq(0.25), DoubleEq(0.5), DoubleEq(1.0), DoubleEq(2.0)));
    EXPECT_STREQ(GmailAPIError::rateLimited().what(),
                 "Gmail is temporarily rate limiting requests. Try again later.");
}

TEST(GmailAPIClientTest, RetryAfterIsHonouredOnlyForRateLimitsAndOnlyUpToAMinute) {
    struct Case {
        const char* name;
        int status;
        std::string retryAfter;
        std::vector<double> pauses;
    };
    const std::vector<Case> cases{
        {"seconds", 429, "7", {7.0}},
        {"fraction", 429, "1.5", {1.5}},
        {"below the jitter", 429, "0.1", {0.25}},
        {"http date", 429, "Wed, 21 Oct 2026 07:28:00 GMT", {0.25}},
        {"trailing text", 429, "7s", {0.25}},
        {"negative", 429, "-3", {0.25}},
        {"exactly a minute", 429, "60", {60.0}},
        {"server errors ignore it", 503, "30", {0.25}},
    };
    for (const Case& c : cases) {
        LoopbackResponse limited = gmailError(c.status, "limited");
        limited.headers.add("Retry-After", c.retryAfter);
        GmailPeer peer(script({limited, LoopbackResponse::json(200, profileBody)}));
        EXPECT_EQ(profile(peer).historyId, "42") << c.name;
        EXPECT_EQ(peer.pauses(), c.pauses) << c.name;
    }

    // Waiting longer than a minute would stall a whole sync pass: fail at once instead.
    LoopbackResponse hours = gmailError(429, "limited");
    hours.headers.add("retry-after", "7200");
    GmailPeer peer(script({hours, LoopbackResponse::json(200, profileBody)}));
    EXPECT_EQ(apiError([&] { profile(peer); }), GmailAPIError::rateLimited());
    EXPECT_THAT(peer.pauses(), IsEmpty());
    EXPECT_EQ(peer.server.requestCount(), 1u);
}

TEST(GmailAPIClientTest, ServerErrorsAreRetriedThenReportedWithGmailsMessage) {
    GmailPeer peer(script({gmailError(503, "Backend Error")}));
    auto error = apiError([&] { profile(peer); });
    EXPECT_EQ(error, GmailAPIError::server(503, "Backend Error"));
    EXPECT_STREQ(error.what(), "Gmail API request failed (HTTP 503): Backend Error");
    EXPECT_EQ(peer.server.requestCount(), 5u);

    GmailPeer html(
        script({LoopbackResponse::text(502, "<html><body>Bad Gateway</body></html>", "text/html")}),
        GmailAPIRetryPolicy{1, 0.5, 16});
    EXPECT_EQ(apiError([&] { profile(html); }), GmailAPIError::server(502, "Unknown Gmail API error"));

    GmailPeer noMessage(script({LoopbackResponse::json(400, R"({"error":{"code":400}})")}));
    EXPECT_EQ(apiError([&] { profile(noMessage); }), GmailAPIError::server(400, "Unknown Gmail API error"));
    EXPECT_EQ(noMessage.server.requestCount(), 1u) << "a 400 is not retried";
}

TEST(GmailAPIClientTest, ForbiddenAnswersAreToldApartByReasonAndStatus) {
    struct Case {
        const char* name;
        LoopbackResponse answer;
        std::optional<GmailAPIError> expected; // none: retried, then succeeds
    };
    const std::vector<Case> cases{
        {"insufficient permissions", gmailError(403, "no", "INSUFFICIENTPERMISSIONS"),
         GmailAPIError::notAuthenticated()},
        {"user rate limit", gmailError(403, "slow", "userRateLimitExceeded"), std::nullopt},
        {"quota", gmailError(403, "slow", "quotaExceeded"), std::nullopt},
        {"resource exhausted", gmailError(403, "slow", "", "RESOURCE_EXHAUSTED"), std::nullopt},
        {"status compared with case", gmailError(403, "denied", "", "resource_exhausted"),
         GmailAPIError::server(403, "denied")},
        {"other reason", gmailError(403, "denied", "forbidden"), GmailAPIError::server(403, "denied")},
        {"not json", LoopbackResponse::text(403, "nope"),
         GmailAPIError::server(403, "Unknown Gmail API error")},
    };
    for (const Case& c : cases) {
        GmailPeer peer(script({c.answer, LoopbackResponse::json(200, profileBody)}));
        if (c.expected) {
            EXPECT_EQ(apiError([&] { profile(peer); }), *c.expected) << c.name;
            EXPECT_THAT(peer.pauses(), IsEmpty()) << c.name;
        } else {
            EXPECT_EQ(profile(peer).historyId, "42") << c.name;
            EXPECT_THAT(peer.pauses(), ElementsAre(DoubleEq(0.25))) << c.name;
        }
    }
}

TEST(GmailAPIClientTest, TypedRequestsBuildTheirQueriesAndMapNotFound) {
    GmailPeer peer([](const LoopbackRequest& request) {
        if (request.path.ends_with("/missing"))
            return gmailError(404, "Not Found");
        if (request.path.ends_with("/bad"))
            return gmailError(400, "Invalid id");
        if (request.queryValue("labelIds") == "Gone")
            return gmailError(400, "Invalid label: Gone");
        if (request.queryValue("pageToken") == "stale")
            return gmailError(400, "Invalid pageToken");
        return LoopbackResponse::json(200, R"({"id":"x","threadId":"t","name":"n"})");
    });
    const auto& client = *peer.client;

    client.listMessages("acct", "INBOX", std::nullopt, 50);
    client.listMessages("acct", "INBOX", std::string(), 50);
    client.messageMetadata("acct", "m1");
    auto requests = peer.server.requests();
    EXPECT_EQ(requests[0].path, "/gmail/v1/users/me/messages");
    EXPECT_EQ(requests[0].rawQuery, "labelIds=INBOX&maxResults=50");
    EXPECT_EQ(requests[1].rawQuery, "labelIds=INBOX&maxResults=50&pageToken=")
        << "an empty token is still sent";
    EXPECT_EQ(requests[2].rawQuery, "format=metadata&metadataHeaders=Subject&metadataHeaders=From&"
                                    "metadataHeaders=To&metadataHeaders=Date");

    EXPECT_EQ(apiError([&] { client.label("acct", "missing"); }), GmailAPIError::labelNotFound("missing"));
    EXPECT_EQ(apiError([&] { client.listMessages("acct", "Gone", std::nullopt, 50); }),
              GmailAPIError::labelNotFound("Gone"));
    EXPECT_EQ(apiError([&] { client.listMessages("acct", "INBOX", "stale", 50); }),
              GmailAPIError::server(400, "Invalid pageToken"))
        << "only an answer that names the label says it is gone";
    EXPECT_EQ(apiError([&] { client.threadMetadata("acct", "missing"); }),
              GmailAPIError::messageNotFound("missing"));
    EXPECT_EQ(apiError([&] { client.fullMessage("acct", "missing"); }),
              GmailAPIError::messageNotFound("missing"));
    EXPECT_EQ(apiError([&] { client.attachment("acct", "m1", "missing"); }),
              GmailAPIError::messageNotFound("m1"));
    EXPECT_EQ(apiError([&] { client.rawMessage("acct", "missing"); }),
              GmailAPIError::messageNotFound("missing"));
    EXPECT_EQ(apiError([&] { client.messageMetadata("acct", "bad"); }),
              GmailAPIError::server(400, "Invalid id"));
    EXPECT_STREQ(GmailAPIError::labelNotFound("L").what(), "Gmail label L no longer exists.");
    EXPECT_STREQ(GmailAPIError::messageNotFound("m").what(), "Gmail message m no longer exists.");
}

TEST(GmailAPIClientTest, UnreadableSuccessfulAnswersAreDecodingErrors) {
    struct Case {
        std::string body;
        std::string detail;
    };
    const std::vector<Case> cases{
        {"", "corrupted data"},
        {"<html>oops</html>", "corrupted data"},
        {R"({"messages":[{"id":"a","threadId":"t"},{"id":"b")", "corrupted data"},
        {"[]", "type mismatch"},
        {R"({"messages":[{"threadId":"t"}]})", "missing key id at messages.0"},
        {R"({"messages":[{"id":"a","threadId":null}]})", "missing value at messages.0.threadId"},
        {R"({"messages":[{"id":"a","threadId":7}]})", "type mismatch at messages.0.threadId"},
        {R"({"messages":{"id":"a"}})", "type mismatch at messages"},
        {R"({"resultSizeEstimate":"12"})", "type mismatch at resultSizeEstimate"},
        {R"({"resultSizeEstimate":1.5})", "corrupted data at resultSizeEstimate"},
        {R"({"resultSizeEstimate":18446744073709551615})", "corrupted data at resultSizeEstimate"},
    };
    for (const Case& c : cases) {
        GmailPeer peer([&](const LoopbackRequest&) { return LoopbackResponse::json(200, c.body); });
        auto error = apiError([&] { peer.client->listMessages("acct", "INBOX", std::nullopt, 50); });
        EXPECT_EQ(error, GmailAPIError::decoding(c.detail)) << c.body;
        EXPECT_EQ(error.what(), "Gmail returned an unreadable response: " + c.detail);
        EXPECT_EQ(peer.server.requestCount(), 1u) << "decoding failures are not retried";
    }
}

TEST(GmailAPIClientTest, TransportFailuresAreRetriedThenReportedAsNetwork) {
    GmailPeer peer([](const LoopbackRequest&) { return LoopbackResponse::dropped(); });
    auto error = apiError([&] { profile(peer); });
    EXPECT_EQ(error.kind(), GmailAPIError::Kind::network);
    EXPECT_STREQ(error.what(), "Could not reach Gmail: The network connection was lost.");
    EXPECT_EQ(peer.server.requestCount(), 5u);
    EXPECT_EQ(peer.pauses().size(), 4u);

    GmailPeer badBase([](const LoopbackRequest&) { return LoopbackResponse{}; });
    GmailAPIClient client(badBase.tokens, HttpClient::shared(), "not a url", GmailAPIRetryPolicy::standard(),
                          badBase.clock, badBase.random);
    EXPECT_EQ(apiError([&] { client.get<GmailProfileResource>("acct", "users/me/profile", {}); }),
              GmailAPIError::network("Invalid URL for path users/me/profile"));
    EXPECT_THAT(badBase.tokens.calls(), IsEmpty()) << "the URL is checked before any token is asked for";
}

TEST(GmailAPIClientTest, CancellationEndsTheCallAtOnce) {
    // In flight with attempts left: the transfer is cut, the pause that follows fails at once.
    std::stop_source stop;
    GmailPeer peer([&](const LoopbackRequest&) {
        stop.request_stop();
        LoopbackResponse slow = LoopbackResponse::json(200, profileBody);
        slow.delay = std::chrono::minutes{5};
        return slow;
    });
    EXPECT_THROW(peer.client->get<GmailProfileResource>("acct", "users/me/profile", {}, stop.get_token()),
                 CancellationError);
    EXPECT_EQ(peer.server.requestCount(), 1u);

    // On the last attempt the cut transfer is still the cancellation, not a network failure.
    std::stop_source last;
    GmailPeer single(
        [&](const LoopbackRequest&) {
            last.request_stop();
            LoopbackResponse slow = LoopbackResponse::json(200, profileBody);
            slow.delay = std::chrono::minutes{5};
            return slow;
        },
        GmailAPIRetryPolicy{1, 0.5, 16});
    EXPECT_THROW(single.client->get<GmailProfileResource>("acct", "users/me/profile", {}, last.get_token()),
                 CancellationError);
    EXPECT_EQ(single.server.requestCount(), 1u);
    EXPECT_THAT(single.pauses(), IsEmpty());

    // The same when the last attempt is the retry after a server error.
    std::stop_source retry;
    auto sends = std::make_shared<std::atomic<int>>(0);
    GmailPeer retried(
        [&, sends](const LoopbackRequest&) {
            if (sends->fetch_add(1) == 0)
                return gmailError(503, "busy");
            retry.request_stop();
            LoopbackResponse slow = LoopbackResponse::json(200, profileBody);
            slow.delay = std::chrono::minutes{5};
            return slow;
        },
        GmailAPIRetryPolicy{2, 0.5, 16});
    EXPECT_THROW(retried.client->get<GmailProfileResource>("acct", "users/me/profile", {}, retry.get_token()),
                 CancellationError);
    EXPECT_EQ(retried.server.requestCount(), 2u);
    EXPECT_EQ(retried.pauses().size(), 1u);
}

} // namespace
} // namespace corvane
