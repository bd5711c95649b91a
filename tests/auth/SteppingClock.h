#pragma once

#include "core/platform/Clock.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace corvane::testing {

// A clock that moves only when told to, and whose sleepers really wait until it has moved past
// their deadline (or they are stopped). Tests step it to fire a time-out exactly when they mean to.
class SteppingClock final : public Clock {
public:
    TimePoint now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }

    bool sleepFor(Duration duration, std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        const TimePoint deadline = now_ + duration;
        sleepers_.push_back(duration);
        changed_.notify_all();
        const bool passed = changed_.wait(lock, stop, [&] { return now_ >= deadline; });
        sleepers_.erase(std::find(sleepers_.begin(), sleepers_.end(), duration));
        return passed;
    }

    // Waits until something sleeps for exactly this long, then moves the clock past its end.
    void fireWhenSleeping(Duration duration) {
        std::unique_lock lock(mutex_);
        changed_.wait(
            lock, [&] { return std::find(sleepers_.begin(), sleepers_.end(), duration) != sleepers_.end(); });
        now_ += duration;
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    TimePoint now_{std::chrono::seconds{1'700'000'000}};
    std::vector<Duration> sleepers_;
};

} // namespace corvane::testing
