/*
 * Keeps one streak per failing key in a map. A failure starts or extends it and a success erases
 * it, so a key without an entry is healthy and due at once.
 */
#include "core/sync/FailureStreaks.h"

namespace corvane {

FailureStreaks::FailureStreaks(Seconds reportAfter, int reportAfterAttempts, SyncBackoffPolicy retryPolicy)
    : reportAfter_(reportAfter), reportAfterAttempts_(reportAfterAttempts), retryPolicy_(retryPolicy) {}

FailureStreaks FailureStreaks::standard() {
    return FailureStreaks(Seconds{1800.0}, 3, SyncBackoffPolicy{Seconds{30.0}, Seconds{3600.0}, 0.0});
}

bool FailureStreaks::recordFailure(const std::string& key, TimePoint now) {
    // An existing streak keeps its since; a new one starts at 0 attempts and is raised to 1 below.
    auto [it, inserted] = streaks_.try_emplace(key, Streak{now, now, 0});
    Streak& streak = it->second;
    streak.attempts += 1;
    streak.lastAttempt = now;
    return reachedThresholds(streak, now);
}

bool FailureStreaks::isPersistent(const std::string& key, TimePoint now) const {
    const auto it = streaks_.find(key);
    return it != streaks_.end() && reachedThresholds(it->second, now);
}

void FailureStreaks::recordSuccess(const std::string& key) {
    streaks_.erase(key);
}

bool FailureStreaks::isFailing(const std::string& key) const {
    return streaks_.contains(key);
}

bool FailureStreaks::isDue(const std::string& key, TimePoint now) const {
    const auto it = streaks_.find(key);
    if (it == streaks_.end()) {
        return true;
    }
    return Seconds{now - it->second.lastAttempt} >= retryPolicy_.delay(it->second.attempts, 0.0);
}

// Both limits must hold. With the standard values, failures at 0, 10 and 20 minutes are enough
// attempts but only 1200 of 1800 s; at 30 minutes isPersistent turns true without another failure.
bool FailureStreaks::reachedThresholds(const Streak& streak, TimePoint now) const {
    return streak.attempts >= reportAfterAttempts_ && Seconds{now - streak.since} >= reportAfter_;
}

} // namespace corvane
