#include "core/gmail/RealGmailService.h"

#include "core/base/CancellationError.h"
#include "core/gmail/Base64URLDecoder.h"
#include "tests/gmail/GmailTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace corvane {
namespace {

using ::testing::ElementsAre;
using testing::gmailError;
using testing::GmailPeer;
using ::testing::IsEmpty;
using testing::LoopbackRequest;
using testing::LoopbackResponse;
using ::testing::UnorderedElementsAre;

struct ServicePeer : GmailPeer {
    explicit ServicePeer(testing::LoopbackHttpServer::Handler handler)
        : GmailPeer(std::move(handler)), service(client) {}
    RealGmailService service;
};

template <typename Call> GmailAPIError apiError(Call call) {
    try {
        call();
    } catch (const GmailAPIError& error) {
        return error;
    }
    ADD_FAILURE() << "no GmailAPIError was thrown";
    return GmailAPIError::network("none");
}

std::string metadataJSON(const std::string& id, const std::string& subject = "Subject") {
    nlohmann::json message{{"id", id},
                           {"threadId", "t-" + id},
                           {"labelIds", {"INBOX"}},
                           {"internalDate", "1700000000999"},
                           {"sizeEstimate", 100},
                           {"payload",
                            {{"headers",
                              {{{"name", "subject"}, {"value", subject}},
                               {{"name", "FROM"}, {"value", "\"Ann Example\" <ann@example.com>"}},
                               {{"name", "Subject"}, {"value", "second"}},
                               {{"name", "Date"}, {"value", "Tue, 14 Nov 2023 22:13:20 +0000"}}}}}}};
    return message.dump();
}

TEST(RealGmailServiceTest, LabelsBecomeRecordsOfTheAccount) {
    ServicePeer peer([](const LoopbackRequest&) {
        return LoopbackResponse::json(200, R"({"labels":[
            {"id":"INBOX","name":"INBOX","type":"system"},
            {"id":"Label_1","name":"Work","color":{"backgroundColor":"#0A84FF","textColor":"#fff"}},
            {"id":"Label_2","name":"Empty type","type":"","color":{"textColor":"#fff"}}]})");
    });
    EXPECT_THAT(peer.service.labels("acct"),
                ElementsAre(LabelRecord{"acct", "INBOX", "INBOX", "system", std::nullopt},
                            LabelRecord{"acct", "Label_1", "Work", "user", "#0A84FF"},
                            LabelRecord{"acct", "Label_2", "Empty type", "", std::nullopt}));
    EXPECT_EQ(peer.server.requests()[0].path, "/gmail/v1/users/me/labels");

    ServicePeer empty([](const LoopbackRequest& request) {
        return LoopbackResponse::json(200, request.path.ends_with("/labels/L") ? R"({"id":"L","name":"n"})"
                                                                               : "{}");
    });
    EXPECT_THAT(empty.service.labels("acct"), IsEmpty());
    EXPECT_EQ(empty.service.profileHistoryId("acct"), std::nullopt);
    EXPECT_EQ(empty.service.labelThreadCount("acct", "L"), 0) << "a label answer without threadsTotal";
}

TEST(RealGmailServiceTest, ListingsAndSearchesSendTheirQueriesAndReadTheirPages) {
    ServicePeer peer([](const LoopbackRequest& request) {
        if (request.path.ends_with("/threads")) {
            return LoopbackResponse::json(200,
                                          R"({"threads":[{"id":"t1"},{"id":"t2"}],"nextPageToken":"n"})");
        }
        if (request.queryValue("labelIds") == "Gone")
            return gmailError(404, "Not Found");
        return LoopbackResponse::json(200,
                                      R"({"messages":[{"id":"m1","threadId":"t1"}],"nextPageToken":"p2"})");
    });
    auto page = peer.service.messages("acct", "INBOX", std::nullopt);
    EXPECT_EQ(page, (GmailMessageListPage{{{"m1", "t1"}}, "p2"}));
    peer.service.messages("acct", "INBOX", "p2");

    auto search = peer.service.searchThreads("acct", "label:R&D OR C++", std::nullopt, 0);
    EXPECT_EQ(search, (GmailThreadSearchPage{{"t1", "t2"}, "n", 0}));
    peer.service.searchThreads("acct", "", "tok", 501);
    peer.service.searchThreads("acct", "x", std::nullopt, -4);
    peer.service.searchThreads("acct", "x", std::nullopt, 37);

    auto requests = peer.server.requests();
    EXPECT_EQ(requests[0].rawQuery, "labelIds=INBOX&maxResults=50");
    EXPECT_EQ(requests[1].rawQuery, "labelIds=INBOX&maxResults=50&pageToken=p2");
    EXPECT_EQ(requests[2].queryValue("q"), "label:R&D OR C++");
    EXPECT_EQ(requests[2].rawQuery, "q=label%3AR%26D%20OR%20C%2B%2B&maxResults=1");
    EXPECT_EQ(requests[3].rawQuery, "q=&maxResults=500&pageToken=tok");
    EXPECT_EQ(requests[4].queryValue("maxResults"), "1");
    EXPECT_EQ(requests[5].queryValue("maxResults"), "37");

    EXPECT_EQ(apiError([&] { peer.service.messages("acct", "Gone", std::nullopt); }),
              GmailAPIError::labelNotFound("Gone"));
}

TEST(RealGmailServiceTest, MetadataReadsHeadersDatesAndSender) {
    ServicePeer peer([](const LoopbackRequest& request) {
        if (request.path.ends_with("/threads/t-1")) {
            return LoopbackResponse::json(200, R"({"id":"t-1","messages":[)" + metadataJSON("1") + "," +
                                                   metadataJSON("2") + "]}");
        }
        if (request.path.ends_with("/threads/empty"))
            return LoopbackResponse::json(200, R"({"id":"empty"})");
        if (request.path.ends_with("/bare"))
            return LoopbackResponse::json(200, R"({"id":"bare","threadId":"t"})");
        return LoopbackResponse::json(200, metadataJSON("1"));
    });
    EXPECT_EQ(peer.service.metadata("acct", "1"), (GmailMessageMetadata{"1",
                                                                        "t-1",
                                                                        {"INBOX"},
                                                                        1700000000,
                                                                        "Subject",
                                                                        "Ann Example",
                                                                        "ann@example.com",
                                                                        "Tue, 14 Nov 2023 22:13:20 +0000",
                                                                        100}));
    EXPECT_EQ(peer.service.metadata("acct", "bare"),
              (GmailMessageMetadata{"bare", "t", {}, 0, "", "", "", "", 0}));
    auto thread = peer.service.thread("acct", "t-1");
    ASSERT_EQ(thread.size(), 2u);
    EXPECT_EQ(thread[1].id, "2");
    EXPECT_THAT(peer.service.thread("acct", "empty"), IsEmpty());
    EXPECT_EQ(peer.server.requests()[2].path, "/gmail/v1/users/me/threads/t-1");
    EXPECT_EQ(peer.server.requests()[2].queryValues("metadataHeaders"),
              (std::vector<std::string>{"Subject", "From", "To", "Date"}));
}

TEST(RealGmailServiceTest, FromHeadersSplitIntoNameAndAddress) {
    struct Case {
        std::string value;
        std::string name;
        std::string address;
    };
    for (const Case& c : std::vector<Case>{
             {"\"Ann Example\" <ann@example.com>", "Ann Example", "ann@example.com"},
             {"Ann Example <ann@example.com>", "Ann Example", "ann@example.com"},
             {"<ann@example.com>", "ann@example.com", "ann@example.com"},
             {"ann@example.com", "ann@example.com", "ann@example.com"},
             {"Ann < ann@example.com >", "Ann", " ann@example.com "},
             {"\t\xC2\xA0 Ann \t<a@b>", "Ann", "a@b"},
             {"\"\" <a@b>", "a@b", "a@b"},
             {"\"Say \"hi\"\" <a@b>", "Say \"hi\"", "a@b"},
             {"\" <a@b>", "\"", "a@b"},
             {"odd > order <x>", "odd > order <x>", "odd > order <x>"},
             {"", "", ""},
         }) {
        EXPECT_EQ(splitFromHeader(c.value), std::make_pair(c.name, c.address)) << c.value;
    }
}

TEST(RealGmailServiceTest, InternalDatesBecomeWholeSecondsTowardZero) {
    struct Case {
        std::optional<std::string> text;
        std::int64_t seconds;
    };
    for (const Case& c : std::vector<Case>{{"1700000000999", 1700000000},
                                           {"999", 0},
                                           {"-1500", -1},
                                           {"+2000", 2},
                                           {"12ab", 0},
                                           {"", 0},
                                           {std::nullopt, 0},
                                           {"+-5000", 0},
                                           {" 5000", 0},
                                           {"99999999999999999999", 0}}) {
        EXPECT_EQ(internalDateSeconds(c.text), c.seconds) << c.text.value_or("(absent)");
    }
}

TEST(RealGmailServiceTest, RawAndAttachmentPayloadsAreCheckedAndDecoded) {
    ServicePeer peer([](const LoopbackRequest& request) {
        if (request.path.ends_with("/attachments/good"))
            return LoopbackResponse::json(200, R"({"data":"SGVsbG8","size":5})");
        if (request.path.ends_with("/attachments/broken"))
            return LoopbackResponse::json(200, R"({"data":"SGVs\nbG8"})");
        if (request.path.ends_with("/attachments/none"))
            return LoopbackResponse::json(200, R"({"size":5})");
        if (request.path.ends_with("/with-raw"))
            return LoopbackResponse::json(200, R"({"id":"a","threadId":"t","raw":"SGk="})");
        return LoopbackResponse::json(200, R"({"id":"a","threadId":"t"})");
    });
    EXPECT_EQ(peer.service.attachment("acct", "m", "good"), "Hello");
    EXPECT_THROW(peer.service.attachment("acct", "m", "broken"), CorruptDataError);
    EXPECT_EQ(apiError([&] { peer.service.attachment("acct", "m", "none"); }),
              GmailAPIError::decoding("Missing attachment payload for message m"));
    EXPECT_EQ(peer.service.rawMessage("acct", "with-raw"), "SGk=");
    EXPECT_EQ(apiError([&] { peer.service.rawMessage("acct", "no-raw"); }),
              GmailAPIError::decoding("Missing raw payload for message no-raw"));
    EXPECT_EQ(peer.server.requests()[3].rawQuery, "format=raw");
}

// What a HistoryPeer answers. A base of its own, so it is built before the server and outlives
// the server's connection threads, which read it until the server has joined them.
struct HistoryScript {
    std::vector<std::string> pages_;
    std::map<std::string, LoopbackResponse> metadata_;
};

// A Gmail stand-in for history: pages by token, metadata by id, each scriptable.
struct HistoryPeer : HistoryScript, ServicePeer {
    HistoryPeer(std::vector<std::string> pages, std::map<std::string, LoopbackResponse> metadata = {})
        : HistoryScript{std::move(pages), std::move(metadata)},
          ServicePeer([this](const LoopbackRequest& request) { return answer(request); }) {}

    LoopbackResponse answer(const LoopbackRequest& request) {
        if (request.path.ends_with("/history")) {
            std::size_t index =
                request.queryValue("pageToken") ? std::stoul(*request.queryValue("pageToken")) : 0;
            if (pages_.at(index) == "404")
                return gmailError(404, "Requested entity was not found.");
            return LoopbackResponse::json(200, pages_.at(index));
        }
        std::string id = request.path.substr(request.path.rfind('/') + 1);
        auto scripted = metadata_.find(id);
        return scripted != metadata_.end() ? scripted->second : LoopbackResponse::json(200, metadataJSON(id));
    }

    std::vector<std::string> metadataRequests() const {
        std::vector<std::string> ids;
        for (const auto& request : server.requests()) {
            if (request.path.find("/messages/") != std::string::npos)
                ids.push_back(request.path.substr(request.path.rfind('/') + 1));
        }
        return ids;
    }
};

std::vector<std::string> ids(const std::vector<GmailMessageMetadata>& messages) {
    std::vector<std::string> result;
    for (const auto& message : messages)
        result.push_back(message.id);
    return result;
}

TEST(RealGmailServiceTest, HistoryCollectsChangesInFirstSeenOrderAcrossPages) {
    HistoryPeer peer(
        {
            R"({"history":[
              {"id":"1","messagesAdded":[{"message":{"id":"a","threadId":"t"}}],
                        "labelsAdded":[{"message":{"id":"b"},"labelIds":["X"]},{"message":{"id":"a"}}]},
              {"id":"2","labelsRemoved":[{"message":{"id":"c"}}],"messagesDeleted":[{"message":{"id":"d"}}]}],
            "historyId":"200","nextPageToken":"1"})",
            R"({"history":[{"id":"3","messagesAdded":[{"message":{"id":"e"}},{"message":{"id":"b"}}],
                        "messagesDeleted":[{"message":{"id":"b"}}]}],"nextPageToken":"2"})",
            R"({"history":[{"id":"4","labelsAdded":[{"message":{"id":"gone"}}]}]})",
        },
        {{"gone", gmailError(404, "Not Found")}});
    auto delta = peer.service.history("acct", "100");

    EXPECT_THAT(ids(delta.added), ElementsAre("a", "c", "e"));
    EXPECT_THAT(delta.removedMessageIds, UnorderedElementsAre("b", "d"))
        << "a 404 for metadata is no deletion";
    EXPECT_EQ(delta.historyId, "200") << "a later page without historyId keeps the earlier one";
    EXPECT_THAT(peer.metadataRequests(), UnorderedElementsAre("a", "c", "e", "gone"))
        << "deleted messages are never fetched, each change once";

    auto historyRequests = peer.server.requests();
    EXPECT_EQ(historyRequests[0].rawQuery, "startHistoryId=100");
    EXPECT_EQ(historyRequests[1].rawQuery, "startHistoryId=100&pageToken=1");

    HistoryPeer quiet({R"({"history":[{"id":"9"}]})"});
    EXPECT_EQ(quiet.service.history("acct", "100"), (GmailHistoryDelta{{}, {}, "100"}));
}

TEST(RealGmailServiceTest, HistoryAsksTheConversationForAMessageWhoseMetadataAnswersNotFound) {
    HistoryPeer peer({R"({"history":[{"id":"1","messagesAdded":[
                          {"message":{"id":"late","threadId":"t-late"}},
                          {"message":{"id":"vanished","threadId":"t-vanished"}},
                          {"message":{"id":"left","threadId":"t-left"}}]}],"historyId":"5"})"},
                     {{"late", gmailError(404, "Not Found")},
                      {"t-late", LoopbackResponse::json(200, R"({"id":"t-late","messages":[)" +
                                                                 metadataJSON("late", "Late") + "]}")},
                      {"vanished", gmailError(404, "Not Found")},
                      {"t-vanished", gmailError(404, "Not Found")},
                      {"left", gmailError(404, "Not Found")},
                      {"t-left", LoopbackResponse::json(200, R"({"id":"t-left","messages":[)" +
                                                                 metadataJSON("other") + "]}")}});
    auto delta = peer.service.history("acct", "1");
    ASSERT_THAT(ids(delta.added), ElementsAre("late"));
    EXPECT_EQ(delta.added[0].subject, "Late");
    EXPECT_THAT(delta.removedMessageIds, IsEmpty()) << "only messagesDeleted says a message is gone";
}

TEST(RealGmailServiceTest, HistoryFailsWholeOnAnExpiredCursorOrAFailedFetch) {
    HistoryPeer expired(
        {R"({"history":[{"messagesAdded":[{"message":{"id":"a"}}]}],"nextPageToken":"1"})", "404"});
    auto error = apiError([&] { expired.service.history("acct", "1"); });
    EXPECT_EQ(error, GmailAPIError::historyTooOld());
    EXPECT_STREQ(error.what(), "Gmail sync history expired; a full refresh is required.");
    EXPECT_THAT(expired.metadataRequests(), IsEmpty());

    HistoryPeer failing(
        {R"({"history":[{"messagesAdded":[{"message":{"id":"a"}},{"message":{"id":"b"}}]}]})"},
        {{"b", gmailError(400, "Bad metadata")}});
    EXPECT_EQ(apiError([&] { failing.service.history("acct", "1"); }),
              GmailAPIError::server(400, "Bad metadata"));

    // A stop request cuts the fetches in flight and ends the call with the cancellation.
    std::stop_source stop;
    LoopbackResponse stalled = LoopbackResponse::json(200, metadataJSON("a"));
    stalled.delay = std::chrono::minutes{5};
    HistoryPeer cancelled(
        {R"({"history":[{"messagesAdded":[{"message":{"id":"a"}},{"message":{"id":"b"}}]}]})"},
        {{"a", stalled}, {"b", stalled}});
    std::jthread canceller([&] {
        while (cancelled.metadataRequests().size() < 2)
            std::this_thread::yield();
        stop.request_stop();
    });
    EXPECT_THROW(cancelled.service.history("acct", "1", stop.get_token()), CancellationError);
}

TEST(RealGmailServiceTest, HistoryKeepsAtMostTwelveFetchesInFlightAndOrdersByFirstSeen) {
    constexpr int held = static_cast<int>(RealGmailService::historyFetchConcurrency);
    nlohmann::json added = nlohmann::json::array();
    for (int i = 0; i < 30; ++i)
        added.push_back({{"message", {{"id", "m" + std::to_string(i)}}}});
    // The first fetches are held until all of them are in flight, so the peak is reached by
    // construction rather than by timing; they are then answered last first, so completion order
    // is not first-seen order. The wait is bounded: a fault fails the peak check instead of hanging.
    std::mutex mutex;
    std::condition_variable changed;
    int inFlight = 0;
    int peak = 0;
    int heldAnswered = 0;
    ServicePeer peer([&](const LoopbackRequest& request) {
        if (request.path.ends_with("/history")) {
            return LoopbackResponse::json(
                200, nlohmann::json{{"history", {{{"messagesAdded", added}}}}, {"historyId", "5"}}.dump());
        }
        std::string id = request.path.substr(request.path.rfind('/') + 1);
        const int number = std::stoi(id.substr(1));
        std::unique_lock lock(mutex);
        peak = std::max(peak, ++inFlight);
        changed.notify_all();
        if (number < held) {
            changed.wait_for(lock, std::chrono::seconds(10),
                             [&] { return peak == held && heldAnswered == held - 1 - number; });
            ++heldAnswered;
            changed.notify_all();
        }
        --inFlight;
        return LoopbackResponse::json(200, metadataJSON(id));
    });
    auto delta = peer.service.history("acct", "1");
    std::vector<std::string> expected;
    for (int i = 0; i < 30; ++i)
        expected.push_back("m" + std::to_string(i));
    EXPECT_EQ(ids(delta.added), expected);
    std::lock_guard lock(mutex);
    EXPECT_EQ(peak, 12) << "twelve fetches run side by side, never more";
}

} // namespace
} // namespace corvane
