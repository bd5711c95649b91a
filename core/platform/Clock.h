#pragma once

#include <chrono>
#include <stop_token>

namespace corvane {

// Time and waiting behind one seam, so back-offs, retries and lifetimes can be tested
// without sleeping for real.
class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Duration = std::chrono::system_clock::duration;

    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;

    // Waits for the duration; returns false at once when the stop token is (or becomes)
    // requested, true when the whole duration passed.
    virtual bool sleepFor(Duration duration, std::stop_token stop) = 0;
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override;
    bool sleepFor(Duration duration, std::stop_token stop) override;

    // The process-wide instance used when nothing is injected.
    static SystemClock& shared();
};

} // namespace corvane
