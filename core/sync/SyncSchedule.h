#pragma once

#include "core/sync/SyncBackoffPolicy.h"

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace corvane {

// When each account is next due, how often it failed in a row, and which accounts wait for
// the user to reconnect them. Also debounces system triggers and tells the loop how long to sleep.
class SyncSchedule {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Seconds = std::chrono::duration<double>;
    // Draws a jitter uniformly from [-1, 1].
    using JitterSource = std::function<double()>;

    static constexpr Seconds systemTriggerDebounce{3.0};

    explicit SyncSchedule(SyncBackoffPolicy policy = SyncBackoffPolicy::standard(),
                          JitterSource jitter = systemJitter());

    const SyncBackoffPolicy& policy() const { return policy_; }
    const std::set<std::string>& accountsNeedingReconnect() const { return accountsNeedingReconnect_; }

    bool isDue(const std::string& accountId, TimePoint now) const;
    std::optional<TimePoint> nextAttempt(const std::string& accountId) const;
    int failureCount(const std::string& accountId) const;

    void recordSuccess(const std::string& accountId, TimePoint now);
    // Returns true when the failure parked the account until it is reconnected.
    bool recordFailure(const std::string& accountId, const std::exception& error, TimePoint now);
    void recordSignedOut(const std::string& accountId);
    void recordReconnected(const std::string& accountId, TimePoint now);
    // Returns whether the trigger was honoured (at most one per three seconds).
    bool recordSystemTrigger(TimePoint now);

    // Never below one second; the base interval when no account is scheduled.
    Seconds nextDueDelay(TimePoint now) const;

    // 53 bits of the system's random generator, both ends of [-1, 1] reachable.
    static JitterSource systemJitter();

private:
    TimePoint after(TimePoint now, int failures);

    SyncBackoffPolicy policy_;
    JitterSource jitter_;
    std::set<std::string> accountsNeedingReconnect_;
    std::map<std::string, int> failureCounts_;
    std::map<std::string, TimePoint> nextAttempt_;
    std::optional<TimePoint> lastSystemTrigger_; // none: the distant past
};

} // namespace corvane
