#include "core/sync/SyncSchedule.h"

#include "core/sync/SyncErrorClassifier.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>

namespace corvane {

SyncSchedule::SyncSchedule(SyncBackoffPolicy policy, JitterSource jitter)
    : policy_(policy), jitter_(std::move(jitter)) {}

SyncSchedule::JitterSource SyncSchedule::systemJitter() {
    struct Source {
        std::mutex mutex;
        std::mt19937_64 engine{std::random_device{}()};
    };
    auto source = std::make_shared<Source>();
    return [source] {
        constexpr std::uint64_t top = (std::uint64_t{1} << 53) - 1;
        std::lock_guard lock(source->mutex);
        const std::uint64_t k = std::uniform_int_distribution<std::uint64_t>(0, top)(source->engine);
        return static_cast<double>(k) / static_cast<double>(top) * 2.0 - 1.0;
    };
}

bool SyncSchedule::isDue(const std::string& accountId, TimePoint now) const {
    if (accountsNeedingReconnect_.contains(accountId)) {
        return false;
    }
    const auto it = nextAttempt_.find(accountId);
    return it == nextAttempt_.end() || it->second <= now;
}

std::optional<SyncSchedule::TimePoint> SyncSchedule::nextAttempt(const std::string& accountId) const {
    const auto it = nextAttempt_.find(accountId);
    return it == nextAttempt_.end() ? std::nullopt : std::optional(it->second);
}

int SyncSchedule::failureCount(const std::string& accountId) const {
    const auto it = failureCounts_.find(accountId);
    return it == failureCounts_.end() ? 0 : it->second;
}

SyncSchedule::TimePoint SyncSchedule::after(TimePoint now, int failures) {
    const Seconds delay = policy_.delay(failures, jitter_());
    return now + std::chrono::duration_cast<TimePoint::duration>(delay);
}

void SyncSchedule::recordSuccess(const std::string& accountId, TimePoint now) {
    failureCounts_[accountId] = 0;
    nextAttempt_[accountId] = after(now, 0);
}

bool SyncSchedule::recordFailure(const std::string& accountId, const std::exception& error, TimePoint now) {
    if (SyncErrorClassifier::isAuthFailure(error)) {
        recordSignedOut(accountId);
        return true;
    }
    const int failures = failureCount(accountId) + 1;
    failureCounts_[accountId] = failures;
    nextAttempt_[accountId] = after(now, failures);
    return false;
}

void SyncSchedule::recordSignedOut(const std::string& accountId) {
    accountsNeedingReconnect_.insert(accountId);
    nextAttempt_.erase(accountId);
    failureCounts_[accountId] = 0;
}

void SyncSchedule::recordReconnected(const std::string& accountId, TimePoint now) {
    accountsNeedingReconnect_.erase(accountId);
    failureCounts_[accountId] = 0;
    nextAttempt_[accountId] = now;
}

bool SyncSchedule::recordSystemTrigger(TimePoint now) {
    if (lastSystemTrigger_ && Seconds{now - *lastSystemTrigger_} < systemTriggerDebounce) {
        return false;
    }
    lastSystemTrigger_ = now;
    for (auto& [accountId, next] : nextAttempt_) {
        next = now;
    }
    return true;
}

SyncSchedule::Seconds SyncSchedule::nextDueDelay(TimePoint now) const {
    if (nextAttempt_.empty()) {
        return policy_.baseInterval;
    }
    Seconds shortest = Seconds::max();
    for (const auto& [accountId, next] : nextAttempt_) {
        shortest = std::min(shortest, std::max(Seconds{next - now}, Seconds{1.0}));
    }
    return shortest;
}

} // namespace corvane
