/*
 * Plays Gmail's REST API over loopback HTTP from labels, messages and a change history held in
 * memory. Tests alter the mailbox and its faults through the public methods while requests come
 * in. Each request goes through answer, which checks path, method and token and applies forced
 * failures, and then route, which counts it, charges the quota and builds the JSON. One mutex
 * guards the shared state: the public methods and route take it, while record, spendQuota and the
 * JSON builders rely on their caller holding it.
 */
#include "tests/support/GmailTestServer.h"

#include "core/gmail/FakeGmailSearch.h"
#include "core/platform/Base64.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace corvane::testing {
namespace {

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> segments;
    std::stringstream stream(path);
    std::string segment;
    while (std::getline(stream, segment, '/')) {
        // Leading, doubled and trailing slashes leave no empty segments, so "/users//me/" gives
        // "users" and "me".
        if (!segment.empty()) {
            segments.push_back(segment);
        }
    }
    return segments;
}

LoopbackResponse gmailError(int status, const std::string& message, const std::string& reason) {
    // The extra pair of braces after "errors" makes it an array holding one object.
    const nlohmann::json body = {
        {"error",
         {{"code", status}, {"message", message}, {"errors", {{{"reason", reason}, {"message", message}}}}}}};
    return LoopbackResponse::json(status, body.dump());
}

// Gmail's quota cost of each request kind.
double unitsOf(const std::string& kind) {
    // The keys must match the kinds that route assigns; a kind missing here costs 1 unit.
    static const std::map<std::string, double> units{
        {"messages.get", 5},  {"messages.list", 5}, {"threads.get", 10},
        {"threads.list", 10}, {"history", 2},       {"attachments.get", 5},
        {"labels", 1},        {"label", 1},         {"profile", 1}};
    const auto it = units.find(kind);
    return it == units.end() ? 1 : it->second;
}

std::string wrapBase64(const std::string& data) {
    const std::string encoded = base64::encode(data);
    std::string wrapped;
    // MIME allows at most 76 characters on a base64 line, so 100 encoded characters become lines
    // of 76 and 24. The last line ends in CRLF too, and empty data gives an empty string.
    for (std::size_t i = 0; i < encoded.size(); i += 76) {
        wrapped += encoded.substr(i, 76) + "\r\n";
    }
    return wrapped;
}

} // namespace

std::string TestMailMessage::rfc822() const {
    // Derived from the id, so the same message produces the same bytes each time, and its size
    // stays the same between answers.
    const std::string boundary = "corvane-test-" + id;
    std::string text = "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\nDate: " + date +
                       "\r\nMessage-ID: <" + id + "@example.com>\r\nMIME-Version: 1.0\r\n" +
                       "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    text += "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + textBody + "\r\n";
    if (htmlBody) {
        text += "--" + boundary + "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + *htmlBody + "\r\n";
    }
    for (const auto& attachment : attachments) {
        // No line break is added after the data, because wrapBase64 ends its last line itself and
        // the next boundary must start on a new line.
        text += "--" + boundary + "\r\nContent-Type: " + attachment.mimeType + "; name=\"" +
                attachment.filename + "\"\r\nContent-Disposition: attachment; filename=\"" +
                attachment.filename + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                wrapBase64(attachment.data);
    }
    // The two dashes after the boundary mark the end of the multipart body.
    return text + "--" + boundary + "--\r\n";
}

// The handler captures this, so the object must stay at one address for as long as the server
// runs.
GmailTestServer::GmailTestServer(std::string emailAddress)
    : emailAddress_(std::move(emailAddress)),
      server_([this](const LoopbackRequest& request) { return answer(request); }, 64) {}

void GmailTestServer::setOtherRequestHandler(LoopbackHttpServer::Handler handler) {
    std::lock_guard lock(mutex_);
    otherRequests_ = std::move(handler);
}

void GmailTestServer::addLabel(const std::string& id, const std::string& name, const std::string& type) {
    std::lock_guard lock(mutex_);
    // Listed in the order added. Changes to the labels themselves make no history record and leave
    // the history id alone.
    labels_.push_back({id, {name, type}});
}

void GmailTestServer::deleteLabel(const std::string& id) {
    std::lock_guard lock(mutex_);
    std::erase_if(labels_, [&](const auto& label) { return label.first == id; });
    // Messages lose the label silently: no labelsRemoved records are written, so a client
    // following the history doesn't learn of it there.
    for (auto& [messageId, message] : messages_) {
        std::erase(message.labelIds, id);
    }
}

void GmailTestServer::putMessage(TestMailMessage message) {
    std::lock_guard lock(mutex_);
    // Must come before the move below, which empties the message. Putting an id that already
    // exists replaces that message and records messagesAdded once more.
    record("messagesAdded", message, message.labelIds);
    messages_[message.id] = std::move(message);
}

void GmailTestServer::deleteMessage(const std::string& messageId) {
    std::lock_guard lock(mutex_);
    const auto it = messages_.find(messageId);
    // An unknown id is ignored and adds no history, whereas applyLabel and removeLabel throw
    // std::out_of_range for one.
    if (it == messages_.end()) {
        return;
    }
    // Recorded before the erase, because the record reads the message that is about to go.
    record("messagesDeleted", it->second, it->second.labelIds);
    messages_.erase(it);
}

void GmailTestServer::applyLabel(const std::string& messageId, const std::string& labelId) {
    std::lock_guard lock(mutex_);
    auto& message = messages_.at(messageId);
    message.labelIds.push_back(labelId);
    // The record names just the label that changed, not the message's whole list.
    record("labelsAdded", message, {labelId});
}

void GmailTestServer::removeLabel(const std::string& messageId, const std::string& labelId) {
    std::lock_guard lock(mutex_);
    auto& message = messages_.at(messageId);
    std::erase(message.labelIds, labelId);
    record("labelsRemoved", message, {labelId});
}

// Expects mutex_ to be held. The id goes up first, so the record carries the mailbox's new history
// id: at 7, a change becomes record 8, which a client starting from 7 receives and one starting
// from 8 does not.
void GmailTestServer::record(const std::string& listName, const TestMailMessage& message,
                             const std::vector<std::string>& labelIds) {
    ++historyId_;
    nlohmann::json entry = {{"message", {{"id", message.id}, {"threadId", message.threadId}}},
                            {"labelIds", labelIds}};
    // The JSON is built now and stored, so later changes to the message don't alter past records.
    // The braces round entry make it a list of one.
    history_.push_back({historyId_, {{"id", std::to_string(historyId_)}, {listName, {entry}}}});
}

std::string GmailTestServer::historyId() const {
    std::lock_guard lock(mutex_);
    return std::to_string(historyId_);
}

void GmailTestServer::expireHistory() {
    std::lock_guard lock(mutex_);
    // One past the present id, so even an up-to-date client is refused. At history id 8 the oldest
    // served becomes 9: starting from 8 gives 404, and after the next change 9 works.
    oldestServedHistoryId_ = historyId_ + 1;
}

void GmailTestServer::setFailureStatus(std::optional<int> status) {
    std::lock_guard lock(mutex_);
    // While set, this status wins over setServerErrorEvery; nullopt lifts it.
    failureStatus_ = status;
}

void GmailTestServer::setServerErrorEvery(std::size_t count) {
    std::lock_guard lock(mutex_);
    failEvery_ = count;
    // Restarting the count makes the failures predictable: with 3, the third, sixth and ninth
    // requests to get this far after the call fail. Zero turns it off.
    sinceLastFailure_ = 0;
}

void GmailTestServer::setFaults(Faults faults) {
    std::lock_guard lock(mutex_);
    faults_ = std::move(faults);
}

void GmailTestServer::setPageSize(std::size_t size) {
    std::lock_guard lock(mutex_);
    // At least 1, because a page of size 0 would be empty and its next token would repeat the same
    // offset without end.
    pageSize_ = std::max<std::size_t>(size, 1);
}

void GmailTestServer::setDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

void GmailTestServer::setQuota(std::optional<Quota> quota) {
    std::lock_guard lock(mutex_);
    quota_ = quota;
    // The allowance starts full, so a burst may be spent straight away.
    quotaUnits_ = quota ? quota->burst : 0;
    quotaRefilledAt_ = std::chrono::steady_clock::now();
}

// Includes requests refused for quota, which route counts first, but not those that answer turned
// away before route.
std::size_t GmailTestServer::requestCount(const std::string& kind) const {
    std::lock_guard lock(mutex_);
    const auto it = counts_.find(kind);
    return it == counts_.end() ? 0 : it->second;
}

// Has no time limit. It wakes when route counts a request, which is before the answer is sent, so
// the client may still be waiting for it. Counts run from the last clearCounts.
void GmailTestServer::waitForRequests(const std::string& kind, std::size_t count) const {
    std::unique_lock lock(mutex_);
    requestArrived_.wait(lock, [&] {
        const auto it = counts_.find(kind);
        return it != counts_.end() && it->second >= count;
    });
}

bool GmailTestServer::waitForRequestsFor(const std::string& kind, std::size_t count,
                                         std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Returns the condition's final value, so a count reached just at the timeout still gives
    // true.
    return requestArrived_.wait_for(lock, timeout, [&] {
        const auto it = counts_.find(kind);
        return it != counts_.end() && it->second >= count;
    });
}

std::size_t GmailTestServer::totalRequests() const {
    std::lock_guard lock(mutex_);
    std::size_t total = 0;
    for (const auto& [kind, count] : counts_) {
        total += count;
    }
    return total;
}

std::size_t GmailTestServer::rateLimitedAnswers() const {
    std::lock_guard lock(mutex_);
    return rateLimited_;
}

void GmailTestServer::clearCounts() {
    std::lock_guard lock(mutex_);
    // The remaining quota and the position in the setServerErrorEvery cycle are left as they are.
    counts_.clear();
    rateLimited_ = 0;
}

// A token bucket; expects mutex_ to be held. With a burst of 20 and 10 units a second, two
// threads.get requests at 10 units each pass at once, and a third must wait about a second.
bool GmailTestServer::spendQuota(const std::string& kind) {
    if (!quota_) {
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - quotaRefilledAt_).count();
    // Moved on even if the request is then refused; nothing is lost, since the time gone by is
    // credited on the next line.
    quotaRefilledAt_ = now;
    quotaUnits_ = std::min(quota_->burst, quotaUnits_ + elapsed * quota_->unitsPerSecond);
    const double cost = unitsOf(kind);
    // A refused request is charged nothing, so retrying doesn't push the refill further away.
    if (quotaUnits_ < cost) {
        ++rateLimited_;
        return false;
    }
    quotaUnits_ -= cost;
    return true;
}

LoopbackResponse GmailTestServer::answer(const LoopbackRequest& request) {
    auto segments = splitPath(request.path);
    // Served under "gmail/v1/" too, as Gmail is, when the same server stands in for Google's other endpoints.
    if (segments.size() >= 2 && segments[0] == "gmail" && segments[1] == "v1") {
        // Leaves "users/me/labels" from "gmail/v1/users/me/labels", so both forms take the same
        // way from here.
        segments.erase(segments.begin(), segments.begin() + 2);
    }
    if (segments.size() < 2 || segments[0] != "users" || segments[1] != "me") {
        // The handler is copied under the lock and called after its release, so it may use this
        // server's public methods without deadlock.
        if (const LoopbackHttpServer::Handler other = [&] {
                std::lock_guard lock(mutex_);
                return otherRequests_;
            }()) {
            return other(request);
        }
    }
    // The path is tested again because, with no other handler set, a foreign path falls through to
    // here.
    if (segments.size() < 2 || segments[0] != "users" || segments[1] != "me" || request.method != "GET") {
        return gmailError(404, "Not Found", "notFound");
    }
    // Any token will do; what counts is the "Bearer " prefix. A missing header is treated like a
    // wrong one.
    if (request.headers.value("Authorization").value_or("").rfind("Bearer ", 0) != 0) {
        return gmailError(401, "Login Required", "required");
    }
    if (const std::optional<int> failure = [&]() -> std::optional<int> {
            std::lock_guard lock(mutex_);
            if (failureStatus_ || failEvery_ == 0) {
                return failureStatus_;
            }
            // The counter moves on only here, so requests failed by failureStatus_ don't advance
            // it.
            return ++sinceLastFailure_ % failEvery_ == 0 ? std::optional(500) : std::nullopt;
        }()) {
        switch (*failure) {
        case 401:
            return gmailError(401, "Invalid Credentials", "authError");
        case 403:
            // A forced 403 is worded as rate limiting, not as a lack of permission.
            return gmailError(403, "Rate Limit Exceeded", "rateLimitExceeded");
        case 404:
            return gmailError(404, "Not Found", "notFound");
        default:
            return gmailError(*failure, "Backend Error", "backendError");
        }
    }
    // With "users/me" gone, segments[0] is the resource and segments[1] its id.
    segments.erase(segments.begin(), segments.begin() + 2);
    LoopbackResponse response = route(request, segments);
    // A fresh lock, since route has released its own. The delay goes on answers made by route; the
    // refusals above return without it.
    std::lock_guard lock(mutex_);
    response.delay = delay_;
    return response;
}

LoopbackResponse GmailTestServer::route(const LoopbackRequest& request,
                                        const std::vector<std::string>& segments) {
    // Held until the answer is built, so it shows the mailbox at one moment and the pointers into
    // messages_ taken below stay valid.
    std::lock_guard lock(mutex_);
    const std::string resource = segments.empty() ? "" : segments[0];
    std::string kind;
    if (resource == "profile") {
        kind = "profile";
    } else if (resource == "labels") {
        kind = segments.size() == 1 ? "labels" : "label";
    } else if (resource == "messages") {
        // Told apart by length: "messages" is the list, "messages/ID" one message, and
        // "messages/ID/attachments/AID" an attachment. The latter needs four segments, which makes
        // reading segments[3] below valid.
        kind = segments.size() == 1 ? "messages.list"
                                    : (segments.size() >= 4 ? "attachments.get" : "messages.get");
    } else if (resource == "threads" && segments.size() <= 2) {
        kind = segments.size() == 1 ? "threads.list" : "threads.get";
    } else if (resource == "history") {
        kind = "history";
    } else {
        return gmailError(404, "Not Found", "notFound");
    }
    // Counted before the quota check, so tests can see the requests that were refused as well.
    ++counts_[kind];
    requestArrived_.notify_all();
    if (!spendQuota(kind)) {
        return gmailError(429,
                          "Quota exceeded for quota metric 'Queries' and limit 'Queries per minute per user'",
                          "rateLimitExceeded");
    }

    if (kind == "profile") {
        return LoopbackResponse::json(
            200, nlohmann::json{{"emailAddress", emailAddress_}, {"historyId", std::to_string(historyId_)}}
                     .dump());
    }
    if (kind == "labels") {
        nlohmann::json labels = nlohmann::json::array();
        for (const auto& [id, nameAndType] : labels_) {
            labels.push_back({{"id", id}, {"name", nameAndType.first}, {"type", nameAndType.second}});
        }
        return LoopbackResponse::json(200, nlohmann::json{{"labels", labels}}.dump());
    }
    if (kind == "label") {
        const auto it = std::find_if(labels_.begin(), labels_.end(),
                                     [&](const auto& l) { return l.first == segments[1]; });
        if (it == labels_.end()) {
            return gmailError(404, "Requested entity was not found.", "notFound");
        }
        // A set, so a thread with two labelled messages is counted once.
        std::set<std::string> threads;
        for (const auto& [id, message] : messages_) {
            if (std::find(message.labelIds.begin(), message.labelIds.end(), segments[1]) !=
                message.labelIds.end()) {
                threads.insert(message.threadId);
            }
        }
        return LoopbackResponse::json(200, nlohmann::json{{"id", it->first},
                                                          {"name", it->second.first},
                                                          {"type", it->second.second},
                                                          {"threadsTotal", threads.size()}}
                                               .dump());
    }
    if (kind == "threads.list") {
        return LoopbackResponse::json(200, searchJSON(request).dump());
    }
    if (kind == "messages.list") {
        const std::string labelId = request.queryValue("labelIds").value_or("");
        if (std::none_of(labels_.begin(), labels_.end(), [&](const auto& l) { return l.first == labelId; })) {
            return gmailError(400, "Invalid label: " + labelId, "invalidArgument");
        }
        // Both page faults need a page token, so the first page is served and the listing breaks
        // on a later one.
        if (request.queryValue("pageToken") && faults_.pageTokensRefused.contains(labelId)) {
            return gmailError(400, "Invalid pageToken", "invalidArgument");
        }
        if (request.queryValue("pageToken") && faults_.pagesNotFound.contains(labelId)) {
            return gmailError(404, "Requested entity was not found.", "notFound");
        }
        std::vector<const TestMailMessage*> listed;
        for (const auto& [id, message] : messages_) {
            if (std::find(message.labelIds.begin(), message.labelIds.end(), labelId) !=
                    message.labelIds.end() &&
                !faults_.leftOutOfListings.contains(id)) {
                listed.push_back(&message);
            }
        }
        // Newest first. The stable sort keeps messages of equal date in one order, so an offset
        // used as page token points to the same place while the mailbox is unchanged.
        std::stable_sort(listed.begin(), listed.end(),
                         [](const auto* a, const auto* b) { return a->internalDateMs > b->internalDateMs; });
        if (const auto end = faults_.listingsEndAfter.find(labelId); end != faults_.listingsEndAfter.end()) {
            // Cut before paging, so the listing seems complete: no next page token leads to the
            // messages dropped.
            listed.resize(std::min(listed.size(), end->second));
        }
        nlohmann::json items = nlohmann::json::array();
        for (const auto* message : listed) {
            items.push_back({{"id", message->id}, {"threadId", message->threadId}});
        }
        return LoopbackResponse::json(200, listingPage(request, "messages", items).dump());
    }
    if (kind == "messages.get" || kind == "attachments.get") {
        const bool metadata = kind == "messages.get" && request.queryValue("format") == "metadata";
        // For metadata requests a fault can swap in another message, whose own id then appears in
        // the answer. For other requests end() stands for no swap.
        const auto answering =
            metadata ? faults_.metadataOfAnother.find(segments[1]) : faults_.metadataOfAnother.end();
        const auto it =
            messages_.find(answering == faults_.metadataOfAnother.end() ? segments[1] : answering->second);
        // erase returns 1 the first time and 0 afterwards, so the fault strikes once. The short
        // circuit keeps raw and full requests from using it up.
        const bool metadataRefused = metadata && (faults_.metadataNotFound.contains(segments[1]) ||
                                                  faults_.metadataNotFoundOnce.erase(segments[1]) > 0);
        if (it == messages_.end() || metadataRefused) {
            return gmailError(404, "Requested entity was not found.", "notFound");
        }
        const TestMailMessage& message = it->second;
        if (kind == "attachments.get") {
            for (const auto& attachment : message.attachments) {
                if (attachment.attachmentId == segments[3]) {
                    // The size is that of the data before encoding.
                    return LoopbackResponse::json(
                        200, nlohmann::json{{"size", attachment.data.size()},
                                            {"data", base64::encodeURLSafe(attachment.data)}}
                                 .dump());
                }
            }
            return gmailError(404, "Requested entity was not found.", "notFound");
        }
        const std::string format = request.queryValue("format").value_or("full");
        if (format == "raw") {
            // A raw answer has the metadata fields, with the encoded message in place of the
            // payload.
            nlohmann::json body = metadataJSON(message);
            body.erase("payload");
            body["raw"] = base64::encodeURLSafe(message.rfc822());
            return LoopbackResponse::json(200, body.dump());
        }
        // Formats other than "raw" and "metadata" get the full message.
        return LoopbackResponse::json(
            200, (format == "metadata" ? metadataJSON(message) : fullJSON(message)).dump());
    }
    if (kind == "threads.get") {
        if (faults_.threadsFailing.contains(segments[1])) {
            return gmailError(500, "Backend Error", "backendError");
        }
        std::vector<const TestMailMessage*> thread;
        for (const auto& [id, message] : messages_) {
            if (message.threadId == segments[1] && !faults_.leftOutOfThreads.contains(id)) {
                thread.push_back(&message);
            }
        }
        // Also the answer for a thread whose messages are all held back by leftOutOfThreads.
        if (thread.empty()) {
            return gmailError(404, "Requested entity was not found.", "notFound");
        }
        // Oldest first, the reverse of the message listing.
        std::stable_sort(thread.begin(), thread.end(),
                         [](const auto* a, const auto* b) { return a->internalDateMs < b->internalDateMs; });
        nlohmann::json messages = nlohmann::json::array();
        for (const auto* message : thread) {
            // Threads carry headers without bodies, whatever format was asked for.
            messages.push_back(metadataJSON(*message));
        }
        return LoopbackResponse::json(200,
                                      nlohmann::json{{"id", segments[1]}, {"messages", messages}}.dump());
    }
    // history
    const std::string start = request.queryValue("startHistoryId").value_or("");
    // The other kinds have returned by now, so this is history. std::stoull would throw on text
    // that doesn't start with a number, hence the check for digits first.
    if (start.empty() || start.find_first_not_of("0123456789") != std::string::npos) {
        return gmailError(400, "Invalid startHistoryId", "invalidArgument");
    }
    const std::uint64_t startId = std::stoull(start);
    if (startId < oldestServedHistoryId_) {
        return gmailError(404, "Requested entity was not found.", "notFound");
    }
    // The token is an offset into the records newer than startId, so a client must send the same
    // start id with each page.
    const std::size_t offset = std::stoul(request.queryValue("pageToken").value_or("0"));
    std::vector<const HistoryRecord*> newer;
    for (const auto& record : history_) {
        // Strictly newer: the start id names a state the client already has.
        if (record.id > startId) {
            newer.push_back(&record);
        }
    }
    // The present id is sent even when nothing changed, which gives the client its next starting
    // point.
    nlohmann::json body = {{"historyId", std::to_string(historyId_)}};
    nlohmann::json records = nlohmann::json::array();
    for (std::size_t i = offset; i < newer.size() && i < offset + pageSize_; ++i) {
        records.push_back(newer[i]->json);
    }
    // With nothing to report the key is absent rather than an empty list, so clients must cope
    // without it.
    if (!records.empty()) {
        body["history"] = records;
    }
    // Five records with a page size of 2 give the tokens "2" and "4", and then none.
    if (offset + pageSize_ < newer.size()) {
        body["nextPageToken"] = std::to_string(offset + pageSize_);
    }
    return LoopbackResponse::json(200, body.dump());
}

nlohmann::json GmailTestServer::searchJSON(const LoopbackRequest& request) const {
    std::vector<LabelRecord> labels;
    for (const auto& [id, nameAndType] : labels_) {
        labels.push_back({emailAddress_, id, nameAndType.first, nameAndType.second, std::nullopt});
    }
    // Built anew for each request, from the labels as they are now and the present time.
    const FakeGmailSearch search(request.queryValue("q").value_or(""), std::move(labels),
                                 std::chrono::system_clock::now());
    // A thread matches when one of its messages does, and sorts by its newest message.
    std::map<std::string, std::int64_t> newestMatching;
    for (const auto& [id, message] : messages_) {
        GmailMessageMetadata metadata;
        metadata.id = id;
        metadata.threadId = message.threadId;
        metadata.labelIds = message.labelIds;
        // Whole seconds, so 1500 ms becomes 1 and messages within the same second tie when sorted.
        metadata.internalDate = message.internalDateMs / 1000;
        if (search.matches(metadata)) {
            // try_emplace leaves an existing entry alone and returns it, so one line serves the
            // first match and later ones. The date kept is that of the newest matching message.
            auto& newest = newestMatching.try_emplace(message.threadId, metadata.internalDate).first->second;
            newest = std::max(newest, metadata.internalDate);
        }
    }
    // Copied out because a map can't be sorted by value. Threads of equal date stay in order of
    // their ids.
    std::vector<std::pair<std::string, std::int64_t>> threads(newestMatching.begin(), newestMatching.end());
    std::stable_sort(threads.begin(), threads.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    nlohmann::json items = nlohmann::json::array();
    for (const auto& [threadId, newest] : threads) {
        items.push_back({{"id", threadId}});
    }
    return listingPage(request, "threads", items);
}

nlohmann::json GmailTestServer::listingPage(const LoopbackRequest& request, const std::string& key,
                                            const nlohmann::json& items) const {
    // pageSize_ caps what the client asks for: with 50, a maxResults of 20 gives 20, while no
    // maxResults gives 50.
    const std::size_t maxResults =
        std::min<std::size_t>(pageSize_, std::stoul(request.queryValue("maxResults").value_or("100")));
    const std::size_t start = std::stoul(request.queryValue("pageToken").value_or("0"));
    // The exact number of items across all pages, not just this one.
    nlohmann::json body = {{"resultSizeEstimate", items.size()}};
    nlohmann::json page = nlohmann::json::array();
    for (std::size_t i = start; i < items.size() && i < start + maxResults; ++i) {
        page.push_back(items[i]);
    }
    // An empty page leaves the key out, as the history answer does.
    if (!page.empty()) {
        body[key] = page;
    }
    if (start + maxResults < items.size()) {
        // Tokens are plain offsets: five items in pages of 2 give "2", then "4", and the last page
        // has none.
        body["nextPageToken"] = std::to_string(start + maxResults);
    }
    return body;
}

nlohmann::json GmailTestServer::metadataJSON(const TestMailMessage& message) const {
    const std::string raw = message.rfc822();
    // The historyId is the mailbox's present one, not that of the message's last change. Ids and
    // the date go out as strings, the size as a number taken from the whole rfc822 text.
    return {{"id", message.id},
            {"threadId", message.threadId},
            {"labelIds", message.labelIds},
            {"snippet", message.textBody.substr(0, 100)},
            {"historyId", std::to_string(historyId_)},
            {"internalDate", std::to_string(message.internalDateMs)},
            {"sizeEstimate", raw.size()},
            {"payload",
             {{"headers",
               {{{"name", "From"}, {"value", message.from}},
                {{"name", "To"}, {"value", message.to}},
                {{"name", "Subject"}, {"value", message.subject}},
                {{"name", "Date"}, {"value", message.date}}}}}}};
}

nlohmann::json GmailTestServer::fullJSON(const TestMailMessage& message) const {
    nlohmann::json body = metadataJSON(message);
    // A copy, because the payload it comes from is replaced as a whole at the end.
    nlohmann::json headers = body["payload"]["headers"];
    headers.push_back({{"name", "Message-ID"}, {"value", "<" + message.id + "@example.com>"}});
    // The boundary is just a header value here: the parts are JSON objects, so nothing is split by
    // it, and it differs from the one in rfc822.
    headers.push_back({{"name", "Content-Type"}, {"value", "multipart/mixed; boundary=\"b\""}});
    const auto textPart = [](const std::string& partId, const std::string& mimeType,
                             const std::string& text) {
        return nlohmann::json{
            {"partId", partId},
            {"mimeType", mimeType},
            {"filename", ""},
            {"headers", {{{"name", "Content-Type"}, {"value", mimeType + "; charset=utf-8"}}}},
            {"body", {{"size", text.size()}, {"data", base64::encodeURLSafe(text)}}}};
    };
    nlohmann::json parts = nlohmann::json::array();
    parts.push_back(textPart("0", "text/plain", message.textBody));
    if (message.htmlBody) {
        parts.push_back(textPart("1", "text/html", *message.htmlBody));
    }
    for (const auto& attachment : message.attachments) {
        // The part id is the number of parts so far: the first attachment is "2" after an HTML
        // part and "1" without one. A content id makes the part inline instead of an attachment.
        nlohmann::json part{
            {"partId", std::to_string(parts.size())},
            {"mimeType", attachment.mimeType},
            {"filename", attachment.filename},
            {"headers",
             {{{"name", "Content-Type"}, {"value", attachment.mimeType}},
              {{"name", "Content-Disposition"},
               {"value", std::string(attachment.contentId.empty() ? "attachment" : "inline") +
                             "; filename=\"" + attachment.filename + "\""}}}},
            {"body", {{"size", attachment.data.size()}, {"attachmentId", attachment.attachmentId}}}};
        if (!attachment.contentId.empty()) {
            // Angle brackets are added here, so contentId is stored without them.
            part["headers"].push_back({{"name", "Content-ID"}, {"value", "<" + attachment.contentId + ">"}});
        }
        if (attachment.bodyData) {
            // Replaces the whole body, so the attachment id disappears and the data comes with the
            // message. bodyData is sent as it stands and must already be encoded; the size still
            // comes from data.
            part["body"] = {{"size", attachment.data.size()}, {"data", *attachment.bodyData}};
        }
        parts.push_back(std::move(part));
    }
    // The outer part has no content of its own, hence size 0; the text lies in its parts.
    body["payload"] = {{"partId", ""},       {"mimeType", "multipart/mixed"}, {"filename", ""},
                       {"headers", headers}, {"body", {{"size", 0}}},         {"parts", parts}};
    return body;
}

} // namespace corvane::testing
