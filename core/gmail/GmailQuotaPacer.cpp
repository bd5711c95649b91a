#include "core/gmail/GmailQuotaPacer.h"

#include "core/base/CancellationError.h"

#include <algorithm>

namespace corvane {

GmailQuotaPacer::GmailQuotaPacer(Quota quota, Clock& clock)
    : quota_{quota.unitsPerSecond * rateShare, quota.burst * burstShare}, clock_(clock) {}

GmailQuotaPacer& GmailQuotaPacer::shared() {
    static GmailQuotaPacer pacer(Quota{}, SystemClock::shared());
    return pacer;
}

double GmailQuotaPacer::unitsFor(const std::vector<std::string>& segments) {
    const std::size_t resourceIndex = !segments.empty() && segments.front() == "users" ? 2 : 0;
    if (segments.size() <= resourceIndex) {
        return 1;
    }
    const std::string& resource = segments[resourceIndex];
    if (resource == "threads") {
        return 10;
    }
    if (resource == "messages") {
        return 5;
    }
    if (resource == "history") {
        return 2;
    }
    return 1; // profile, labels
}

void GmailQuotaPacer::acquire(const std::string& accountId, double units, std::stop_token stop) {
    Clock::Duration wait{};
    {
        std::lock_guard lock(mutex_);
        const auto now = clock_.now();
        auto [it, created] = buckets_.try_emplace(accountId, Bucket{quota_.burst, now});
        Bucket& bucket = it->second;
        const double elapsed = std::chrono::duration<double>(now - bucket.refilledAt).count();
        bucket.available =
            std::min(quota_.burst, bucket.available + std::max(elapsed, 0.0) * quota_.unitsPerSecond);
        bucket.refilledAt = now;
        // Reserve now and wait for the deficit, so callers are served in the order they came.
        bucket.available -= units;
        if (bucket.available < 0) {
            wait = std::chrono::duration_cast<Clock::Duration>(
                std::chrono::duration<double>(-bucket.available / quota_.unitsPerSecond));
        }
    }
    if (wait > Clock::Duration::zero() && !clock_.sleepFor(wait, stop)) {
        throw CancellationError();
    }
}

} // namespace corvane
