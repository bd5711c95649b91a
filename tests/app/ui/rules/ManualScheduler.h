#pragma once

#include "app/ui/rules/RuleScheduler.h"
#include "tests/support/ManualClock.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace corvane::testing {

// Runs scheduled tasks only when the test advances the clock, in due order.
class ManualScheduler final : public RuleScheduler {
public:
    explicit ManualScheduler(ManualClock& clock) : clock_(clock) {}

    void schedule(Duration delay, std::function<void()> task) override {
        tasks_.push_back({clock_.now() + delay, next_++, std::move(task)});
    }

    // Moves the clock forward, running every task that falls due on the way at its own time.
    void advance(Duration duration) {
        const auto end = clock_.now() + duration;
        while (true) {
            const auto due = std::min_element(tasks_.begin(), tasks_.end(), [](const Task& a, const Task& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (due == tasks_.end() || due->due > end) {
                break;
            }
            Task task = std::move(*due);
            tasks_.erase(due);
            clock_.set(std::max(clock_.now(), task.due));
            task.run();
        }
        clock_.set(end);
    }

    std::size_t pending() const { return tasks_.size(); }

private:
    struct Task {
        Clock::TimePoint due;
        std::uint64_t order = 0;
        std::function<void()> run;
    };

    ManualClock& clock_;
    std::vector<Task> tasks_;
    std::uint64_t next_ = 0;
};

} // namespace corvane::testing
