/*
 * Answers mail requests from plain containers, so a test can change the mailbox, script replies
 * and then check what was asked for. Setup calls edit one message vector per account, and listing,
 * metadata and thread requests read that same vector. Each request first adds to a counter for its
 * kind and only then takes the mutex to read mail. The history id, history script, listing hook
 * and failing thread are set and read without that mutex, so set them before other threads start
 * making requests.
 */
#pragma once

#include "core/gmail/GmailAPIError.h"
#include "tests/support/UnansweredGmailService.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

namespace corvane::testing {

// An in-memory mailbox of one or more accounts behind the GmailService interface, for the
// engine's tests: labels list their messages two per page, threads and metadata return their
// messages, history answers come from a script, and the label list holds every label a message
// put there has carried.
class MailboxGmailService final : public UnansweredGmailService {
public:
    void put(const std::string& accountId, GmailMessageMetadata message) {
        std::lock_guard lock(mutex_);
        // Must come before the move below, which may leave the message's label ids empty.
        labels_[accountId].insert(message.labelIds.begin(), message.labelIds.end());
        auto& messages = mailboxes_[accountId];
        // Putting an id again replaces the message and moves it to the end of the listing order.
        std::erase_if(messages, [&](const GmailMessageMetadata& m) { return m.id == message.id; });
        messages.push_back(std::move(message));
    }
    void remove(const std::string& accountId, const std::string& messageId) {
        std::lock_guard lock(mutex_);
        std::erase_if(mailboxes_[accountId],
                      [&](const GmailMessageMetadata& m) { return m.id == messageId; });
    }
    void setHistoryId(std::optional<std::string> id) { historyId_ = std::move(id); }
    // The next history call runs this (it may throw, e.g. historyTooOld).
    void onHistory(std::function<GmailHistoryDelta(const std::string& start)> answer) {
        // Stays installed after it runs, so later history calls use it too until another is set.
        history_ = std::move(answer);
    }
    void failThread(std::string threadId) { failingThread_ = std::move(threadId); }
    // Runs at the start of every label listing request, outside the mailbox's lock.
    void onListing(std::function<void()> hook) { listingHook_ = std::move(hook); }

    // Failed requests count as well, since counting comes before any throw. A kind never
    // requested, or misspelt, gives 0.
    int requests(const std::string& kind) const {
        std::lock_guard lock(mutex_);
        const auto it = requests_.find(kind);
        return it == requests_.end() ? 0 : it->second;
    }
    int peakThreadFetches() const { return peakThreads_; }

    std::optional<std::string> profileHistoryId(const std::string&, std::stop_token) override {
        count("profile");
        return historyId_;
    }
    std::vector<LabelRecord> labels(const std::string& accountId, std::stop_token) override {
        count("labels");
        std::lock_guard lock(mutex_);
        std::vector<LabelRecord> labels;
        for (const std::string& labelId : labels_[accountId]) {
            labels.push_back({accountId, labelId, labelId, "user", std::nullopt});
        }
        return labels;
    }
    GmailMessageListPage messages(const std::string& accountId, const std::string& labelId,
                                  const std::optional<std::string>& pageToken, std::stop_token) override {
        count("messages");
        // Runs before matches are collected, so a hook that calls put or remove changes this very
        // page.
        if (listingHook_) {
            listingHook_();
        }
        std::lock_guard lock(mutex_);
        std::vector<GmailMessageListEntry> all;
        for (const auto& m : mailboxes_[accountId]) {
            if (std::find(m.labelIds.begin(), m.labelIds.end(), labelId) != m.labelIds.end()) {
                all.push_back({m.id, m.threadId});
            }
        }
        // The token is an offset into matches gathered afresh per request, so removing an earlier
        // match between pages shifts the rest and one is skipped.
        const std::size_t start = pageToken ? std::stoul(*pageToken) : 0;
        GmailMessageListPage page;
        for (std::size_t i = start; i < all.size() && i < start + 2; ++i) {
            page.messages.push_back(all[i]);
        }
        // Five matches give pages of 2, 2 and 1 with tokens "2", "4" and none; four end after the
        // second page, with no empty third.
        if (start + 2 < all.size()) {
            page.nextPageToken = std::to_string(start + 2);
        }
        return page;
    }
    GmailMessageMetadata metadata(const std::string& accountId, const std::string& messageId,
                                  std::stop_token) override {
        count("metadata");
        std::lock_guard lock(mutex_);
        for (const auto& m : mailboxes_[accountId]) {
            if (m.id == messageId) {
                return m;
            }
        }
        throw GmailAPIError::messageNotFound(messageId);
    }
    std::vector<GmailMessageMetadata> thread(const std::string& accountId, const std::string& threadId,
                                             std::stop_token) override {
        count("thread");
        const int now = ++threadsInFlight_;
        // Raises the peak without a lock. A failed exchange reloads seen: with now 3, if another
        // thread has just stored 4, the loop ends and 4 stays.
        for (int seen = peakThreads_.load(); now > seen && !peakThreads_.compare_exchange_weak(seen, now);) {
        }
        // Lowers the count on every exit, including the throw for the failing thread.
        struct Leave {
            std::atomic<int>& counter;
            ~Leave() { --counter; }
        } leave{threadsInFlight_};
        // Gives other fetches a chance to enter while this one is counted; overlap is likelier,
        // not guaranteed.
        std::this_thread::yield();
        if (threadId == failingThread_) {
            throw GmailAPIError::messageNotFound(threadId);
        }
        std::lock_guard lock(mutex_);
        std::vector<GmailMessageMetadata> result;
        for (const auto& m : mailboxes_[accountId]) {
            if (m.threadId == threadId) {
                result.push_back(m);
            }
        }
        // An unknown thread gives an empty list, whereas metadata throws for an unknown message.
        return result;
    }
    GmailHistoryDelta history(const std::string&, const std::string& start, std::stop_token) override {
        count("history");
        if (!history_) {
            throw std::logic_error("no history scripted");
        }
        // Called without the mutex held, so the script may itself change the mailbox.
        return history_(start);
    }

private:
    // Takes the mutex itself, so callers must not already hold it: std::mutex is not recursive.
    void count(const std::string& kind) {
        std::lock_guard lock(mutex_);
        ++requests_[kind];
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::vector<GmailMessageMetadata>> mailboxes_;
    std::map<std::string, std::set<std::string>> labels_;
    std::map<std::string, int> requests_;
    std::optional<std::string> historyId_;
    std::function<GmailHistoryDelta(const std::string&)> history_;
    std::function<void()> listingHook_;
    std::string failingThread_;
    std::atomic<int> threadsInFlight_{0};
    std::atomic<int> peakThreads_{0};
};

} // namespace corvane::testing
