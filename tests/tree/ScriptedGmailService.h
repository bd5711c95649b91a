#pragma once

#include "core/platform/Base64.h"
#include "tests/support/UnansweredGmailService.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace corvane::testing {

// A mailbox held in memory that answers the tree writer's three requests at once and counts
// them. Everything else is not part of a tree write and fails.
class ScriptedGmailService final : public UnansweredGmailService {
public:
    using Key = std::pair<std::string, std::string>;

    void addMessage(const std::string& accountId, GmailFullMessage message, const std::string& rawBytes) {
        std::lock_guard lock(mutex_);
        raw_[{accountId, message.id}] = base64::encodeURLSafe(rawBytes);
        full_[{accountId, message.id}] = std::move(message);
    }
    void addAttachment(const std::string& accountId, const std::string& messageId,
                       const std::string& attachmentId, const std::string& bytes) {
        std::lock_guard lock(mutex_);
        attachments_[{accountId, messageId + "/" + attachmentId}] = bytes;
    }
    void failMessage(const std::string& messageId) {
        std::lock_guard lock(mutex_);
        failing_.insert(messageId);
    }
    // Only the raw message fails: the message's file is written, its .eml is not.
    void failRawMessage(const std::string& messageId) {
        std::lock_guard lock(mutex_);
        failingRaw_.insert(messageId);
    }
    // fullMessage waits until this many calls are in flight at once (or `total` calls have come).
    void holdUntilInFlight(int count, int total) {
        std::lock_guard lock(mutex_);
        holdCount_ = count;
        holdTotal_ = total;
    }

    int fullMessageCalls() const { return fullCalls_; }
    int rawMessageCalls() const { return rawCalls_; }
    int attachmentCalls() const { return attachmentCalls_; }
    int requests() const { return fullCalls_ + rawCalls_ + attachmentCalls_; }
    int maximumInFlight() const { return maxInFlight_; }

    GmailFullMessage fullMessage(const std::string& accountId, const std::string& messageId,
                                 std::stop_token) override {
        std::unique_lock lock(mutex_);
        ++fullCalls_;
        ++inFlight_;
        maxInFlight_ = std::max(maxInFlight_.load(), inFlight_);
        if (holdCount_ > 0) {
            changed_.notify_all();
            changed_.wait(lock,
                          [&] { return inFlight_ >= holdCount_ || fullCalls_ >= holdTotal_ || released_; });
            released_ = true;
            changed_.notify_all();
        }
        --inFlight_;
        if (failing_.contains(messageId)) {
            throw GmailServiceError::missingMessage(messageId);
        }
        const auto it = full_.find({accountId, messageId});
        if (it == full_.end()) {
            throw GmailServiceError::missingMessage(messageId);
        }
        return it->second;
    }

    std::string rawMessage(const std::string& accountId, const std::string& messageId,
                           std::stop_token) override {
        std::lock_guard lock(mutex_);
        ++rawCalls_;
        const auto it = raw_.find({accountId, messageId});
        if (it == raw_.end() || failing_.contains(messageId) || failingRaw_.contains(messageId)) {
            throw GmailServiceError::missingMessage(messageId);
        }
        return it->second;
    }

    std::string attachment(const std::string& accountId, const std::string& messageId,
                           const std::string& attachmentId, std::stop_token) override {
        std::lock_guard lock(mutex_);
        ++attachmentCalls_;
        const auto it = attachments_.find({accountId, messageId + "/" + attachmentId});
        if (it == attachments_.end()) {
            throw GmailServiceError::missingMessage(messageId);
        }
        return it->second;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Key, GmailFullMessage> full_;
    std::map<Key, std::string> raw_;
    std::map<Key, std::string> attachments_;
    std::set<std::string> failing_;
    std::set<std::string> failingRaw_;
    std::atomic<int> fullCalls_{0};
    std::atomic<int> rawCalls_{0};
    std::atomic<int> attachmentCalls_{0};
    int inFlight_ = 0;
    std::atomic<int> maxInFlight_{0};
    int holdCount_ = 0;
    int holdTotal_ = 0;
    bool released_ = false;
};

} // namespace corvane::testing
