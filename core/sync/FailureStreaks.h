#pragma once

#include "core/sync/SyncBackoffPolicy.h"

#include <chrono>
#include <map>
#include <string>

namespace corvane {

// Runs of failures under free-form keys ("account:", "sync:", "files:" + an id): when a run
// has lasted long enough to tell the user, and when a failing key may be tried again.
class FailureStreaks {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Seconds = std::chrono::duration<double>;

    FailureStreaks(Seconds reportAfter, int reportAfterAttempts, SyncBackoffPolicy retryPolicy);

    // 30 minutes and three failures before a report; retries 60 s, 120 s … up to an hour apart.
    static FailureStreaks standard();

    int reportAfterAttempts() const { return reportAfterAttempts_; }
    const SyncBackoffPolicy& retryPolicy() const { return retryPolicy_; }
    void setRetryPolicy(SyncBackoffPolicy policy) { retryPolicy_ = policy; }

    // Returns whether the streak has now reached both report thresholds.
    bool recordFailure(const std::string& key, TimePoint now);
    bool isPersistent(const std::string& key, TimePoint now) const;
    void recordSuccess(const std::string& key);
    bool isFailing(const std::string& key) const;
    bool isDue(const std::string& key, TimePoint now) const;

    bool operator==(const FailureStreaks&) const = default;

private:
    struct Streak {
        TimePoint since;
        TimePoint lastAttempt;
        int attempts = 0;
        bool operator==(const Streak&) const = default;
    };

    bool reachedThresholds(const Streak& streak, TimePoint now) const;

    Seconds reportAfter_;
    int reportAfterAttempts_;
    SyncBackoffPolicy retryPolicy_;
    std::map<std::string, Streak> streaks_;
};

} // namespace corvane
