/*
 * Serves message bodies from memory and logs what was read. A test stores bodies by account and
 * message id; fullMessage then runs the hook, checks the stop token and looks the body up, in that
 * order, so a test can stop or break the run at an exact fetch. One mutex guards the bodies and
 * the log, so a test may inspect them while another thread fetches. The remaining GmailService
 * calls throw, which exposes a summariser that reads mail some other way.
 */
#pragma once

#include "core/base/CancellationError.h"
#include "core/gmail/GmailService.h"
#include "core/platform/Base64.h"

#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::testing {

// A mailbox that serves plain-text messages in full, standing in for Gmail where the
// summariser reads mail; it keeps the order of the fetches it answered.
class TextMailbox final : public GmailService {
public:
    void put(const std::string& accountId, const std::string& messageId, const std::string& body) {
        std::lock_guard lock(mutex_);
        bodies_[{accountId, messageId}] = body;
    }
    // Runs before each fetch (it may request a stop or throw).
    void beforeFetch(std::function<void(const std::string& messageId)> hook) { hook_ = std::move(hook); }

    std::vector<std::string> fetched() const {
        std::lock_guard lock(mutex_);
        return fetched_;
    }

    GmailFullMessage fullMessage(const std::string& accountId, const std::string& messageId,
                                 std::stop_token stop) override {
        // Runs before mutex_ is taken, so the hook may call put or fetched without deadlock.
        if (hook_) {
            hook_(messageId);
        }
        // Checked after the hook, so a stop the hook requests already cancels this fetch, which
        // then leaves no entry in the log.
        if (stop.stop_requested()) {
            throw CancellationError();
        }
        std::lock_guard lock(mutex_);
        const auto found = bodies_.find({accountId, messageId});
        // Thrown ahead of the push_back below: the log holds answered fetches, not attempts.
        if (found == bodies_.end()) {
            throw GmailServiceError::missingMessage(messageId);
        }
        // Account "a" and message "m1" are logged as "a/m1".
        fetched_.push_back(accountId + "/" + messageId);
        GmailMessagePart payload;
        payload.mimeType = "text/plain";
        payload.headers = std::vector<GmailMessagePartHeader>{{"Subject", "About " + messageId},
                                                              {"From", "Sender <sender@example.com>"}};
        // The data is URL-safe base64, while the size counts the bytes before encoding: "hello"
        // has size 5.
        payload.body = GmailMessagePartBody{base64::encodeURLSafe(found->second),
                                            static_cast<std::int64_t>(found->second.size()), std::nullopt};
        GmailFullMessage message;
        message.id = messageId;
        message.threadId = messageId;
        message.payload = payload;
        return message;
    }

    std::optional<std::string> profileHistoryId(const std::string&, std::stop_token) override { fail(); }
    std::vector<LabelRecord> labels(const std::string&, std::stop_token) override { fail(); }
    GmailMessageListPage messages(const std::string&, const std::string&, const std::optional<std::string>&,
                                  std::stop_token) override {
        fail();
    }
    GmailMessageMetadata metadata(const std::string&, const std::string&, std::stop_token) override {
        fail();
    }
    std::string rawMessage(const std::string&, const std::string&, std::stop_token) override { fail(); }
    std::string attachment(const std::string&, const std::string&, const std::string&,
                           std::stop_token) override {
        fail();
    }
    std::vector<GmailMessageMetadata> thread(const std::string&, const std::string&,
                                             std::stop_token) override {
        fail();
    }
    GmailHistoryDelta history(const std::string&, const std::string&, std::stop_token) override { fail(); }
    std::int64_t labelThreadCount(const std::string&, const std::string&, std::stop_token) override {
        fail();
    }
    GmailThreadSearchPage searchThreads(const std::string&, const std::string&,
                                        const std::optional<std::string>&, std::int64_t,
                                        std::stop_token) override {
        fail();
    }

private:
    // Being [[noreturn]] lets the overrides that promise a value end without a return statement.
    [[noreturn]] static void fail() { throw std::logic_error("the summariser only reads full messages"); }

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> bodies_;
    // Not guarded by mutex_, so set it before another thread starts to fetch.
    std::function<void(const std::string&)> hook_;
    std::vector<std::string> fetched_;
};

} // namespace corvane::testing
