#pragma once

#include <chrono>

namespace corvane {

// Turns a run of consecutive failures and a jitter in [-1, 1] into the wait before the next try.
struct SyncBackoffPolicy {
    using Seconds = std::chrono::duration<double>;

    Seconds baseInterval{30.0};
    Seconds ceiling{3600.0};
    double jitterFraction = 0.2;

    bool operator==(const SyncBackoffPolicy&) const = default;

    Seconds delay(int consecutiveFailures, double jitter) const;

    // The schedule's values: 30 s after a success, doubling to at most an hour, ±20 %.
    static SyncBackoffPolicy standard() { return {Seconds{30.0}, Seconds{3600.0}, 0.2}; }
};

} // namespace corvane
