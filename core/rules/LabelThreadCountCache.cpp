#include "core/rules/LabelThreadCountCache.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <unordered_set>

namespace corvane {

LabelThreadCountCache::LabelThreadCountCache(GmailService& gmail, Seconds ttl, Clock& clock,
                                             std::size_t maxConcurrentRequests)
    : gmail_(gmail), ttl_(ttl), clock_(clock),
      maxConcurrentRequests_(std::max<std::size_t>(1, maxConcurrentRequests)) {}

std::optional<std::int64_t> LabelThreadCountCache::count(const std::string& accountId,
                                                         const std::string& labelId, std::stop_token stop) {
    const Key key{accountId, labelId};
    std::promise<std::optional<std::int64_t>> promise;
    std::uint64_t generation = 0;
    {
        std::unique_lock lock(mutex_);
        if (const auto entry = entries_.find(key);
            entry != entries_.end() && ttl_ > clock_.now() - entry->second.fetchedAt) {
            return entry->second.count;
        }
        if (const auto running = inFlight_.find(key); running != inFlight_.end()) {
            Result shared = running->second;
            lock.unlock();
            return shared.get();
        }
        // Look-up and insertion happen under one lock, so a second asker always finds this request.
        generation = generation_;
        inFlight_.emplace(key, promise.get_future().share());
    }
    const auto result = fetch(key, stop);
    {
        std::lock_guard lock(mutex_);
        if (generation == generation_) {
            inFlight_.erase(key);
            if (result) {
                entries_.insert_or_assign(key, Entry{*result, clock_.now()});
            }
        }
    }
    promise.set_value(result);
    return result;
}

std::optional<std::int64_t> LabelThreadCountCache::fetch(const Key& key, std::stop_token stop) {
    try {
        return gmail_.labelThreadCount(key.accountId, key.labelId, std::move(stop));
    } catch (const std::exception&) {
        // A count that cannot be had is simply not shown; nothing is cached, the next ask retries.
        return std::nullopt;
    }
}

std::map<std::string, std::int64_t> LabelThreadCountCache::counts(const std::string& accountId,
                                                                  const std::vector<std::string>& labelIds,
                                                                  std::stop_token stop) {
    std::vector<std::string> ids;
    std::unordered_set<std::string> seen;
    for (const auto& id : labelIds) {
        if (seen.insert(id).second) {
            ids.push_back(id);
        }
    }
    std::map<std::string, std::int64_t> result;
    if (ids.empty()) {
        return result;
    }
    std::mutex resultMutex;
    std::size_t next = 0;
    auto work = [&] {
        while (true) {
            std::size_t index = 0;
            {
                std::lock_guard lock(resultMutex);
                if (next == ids.size()) {
                    return;
                }
                index = next++;
            }
            if (stop.stop_requested()) {
                return;
            }
            const auto count = this->count(accountId, ids[index], stop);
            if (count) {
                std::lock_guard lock(resultMutex);
                result.emplace(ids[index], *count);
            }
        }
    };
    // A fixed set of workers, each taking the next id when its last one finished.
    std::vector<std::jthread> workers;
    const std::size_t workerCount = std::min(maxConcurrentRequests_, ids.size());
    for (std::size_t i = 1; i < workerCount; ++i) {
        workers.emplace_back(work);
    }
    work();
    workers.clear();
    return result;
}

void LabelThreadCountCache::invalidate() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    inFlight_.clear();
    ++generation_;
}

} // namespace corvane
