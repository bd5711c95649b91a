#pragma once

#include "core/base/CancellationError.h"
#include "core/gmail/GmailAPIError.h"
#include "tests/support/UnansweredGmailService.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::ruletest {

// A GmailService whose answers a test scripts: label counts, search pages and threads. Calls can
// be held at a gate until the test opens it, so tests can see what runs at once without sleeping.
// A held call gives up with CancellationError when its stop token is requested.
class ScriptedGmailService final : public corvane::testing::UnansweredGmailService {
public:
    struct SearchCall {
        std::string accountId;
        std::string query;
        std::optional<std::string> pageToken;
        std::int64_t maxResults;
    };

    // --- scripting ---
    void setCount(const std::string& accountId, const std::string& labelId, std::int64_t count) {
        std::lock_guard lock(mutex_);
        counts_[{accountId, labelId}] = count;
    }
    void setCountFailure(const std::string& accountId, const std::string& labelId) {
        std::lock_guard lock(mutex_);
        counts_.erase({accountId, labelId});
    }
    // Pages for an account, keyed by the page token that asks for them ("" for the first).
    void setPage(const std::string& accountId, const std::string& pageToken, GmailThreadSearchPage page) {
        std::lock_guard lock(mutex_);
        pages_[{accountId, pageToken}] = std::move(page);
    }
    void setSearchFailure(const std::string& accountId, std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        searchFailures_[accountId] = std::move(error);
    }
    void setThread(const std::string& accountId, const std::string& threadId,
                   std::vector<GmailMessageMetadata> messages) {
        std::lock_guard lock(mutex_);
        threads_[{accountId, threadId}] = std::move(messages);
    }
    void setThreadFailure(const std::string& accountId, const std::string& threadId,
                          std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        threadFailures_[{accountId, threadId}] = std::move(error);
    }

    // While closed, every call waits at the gate.
    void closeGate() {
        std::lock_guard lock(mutex_);
        gateOpen_ = false;
    }
    // Lets `calls` waiting (or future) calls through; the gate stays closed.
    void letThrough(int calls) {
        std::lock_guard lock(mutex_);
        passes_ += calls;
        changed_.notify_all();
    }
    // Holds only this account's calls, until stopped (or the account is let go with openGate).
    void holdAccount(const std::string& accountId) {
        std::lock_guard lock(mutex_);
        heldAccounts_.push_back(accountId);
    }
    void openGate() {
        std::lock_guard lock(mutex_);
        gateOpen_ = true;
        heldAccounts_.clear();
        changed_.notify_all();
    }
    // Waits (without a timer) until `n` calls are held at the gate.
    void waitUntilWaiting(int n) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ >= n; });
    }

    // Waits (without a timer) until `n` calls of any kind have started.
    void waitUntilStarted(int n) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_ >= n; });
    }

    // --- observations ---
    template <class F> auto locked(F&& f) const -> decltype(f()) {
        std::lock_guard lock(mutex_);
        return f();
    }

    int countRequests() const {
        return locked([&] { return countRequests_; });
    }
    std::vector<std::string> countedLabels() const {
        return locked([&] { return countedLabels_; });
    }
    std::vector<SearchCall> searches() const {
        return locked([&] { return searches_; });
    }
    std::vector<std::string> fetchedThreads() const {
        return locked([&] { return fetchedThreads_; });
    }
    // The most calls under way at one time, held ones included.
    int maxConcurrent() const {
        return locked([&] { return maxRunning_; });
    }
    int waiting() const {
        return locked([&] { return waiting_; });
    }

    // --- GmailService ---
    std::int64_t labelThreadCount(const std::string& accountId, const std::string& labelId,
                                  std::stop_token stop) override {
        Running running(*this, accountId, stop, [&] {
            ++countRequests_;
            countedLabels_.push_back(labelId);
        });
        std::lock_guard lock(mutex_);
        const auto found = counts_.find({accountId, labelId});
        if (found == counts_.end()) {
            throw GmailAPIError::labelNotFound(labelId);
        }
        return found->second;
    }

    GmailThreadSearchPage searchThreads(const std::string& accountId, const std::string& query,
                                        const std::optional<std::string>& pageToken, std::int64_t maxResults,
                                        std::stop_token stop) override {
        Running running(*this, accountId, stop,
                        [&] { searches_.push_back({accountId, query, pageToken, maxResults}); });
        std::lock_guard lock(mutex_);
        if (const auto failure = searchFailures_.find(accountId); failure != searchFailures_.end()) {
            std::rethrow_exception(failure->second);
        }
        const auto page = pages_.find({accountId, pageToken.value_or("")});
        if (page == pages_.end()) {
            return {};
        }
        return page->second;
    }

    std::vector<GmailMessageMetadata> thread(const std::string& accountId, const std::string& threadId,
                                             std::stop_token stop) override {
        Running running(*this, accountId, stop,
                        [&] { fetchedThreads_.push_back(accountId + "/" + threadId); });
        std::lock_guard lock(mutex_);
        if (const auto failure = threadFailures_.find({accountId, threadId});
            failure != threadFailures_.end()) {
            std::rethrow_exception(failure->second);
        }
        const auto found = threads_.find({accountId, threadId});
        if (found == threads_.end()) {
            throw GmailAPIError::messageNotFound(threadId);
        }
        return found->second;
    }

private:
    using Key = std::pair<std::string, std::string>;

    // Records a call, holds it at the gate, and counts it as running from its start until it returns.
    class Running {
    public:
        template <class Record>
        Running(ScriptedGmailService& service, const std::string& accountId, std::stop_token stop,
                Record&& record)
            : service_(service) {
            std::unique_lock lock(service_.mutex_);
            record();
            ++service_.started_;
            ++service_.running_;
            service_.maxRunning_ = std::max(service_.maxRunning_, service_.running_);
            ++service_.waiting_;
            service_.changed_.notify_all();
            const auto held = [&] {
                const auto& accounts = service_.heldAccounts_;
                return std::find(accounts.begin(), accounts.end(), accountId) != accounts.end();
            };
            const bool passed = service_.changed_.wait(
                lock, stop, [&] { return !held() && (service_.gateOpen_ || service_.passes_ > 0); });
            --service_.waiting_;
            if (!passed) {
                --service_.running_;
                throw CancellationError();
            }
            if (!service_.gateOpen_) {
                --service_.passes_;
            }
        }
        ~Running() {
            std::lock_guard lock(service_.mutex_);
            --service_.running_;
            service_.changed_.notify_all();
        }

    private:
        ScriptedGmailService& service_;
    };

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool gateOpen_ = true;
    std::vector<std::string> heldAccounts_;
    int passes_ = 0;
    int waiting_ = 0;
    int started_ = 0;
    int running_ = 0;
    int maxRunning_ = 0;

    std::map<Key, std::int64_t> counts_;
    std::map<Key, GmailThreadSearchPage> pages_;
    std::map<std::string, std::exception_ptr> searchFailures_;
    std::map<Key, std::vector<GmailMessageMetadata>> threads_;
    std::map<Key, std::exception_ptr> threadFailures_;

    int countRequests_ = 0;
    std::vector<std::string> countedLabels_;
    std::vector<SearchCall> searches_;
    std::vector<std::string> fetchedThreads_;
};

} // namespace corvane::ruletest
