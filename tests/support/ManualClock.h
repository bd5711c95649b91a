#pragma once

#include "core/platform/Clock.h"

#include <mutex>
#include <vector>

namespace corvane::testing {

// A clock that only moves when told to; sleeping advances it at once and records the wait.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{std::chrono::seconds{1'700'000'000}}) : now_(start) {}

    TimePoint now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }

    bool sleepFor(Duration duration, std::stop_token stop) override {
        if (stop.stop_requested()) {
            return false;
        }
        std::lock_guard lock(mutex_);
        sleeps_.push_back(duration);
        now_ += duration;
        return true;
    }

    void advance(Duration duration) {
        std::lock_guard lock(mutex_);
        now_ += duration;
    }

    void set(TimePoint time) {
        std::lock_guard lock(mutex_);
        now_ = time;
    }

    std::vector<Duration> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    mutable std::mutex mutex_;
    TimePoint now_;
    std::vector<Duration> sleeps_;
};

} // namespace corvane::testing
