#pragma once

#include "core/platform/Clock.h"

#include <functional>

namespace corvane {

// Runs a task once on the GUI thread after a delay. The rule editor's delays are behaviour
// (settle, dwell, opening and dropping pickers), so tests drive them with a manual one.
class RuleScheduler {
public:
    using Duration = Clock::Duration;

    virtual ~RuleScheduler() = default;

    // Tasks are never revoked: each checks, when it runs, whether it still applies.
    virtual void schedule(Duration delay, std::function<void()> task) = 0;
};

} // namespace corvane
