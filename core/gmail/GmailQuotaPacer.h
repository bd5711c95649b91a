#pragma once

#include "core/platform/Clock.h"

#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace corvane {

// Paces each account's Gmail requests to its per-user quota (15,000 units a minute, taken as
// 250 a second): one token bucket per account, shared by every request of that account, so a
// large listing waits for its budget instead of running into rate limits it cannot retry past.
// The bucket stays a little below the quota: requests let go at the quota's exact edge reach
// Gmail bunched by the network and the threads that send them, and Gmail counts them when they
// arrive, so a budget of the whole quota meets a 429 as soon as two of them come close.
class GmailQuotaPacer {
public:
    struct Quota {
        double unitsPerSecond = 250.0;
        double burst = 250.0;
        bool operator==(const Quota&) const = default;
    };

    // Of the quota, the share the pacer spends: the rate, and the burst (what is held back of
    // the burst absorbs bunching of up to headroom / rate seconds, 0.2 s at Gmail's quota).
    static constexpr double rateShare = 0.995;
    static constexpr double burstShare = 0.8;

    GmailQuotaPacer(Quota quota, Clock& clock);

    // Takes `units` from the account's bucket, waiting until they are there. Throws
    // CancellationError when stopped while waiting.
    void acquire(const std::string& accountId, double units, std::stop_token stop);

    // Gmail's cost of one request, from its path segments ("users", "me", resource, ...).
    static double unitsFor(const std::vector<std::string>& segments);

    // The pacer every production client shares.
    static GmailQuotaPacer& shared();

private:
    struct Bucket {
        double available = 0;
        Clock::TimePoint refilledAt{};
    };

    Quota quota_;
    Clock& clock_;
    std::mutex mutex_;
    std::map<std::string, Bucket> buckets_;
};

} // namespace corvane
