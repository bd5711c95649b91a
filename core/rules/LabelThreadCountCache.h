#pragma once

#include "core/gmail/GmailService.h"
#include "core/platform/Clock.h"

#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace corvane {

// Thread counts of labels, kept for a time-to-live. Concurrent askers of one label share a
// single Gmail request, and batches send at most `maxConcurrentRequests` requests of their own.
// Thread-safe; the lock is never held across a Gmail request.
class LabelThreadCountCache {
public:
    using Seconds = std::chrono::duration<double>;

    LabelThreadCountCache(GmailService& gmail, Seconds ttl, Clock& clock = SystemClock::shared(),
                          std::size_t maxConcurrentRequests = 6);

    // The label's thread count; none when Gmail could not give it. Blocks while a request runs;
    // a stop ends this caller's request early (as "could not give it"), nothing is stored.
    std::optional<std::int64_t> count(const std::string& accountId, const std::string& labelId,
                                      std::stop_token stop = {});

    // Counts of several labels of one account; labels whose count could not be had are missing.
    std::map<std::string, std::int64_t>
    counts(const std::string& accountId, const std::vector<std::string>& labelIds, std::stop_token stop = {});

    // Forgets every count and every running request; running requests still answer their
    // callers but store nothing.
    void invalidate();

private:
    struct Key {
        std::string accountId;
        std::string labelId;
        auto operator<=>(const Key&) const = default;
    };
    struct Entry {
        std::int64_t count = 0;
        Clock::TimePoint fetchedAt;
    };
    using Result = std::shared_future<std::optional<std::int64_t>>;

    std::optional<std::int64_t> fetch(const Key& key, std::stop_token stop);

    GmailService& gmail_;
    Seconds ttl_;
    Clock& clock_;
    std::size_t maxConcurrentRequests_;

    std::mutex mutex_;
    std::map<Key, Entry> entries_;
    std::map<Key, Result> inFlight_;
    std::uint64_t generation_ = 0;
};

} // namespace corvane
