#include "core/platform/Clock.h"

#include <condition_variable>
#include <mutex>

namespace corvane {

Clock::TimePoint SystemClock::now() const {
    return std::chrono::system_clock::now();
}

bool SystemClock::sleepFor(Duration duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // Nothing notifies the condition: the wait ends on time-out or on a stop request.
    wake.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

SystemClock& SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

} // namespace corvane
