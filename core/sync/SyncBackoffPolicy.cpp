#include "core/sync/SyncBackoffPolicy.h"

#include <algorithm>
#include <cmath>

namespace corvane {

SyncBackoffPolicy::Seconds SyncBackoffPolicy::delay(int consecutiveFailures, double jitter) const {
    Seconds base = baseInterval;
    if (consecutiveFailures > 0) {
        base = std::min(ceiling, baseInterval * std::pow(2.0, consecutiveFailures));
    }
    const double r = std::isnan(jitter) ? 1.0 : std::clamp(jitter, -1.0, 1.0);
    return base * (1.0 + jitterFraction * r);
}

} // namespace corvane
