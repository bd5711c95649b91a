#pragma once

#include "tests/support/LoopbackHttpServer.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane::testing {

// One message of the test mailbox, with what the REST answers are built from.
struct TestMailMessage {
    struct Attachment {
        std::string attachmentId;
        std::string filename;
        std::string mimeType;
        std::string data;
        // With a Content-ID the part is an inline image of the HTML body.
        std::string contentId{};
        // Sent as the part's own body data (base64url, or anything to test bad answers)
        // instead of an attachment id.
        std::optional<std::string> bodyData{};
    };

    std::string id;
    std::string threadId;
    std::vector<std::string> labelIds;
    std::int64_t internalDateMs = 0;
    std::string from;
    std::string to;
    std::string subject;
    std::string date; // the Date header as written
    std::string textBody;
    std::optional<std::string> htmlBody;
    std::vector<Attachment> attachments;

    // The message as RFC 822 text, as the raw format and a kept .eml carry it.
    std::string rfc822() const;
};

// A Gmail REST v1 mailbox served on 127.0.0.1: profile, labels, label listings with page tokens,
// metadata, full and raw messages, threads, thread searches (labels, in:, is:, dates, "-", OR and
// groups, as the demo mailbox reads them), attachments and history. Every change made through
// it is recorded as a history record, as Gmail would report it. Optionally answers after a delay
// and enforces a per-user quota the way Gmail does (units per request, 429 beyond the budget).
class GmailTestServer {
public:
    struct Quota {
        double unitsPerSecond = 250.0;
        double burst = 250.0;
    };

    // Wrong or short answers, as Gmail has given them; each holds until the faults are replaced.
    struct Faults {
        // Label id -> how many ids its listings hold: they end there, on a page without
        // nextPageToken (0: an empty listing).
        std::map<std::string, std::size_t> listingsEndAfter{};
        std::set<std::string> leftOutOfListings{}; // message ids that label listings skip
        std::set<std::string> leftOutOfThreads{};  // message ids that threads.get skips
        std::set<std::string> metadataNotFound{};  // message ids whose metadata answers 404
        // Message ids whose next metadata request answers 404, once each, as Gmail does now and then.
        std::set<std::string> metadataNotFoundOnce{};
        // Message id -> the message whose metadata answers for it.
        std::map<std::string, std::string> metadataOfAnother{};
        std::set<std::string> threadsFailing{}; // thread ids whose threads.get answers 500
        // Label ids whose listing pages asked with a token answer 400 "Invalid pageToken".
        std::set<std::string> pageTokensRefused{};
        // Label ids whose listing pages asked with a token answer 404, though the label is there.
        std::set<std::string> pagesNotFound{};
    };

    explicit GmailTestServer(std::string emailAddress = "me@example.com");

    // The base URL to give the Gmail client ("http://127.0.0.1:<port>/").
    std::string baseURL() const { return server_.baseURL(); }

    // Answers the requests outside users/me (Google's token endpoint, for one); 404 without one.
    void setOtherRequestHandler(LoopbackHttpServer::Handler handler);

    void addLabel(const std::string& id, const std::string& name, const std::string& type = "user");
    // As Gmail deletes a label: gone from the label list and from every message, and listings
    // of it answer 400 "Invalid label". No history record tells of it.
    void deleteLabel(const std::string& id);
    // Adds or replaces the message.
    void putMessage(TestMailMessage message);
    void deleteMessage(const std::string& messageId);
    // Puts the label on the message, as a relabel in Gmail does.
    void applyLabel(const std::string& messageId, const std::string& labelId);
    void removeLabel(const std::string& messageId, const std::string& labelId);

    std::string historyId() const;
    // Every cursor handed out so far expires: history calls from them get a 404.
    void expireHistory();

    // Answers every request with this HTTP status and a Gmail error body (401 signs out, 5xx is
    // a server failure, 403 with "rateLimitExceeded" a quota refusal); none answers normally.
    void setFailureStatus(std::optional<int> status);

    // Every `count`-th Gmail request answers 500 (0: none does).
    void setServerErrorEvery(std::size_t count);

    void setFaults(Faults faults);

    void setPageSize(std::size_t size);
    void setDelay(std::chrono::milliseconds delay);
    void setQuota(std::optional<Quota> quota);

    // Requests by kind: "profile", "labels", "label", "messages.list", "messages.get",
    // "threads.get", "threads.list" (a search), "attachments.get", "history".
    std::size_t requestCount(const std::string& kind) const;
    // Returns once `count` requests of the kind have arrived (their answers may still be delayed).
    void waitForRequests(const std::string& kind, std::size_t count = 1) const;
    // As waitForRequests, giving up after `timeout`; false when it gave up.
    bool waitForRequestsFor(const std::string& kind, std::size_t count,
                            std::chrono::milliseconds timeout) const;
    std::size_t totalRequests() const;
    std::size_t rateLimitedAnswers() const;
    void clearCounts();

private:
    struct HistoryRecord {
        std::uint64_t id;
        nlohmann::json json;
    };

    LoopbackResponse answer(const LoopbackRequest& request);
    LoopbackResponse route(const LoopbackRequest& request, const std::vector<std::string>& segments);
    bool spendQuota(const std::string& kind);
    void record(const std::string& listName, const TestMailMessage& message,
                const std::vector<std::string>& labelIds);
    nlohmann::json searchJSON(const LoopbackRequest& request) const;
    // The page a listing's request asks for (`maxResults`, at most the page size, from the page
    // token's offset) under `key`, with the next page's token while more follow.
    nlohmann::json listingPage(const LoopbackRequest& request, const std::string& key,
                               const nlohmann::json& items) const;
    nlohmann::json metadataJSON(const TestMailMessage& message) const;
    nlohmann::json fullJSON(const TestMailMessage& message) const;

    std::string emailAddress_;
    mutable std::mutex mutex_;
    mutable std::condition_variable requestArrived_;
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> labels_; // id -> (name, type)
    std::map<std::string, TestMailMessage> messages_;
    std::vector<HistoryRecord> history_;
    std::uint64_t historyId_ = 1000;
    std::uint64_t oldestServedHistoryId_ = 0;
    std::size_t pageSize_ = 100;
    std::chrono::milliseconds delay_{0};
    std::optional<int> failureStatus_;
    LoopbackHttpServer::Handler otherRequests_;
    std::size_t failEvery_ = 0;
    std::size_t sinceLastFailure_ = 0;
    Faults faults_;
    std::optional<Quota> quota_;
    double quotaUnits_ = 0;
    std::chrono::steady_clock::time_point quotaRefilledAt_{};
    std::map<std::string, std::size_t> counts_;
    std::size_t rateLimited_ = 0;
    LoopbackHttpServer server_; // last: its threads call back into the members above
};

} // namespace corvane::testing
